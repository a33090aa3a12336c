/*
 * Checks JSON text in one pass without recursion, then lets JUCE parse what passed. screen tests
 * size, depth limit and UTF-8 before it runs a Scanner, whose value() drives a small state machine
 * over a shared position that string(), number() and digits() move on. parse calls screen first,
 * rewrites NUL escapes if the caller allows it, and hands the text to juce::JSON. A false from a
 * Scanner method ends the whole scan.
 */
#include "JsonText.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>

namespace pelk::json
{

namespace
{
    bool isJsonWhiteSpace (char c) noexcept
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    }

    bool isDigit (char c) noexcept
    {
        return c >= '0' && c <= '9';
    }

    bool isHexDigit (char c) noexcept
    {
        return isDigit (c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    /** One pass over the text, with the open arrays and objects on a stack of fixed size. */
    class Scanner
    {
    public:
        Scanner (std::string_view textToScan, int deepest) noexcept : text (textToScan), maxDepth (deepest) {}

        Shape run() noexcept
        {
            if (! value())
                return Shape::refused;

            // value() stops right behind the value, so "1 " passes here and "1 2" is refused for
            // the text left over.
            skipWhiteSpace();
            return position != text.size() ? Shape::refused : sawNul ? Shape::valueWithNul : Shape::value;
        }

    private:
        // What may come next. The two states with an End hold only right after an opening bracket,
        // which is how [] passes while [1,] does not: after the comma the state is plain value,
        // and ] starts no scalar.
        enum class Expect { value, valueOrArrayEnd, keyOrObjectEnd, key, next };

        bool value() noexcept
        {
            auto expect = Expect::value;

            for (;;)
            {
                skipWhiteSpace();

                if (atEnd())
                    return false;

                const char c = text[position];

                switch (expect)
                {
                    case Expect::valueOrArrayEnd:
                        if (c == ']')
                        {
                            ++position;
                            --depth;
                            expect = Expect::next;
                            break;
                        }
                        [[fallthrough]];

                    case Expect::value:
                        if (c == '{' || c == '[')
                        {
                            // Checked before the two arrays are written, so depth stays a valid
                            // index. With a maxDepth of 2, [[1]] passes and the third bracket of
                            // [[[1]]] is refused; with 0 only scalars pass.
                            if (depth == maxDepth)
                                return false;

                            isObject[(size_t) depth] = c == '{';
                            members[(size_t) depth] = 0;
                            ++depth;
                            ++position;
                            expect = c == '{' ? Expect::keyOrObjectEnd : Expect::valueOrArrayEnd;
                            break;
                        }

                        if (! scalar())
                            return false;

                        expect = Expect::next;
                        break;

                    case Expect::keyOrObjectEnd:
                        if (c == '}')
                        {
                            ++position;
                            --depth;
                            expect = Expect::next;
                            break;
                        }
                        [[fallthrough]];

                    case Expect::key:
                        // Repeated keys count too, and the 1025th key of an object is refused.
                        // string() also moves position behind the key, where the colon is looked
                        // for.
                        if (c != '"' || ! string() || ++members[(size_t) depth - 1] > maxMembers)
                            return false;

                        skipWhiteSpace();

                        if (atEnd() || text[position] != ':')
                            return false;

                        ++position;
                        expect = Expect::value;
                        break;

                    case Expect::next:
                        if (depth == 0)
                            return true;

                        if (c == ',')
                            expect = isObject[(size_t) depth - 1] ? Expect::key : Expect::value;
                        else if (c == (isObject[(size_t) depth - 1] ? '}' : ']'))
                            --depth;
                        else
                            return false;

                        ++position;
                        break;
                }

                // Stops as soon as the outermost value is complete; another round would find the
                // end of the text after a bare 1 and refuse it.
                if (expect == Expect::next && depth == 0)
                    return true;
            }
        }

        bool scalar() noexcept
        {
            const char c = text[position];

            if (c == '"')
                return string();

            if (c == '-' || isDigit (c))
                return number();

            for (const std::string_view literal : { "true", "false", "null" })
            {
                if (text.substr (position).starts_with (literal))
                {
                    position += literal.size();
                    return true;
                }
            }

            return false;
        }

        bool string() noexcept
        {
            ++position;

            while (! atEnd())
            {
                // Unsigned, because a UTF-8 byte of 0x80 or more would be negative in a signed
                // char and fail the control character test below.
                const auto c = (unsigned char) text[position++];

                if (c == '"')
                    return true;

                if (c < 0x20)
                    return false;

                if (c != '\\')
                    continue;

                if (atEnd())
                    return false;

                const char escaped = text[position++];

                if (escaped == 'u')
                {
                    // position is at most text.size() here, so the subtraction cannot wrap.
                    if (text.size() - position < 4)
                        return false;

                    const auto digits = text.substr (position, 4);

                    for (const char digit : digits)
                        if (! isHexDigit (digit))
                            return false;

                    // A NUL is only noted, as the text is still valid JSON; run() reports it as
                    // valueWithNul.
                    sawNul = sawNul || digits == "0000";
                    position += 4;
                }
                // JUCE's writer also escapes a bell as \a, and its reader takes \' too.
                else if (std::string_view ("\"\\/bfnrta'").find (escaped) == std::string_view::npos)
                {
                    return false;
                }
            }

            return false;
        }

        bool number() noexcept
        {
            if (text[position] == '-')
                ++position;

            // No leading zeros: "0" alone, or a digit 1-9 and more digits.
            const auto integerStart = position;
            const auto integerPart = text.substr (integerStart, (size_t) digits());

            // Digit strings of equal length compare like the numbers they spell:
            // 9223372036854775807 passes, one more is refused, with or without a minus, and so is
            // a 20-digit part. 01 fails for its leading zero, a lone minus for having no digits.
            if (integerPart.empty() || (integerPart.size() > 1 && integerPart[0] == '0') || integerPart.size() > largestIntegerPart.size()
                || (integerPart.size() == largestIntegerPart.size() && integerPart > largestIntegerPart))
                return false;

            if (! atEnd() && text[position] == '.')
            {
                ++position;

                if (digits() == 0)
                    return false;
            }

            if (! atEnd() && (text[position] == 'e' || text[position] == 'E'))
            {
                ++position;

                if (! atEnd() && (text[position] == '+' || text[position] == '-'))
                    ++position;

                // Leading zeros count as digits: 1e9999 passes, 1e00001 is refused.
                const auto exponentDigits = digits();

                if (exponentDigits == 0 || exponentDigits > maxExponentDigits)
                    return false;
            }

            return true;
        }

        int digits() noexcept
        {
            const auto start = position;

            while (! atEnd() && isDigit (text[position]))
                ++position;

            // The cap keeps the cast within int and lies far above the callers' limits of 19 and 4
            // digits.
            return (int) std::min (position - start, (size_t) 1 << 20);
        }

        void skipWhiteSpace() noexcept
        {
            while (! atEnd() && isJsonWhiteSpace (text[position]))
                ++position;
        }

        bool atEnd() const noexcept { return position >= text.size(); }

        std::string_view text;
        size_t position = 0;
        const int maxDepth;
        int depth = 0;
        bool sawNul = false;
        // Entries below depth describe the open containers, the innermost at depth - 1. An entry
        // is set afresh at each opening bracket, so what a closed container left there does not
        // matter.
        std::array<bool, deepestLimit> isObject {};
        std::array<int, deepestLimit> members {};
    };

    // Only called on text that screen accepted: every backslash starts a valid escape.
    std::string withNulAsReplacementCharacter (std::string_view text)
    {
        std::string result (text);
        bool inString = false;

        for (size_t i = 0; i < result.size(); ++i)
        {
            if (result[i] == '"')
            {
                inString = ! inString;
            }
            else if (inString && result[i] == '\\')
            {
                if (result.compare (i + 1, 5, "u0000") == 0)
                    result.replace (i + 2, 4, "fffd");

                ++i;   // the escaped character, never a string's end
            }
        }

        return result;
    }
} // namespace

Shape screen (std::string_view text, const Limits& limits) noexcept
{
    // The int test makes the casts below valid, and the depth tests keep Scanner's fixed arrays
    // within bounds.
    if (text.size() > limits.maxBytes || text.size() > (size_t) std::numeric_limits<int>::max() || limits.maxDepth < 0
        || limits.maxDepth > deepestLimit)
        return Shape::refused;

    // The check JUCE's own string conversion asserts.
    if (! juce::CharPointer_UTF8::isValidString (text.data(), (int) text.size()))
        return Shape::refused;

    return Scanner (text, limits.maxDepth).run();
}

std::optional<juce::var> parse (std::string_view text, const Limits& limits, bool* nulReplaced)
{
    const auto shape = screen (text, limits);

    if (shape == Shape::refused || (shape == Shape::valueWithNul && nulReplaced == nullptr))
        return std::nullopt;

    // Written only once screen has accepted the text; on a refusal the caller's value stays as it
    // was.
    if (nulReplaced != nullptr)
        *nulReplaced = shape == Shape::valueWithNul;

    const auto readable = shape == Shape::valueWithNul ? withNulAsReplacementCharacter (text) : std::string (text);

    juce::var result;

    // screen also accepts a bare scalar such as 3, which is turned away here.
    if (juce::JSON::parse (juce::String::fromUTF8 (readable.data(), (int) readable.size()), result).failed()
        || ! (result.isArray() || result.isObject()))
        return std::nullopt;

    return result;
}

} // namespace pelk::json
