// Feeds arbitrary text to the theme tag reader and compares its answer with the first reading
// of the same rules, which searched the text again from each marker: slow (its time grew with
// the square of the markers), but plainly what the rules say.

#include "Themes.h"

#include <cstdlib>
#include <iostream>

namespace
{
    juce::String searchingGetTag (const juce::String& content, const juce::String& tag)
    {
        const auto marker = "@" + tag;

        for (auto open = content.indexOf ("/*"); open >= 0;)
        {
            const auto close = content.indexOf (open + 2, "*/");
            const auto block = content.substring (open + 2, close < 0 ? content.length() : close);

            for (auto at = block.indexOf (marker); at >= 0; at = block.indexOf (at + 1, marker))
            {
                const auto after = at + marker.length();

                if (after >= block.length() || ! juce::CharacterFunctions::isWhitespace (block[after]))
                    continue;

                const auto lineStart = block.substring (0, at).lastIndexOfChar ('\n') + 1;
                if (block.substring (lineStart, at).trim().trimCharactersAtStart ("*").isNotEmpty())
                    continue;

                const auto lineEnd = block.indexOf (after, "\n");
                const auto value = block.substring (after, lineEnd < 0 ? block.length() : lineEnd).trim();

                if (value.isNotEmpty())
                    return value;
            }

            if (close < 0)
                break;

            open = content.indexOf (close + 2, "/*");
        }

        return {};
    }
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // As a theme file is read: UTF-8, UTF-16 with its mark, or else a Windows code page.
    const auto content = juce::String::createStringFromData (data, (int) size);

    for (const auto* tag : { "theme", "compact", "expanded", "t" })
    {
        const auto value = pelk::Themes::getTag (content, tag);
        const auto expected = searchingGetTag (content, tag);

        if (value != expected)
        {
            std::cerr << "@" << tag << " read as \"" << value << "\", not \"" << expected << "\"\n";
            std::abort();
        }
    }

    return 0;
}
