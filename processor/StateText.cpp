/*
 * Checks in one forward pass, without building anything, that a text has the outline of a state:
 * one root element, balanced tags, and limited nesting, attributes and references.
 * isStateShapedXml() tests the length and starts a Scanner, whose document() picks a branch by the
 * next characters and leaves the details to helpers. All of them share one position: a helper that
 * succeeds leaves it just past what it read, and the first failure ends the scan. Names and the
 * pairing of start and end tags by name are not looked at.
 */
#include "StateText.h"

namespace pelk::state
{

namespace
{
    bool isWhiteSpace (char c) noexcept
    {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n';
    }

    // -1 marks a character that is no digit in this base; letters count only in base 16.
    int digitValue (char c, int base) noexcept
    {
        if (c >= '0' && c <= '9')
            return c - '0';

        if (base == 16 && c >= 'a' && c <= 'f')
            return c - 'a' + 10;

        if (base == 16 && c >= 'A' && c <= 'F')
            return c - 'A' + 10;

        return -1;
    }

    // "#65" or "#x41": few enough digits that the parser's arithmetic stays in range, and a
    // code that names a character.
    bool isCharacterReference (std::string_view name) noexcept
    {
        const bool hex = name.size() > 1 && name[1] == 'x';
        const int base = hex ? 16 : 10;
        const auto digits = name.substr (hex ? 2 : 1);

        // Six hex digits reach 0xFFFFFF and seven decimal ones 9999999, so code fits even a 32-bit
        // long. Leading zeros count as digits too.
        if (digits.empty() || digits.size() > (hex ? 6u : 7u))
            return false;

        long code = 0;

        for (const char c : digits)
        {
            const int digit = digitValue (c, base);
            if (digit < 0)
                return false;

            code = code * base + digit;
        }

        // Zero and the surrogates D800 to DFFF name no character, even though they are within the
        // range.
        return code >= 1 && code <= 0x10FFFF && ! (code >= 0xD800 && code <= 0xDFFF);
    }

    bool isAllowedReference (std::string_view name) noexcept
    {
        for (const auto predefined : { "lt", "gt", "amp", "quot", "apos" })
            if (name == predefined)
                return true;

        return name.starts_with ('#') && isCharacterReference (name);
    }

    class Scanner
    {
    public:
        explicit Scanner (std::string_view textToScan) noexcept : text (textToScan) {}

        bool document() noexcept
        {
            while (! atEnd() && isWhiteSpace (text[position]))
                ++position;

            // A declaration is accepted only here, ahead of the root; any later "<?" ends the scan
            // in the loop below.
            if (startsWith ("<?") && ! skipSection ("<?", "?>"))
                return false;

            int open = 0;
            bool rootSeen = false;

            while (! atEnd())
            {
                const char c = text[position];

                if (c == '&')
                {
                    // Outside the root only white space and comments may stand, so a reference
                    // there is refused even when it is well formed.
                    if (open == 0 || ! reference())
                        return false;
                }
                else if (c != '<')
                {
                    if (open == 0 && ! isWhiteSpace (c))
                        return false;

                    ++position;
                }
                else if (startsWith ("<!--"))
                {
                    if (! skipSection ("<!--", "-->"))
                        return false;
                }
                else if (startsWith ("<![CDATA["))
                {
                    if (open == 0 || ! skipSection ("<![CDATA[", "]]>"))
                        return false;
                }
                else if (startsWith ("<!") || startsWith ("<?"))
                {
                    // Must come after the comment and CDATA branches, whose openers also begin
                    // with "<!". What is left here includes a DOCTYPE, and with it any entity
                    // definitions.
                    return false;
                }
                else if (startsWith ("</"))
                {
                    if (open == 0 || ! skipSection ("</", ">"))
                        return false;

                    --open;
                }
                else
                {
                    bool selfClosing = false;

                    // The limits are tested before the tag is read. After "<a/>" open is back at
                    // 0, and rootSeen is what refuses a second root.
                    if ((open == 0 && rootSeen) || open >= maxNesting || ! startTag (selfClosing))
                        return false;

                    rootSeen = true;
                    open += selfClosing ? 0 : 1;
                }
            }

            return rootSeen && open == 0;
        }

    private:
        bool atEnd() const noexcept { return position >= text.size(); }

        // substr() accepts a position equal to the size and gives an empty view, so this also
        // works at the end of the text.
        bool startsWith (std::string_view prefix) const noexcept { return text.substr (position).starts_with (prefix); }

        // The closer is looked for past the opener, as the parser does.
        bool skipSection (std::string_view opener, std::string_view closer) noexcept
        {
            const auto found = text.find (closer, position + opener.size());
            if (found == std::string_view::npos)
                return false;

            position = found + closer.size();
            return true;
        }

        bool reference() noexcept
        {
            // The longest allowed name, "#1114111", has 8 characters.
            const auto rest = text.substr (position + 1, 9);
            const auto semicolon = rest.find (';');

            if (semicolon == std::string_view::npos || ! isAllowedReference (rest.substr (0, semicolon)))
                return false;

            // Steps over the "&", the name and the ";": for "&amp;" the semicolon is at 3 in rest,
            // and the position moves by 5.
            position += semicolon + 2;
            return true;
        }

        bool startTag (bool& selfClosing) noexcept
        {
            ++position;
            int attributes = 0;
            char last = '<';

            while (! atEnd())
            {
                const char c = text[position];

                if (c == '>')
                {
                    ++position;
                    // last is the character just before the ">". After a quoted value it is the
                    // quote, so the slash in <a b="/"> does not make the element self-closing.
                    selfClosing = last == '/';
                    return true;
                }

                if (c == '<')
                    return false;

                if (c == '"' || c == '\'')
                {
                    if (! attributeValue (c))
                        return false;
                }
                else
                {
                    // Each "=" outside quotes counts as one attribute; those inside a value are
                    // consumed by attributeValue() and do not count.
                    if (c == '=' && ++attributes > maxAttributes)
                        return false;

                    ++position;
                }

                last = c;
            }

            return false;
        }

        bool attributeValue (char quote) noexcept
        {
            ++position;

            while (! atEnd())
            {
                const char c = text[position];

                // Only the quote that opened the value closes it; the other kind is ordinary text.
                if (c == quote)
                {
                    ++position;
                    return true;
                }

                if (c == '<')
                    return false;

                if (c != '&')
                    ++position;
                else if (! reference())
                    return false;
            }

            return false;
        }

        // A view, not a copy: the scanned text must outlive the Scanner.
        std::string_view text;
        size_t position = 0;
    };
} // namespace

bool isStateShapedXml (std::string_view text) noexcept
{
    // The length is tested first, so an overlong text is refused without being scanned.
    return text.size() <= maxTextBytes && Scanner (text).document();
}

} // namespace pelk::state
