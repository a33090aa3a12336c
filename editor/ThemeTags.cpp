// Reading the tags that theme files carry in their comments.
#include "Themes.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace pelk
{

namespace
{
    /** The characters as JUCE's string reads them, one by one (a file's odd bytes included). */
    std::u32string charactersOf (const juce::String& text)
    {
        std::u32string characters;
        characters.reserve ((size_t) text.length());

        for (auto c = text.getCharPointer(); ! c.isEmpty();)
            characters.push_back ((char32_t) c.getAndAdvance());

        return characters;
    }

    /** One comment's lines, read once each: a tag counts only where its line's run of white
        space, asterisks and white space ends, so each line has one place to look. */
    class CommentLines
    {
    public:
        CommentLines (std::u32string_view contentText, std::u32string_view tagMarker) : text (contentText), marker (tagMarker) {}

        /** The first non-empty value on a line of the block [start, end). */
        juce::String findValue (size_t start, size_t end) const
        {
            for (auto lineStart = start;;)
            {
                const auto lineLength = std::min (text.substr (lineStart, end - lineStart).find (U'\n'), end - lineStart);

                if (const auto value = valueOnLine (lineStart, lineStart + lineLength, end); value.isNotEmpty())
                    return value;

                if (lineStart + lineLength >= end)
                    return {};

                lineStart += lineLength + 1;
            }
        }

    private:
        juce::String valueOnLine (size_t lineStart, size_t lineEnd, size_t blockEnd) const
        {
            auto at = skipWhiteSpace (lineStart, lineEnd);

            while (at < lineEnd && text[at] == U'*')
                ++at;

            at = skipWhiteSpace (at, lineEnd);

            if (! text.substr (at, lineEnd - at).starts_with (marker))
                return {};

            const auto after = at + marker.size();

            if (after >= blockEnd || ! isWhiteSpace (text[after]))
                return {};

            const auto* value = reinterpret_cast<const juce::CharPointer_UTF32::CharType*> (text.data());
            return juce::String (juce::CharPointer_UTF32 (value + after), juce::CharPointer_UTF32 (value + lineEnd)).trim();
        }

        // White space as JUCE's trimming counts it.
        static bool isWhiteSpace (char32_t c) { return juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) c); }

        size_t skipWhiteSpace (size_t at, size_t end) const
        {
            while (at < end && isWhiteSpace (text[at]))
                ++at;

            return at;
        }

        std::u32string_view text, marker;
    };
} // namespace

juce::String Themes::getTag (const juce::String& content, const juce::String& tag)
{
    const auto text = charactersOf (content);
    const auto marker = charactersOf ("@" + tag);
    const std::u32string_view view (text);
    const CommentLines comments (view, marker);

    for (auto open = view.find (U"/*"); open != std::u32string_view::npos;)
    {
        const auto close = view.find (U"*/", open + 2);

        if (const auto value = comments.findValue (open + 2, close == std::u32string_view::npos ? view.size() : close); value.isNotEmpty())
            return value;

        if (close == std::u32string_view::npos)
            break;

        open = view.find (U"/*", close + 2);
    }

    return {};
}

} // namespace pelk
