/*
 * Builds the sorted model list from file names and, where present, the style names in a version-2
 * header. describeModels takes the voices, flag and style from each name first and opens the file
 * only afterwards, so a file whose name doesn't parse is dropped unopened. A file that can't be
 * opened, or has another header, stays in the list without style names.
 */
#include "ModelInfo.h"

#include <algorithm>
#include <cstring>

namespace
{
    // The order must match the values of Voice, because voiceFromWord casts the index found here
    // straight to a Voice.
    constexpr std::array<const char*, 4> voiceWords { "drums", "bass", "melody", "fx" };

    std::optional<Voice> voiceFromWord (const juce::String& word)
    {
        for (size_t i = 0; i < voiceWords.size(); ++i)
            if (word == voiceWords[i])
                return (Voice) i;

        return std::nullopt;
    }

    uint32_t readU32 (const char* bytes)
    {
        // Copying the bytes avoids a misaligned read, as the callers pass addresses inside char
        // arrays.
        uint32_t value;
        std::memcpy (&value, bytes, sizeof (value));
        return juce::ByteOrder::swapIfBigEndian (value);
    }

    juce::String latin1Name (const char* bytes, size_t size)
    {
        // A name that fills its field has no terminating zero, so size ends the loop too. The
        // unsigned char cast keeps bytes above 0x7F from turning into negative character codes.
        juce::String name;
        for (size_t i = 0; i < size && bytes[i] != 0; ++i)
            name += juce::String::charToString ((juce::juce_wchar) (unsigned char) bytes[i]);

        return name;
    }
}

juce::String ModelInfo::getVoiceName (Voice voice)
{
    switch (voice)
    {
        case Voice::Drums:  return "Drums";
        case Voice::Bass:   return "Bass";
        case Voice::Melody: return "Melody";
        case Voice::FX:     return "FX";
    }

    return {};
}

juce::String ModelInfo::getDisplayName() const
{
    auto name = getVoiceName (inputVoice) + " " + juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x92")) + " "
              + getVoiceName (outputVoice);

    if (fourOnTheFloor)
        name += " 4/4";

    // Only the first letter is raised: "deep house" shows as "Deep house".
    if (style.isNotEmpty())
        name += juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) + style.substring (0, 1).toUpperCase()
              + style.substring (1);

    return name;
}

std::optional<ModelInfo> ModelInfo::fromFileName (const juce::File& file)
{
    // Empty words count: bass__drums has three.
    const auto words = juce::StringArray::fromTokens (file.getFileNameWithoutExtension().toLowerCase(), "_", {});

    if (words.size() < 2)
        return std::nullopt;

    const auto input = voiceFromWord (words[0]);
    const auto output = voiceFromWord (words[1]);
    if (! input.has_value() || ! output.has_value())
        return std::nullopt;

    ModelInfo info;
    info.sourceFile = file;
    info.inputVoice = *input;
    info.outputVoice = *output;

    // "bass_drums_4otf_deep_house" gives Bass to Drums, the flag set and the style "deep house".
    // The flag may stand anywhere after the voices.
    juce::StringArray styleWords;
    for (int i = 2; i < words.size(); ++i)
    {
        if (words[i] == "4otf")
            info.fourOnTheFloor = true;
        else
            styleWords.add (words[i]);
    }

    info.style = styleWords.joinIntoString (" ");
    return info;
}

juce::StringArray ModelInfo::peekStyleNames (juce::InputStream& stream)
{
    juce::StringArray names;

    char header[16];
    if (stream.read (header, 16) != 16 || std::memcmp (header, "PKHL", 4) != 0 || readU32 (header + 4) != 2)
        return names;

    // The number at byte 12 is the size of a block between the 16-byte header and the style count,
    // which is skipped whole.
    if (! stream.setPosition (16 + (juce::int64) readU32 (header + 12)))
        return names;

    char countBytes[4];
    if (stream.read (countBytes, 4) != 4)
        return names;

    // Capped before the loop, so a damaged count can't cause billions of passes.
    const auto count = juce::jmin (readU32 (countBytes), (uint32_t) maxStyleNames);

    for (uint32_t i = 0; i < count; ++i)
    {
        char style[24];
        if (stream.read (style, 24) != 24)
            break;

        names.add (latin1Name (style, 16));

        // Two counts of 8-byte items close each 24-byte style header: 3 and 5 skip 64 bytes.
        // Widening to 64 bits before the sum keeps large counts from wrapping.
        const auto skip = ((juce::int64) readU32 (style + 16) + (juce::int64) readU32 (style + 20)) * 8;
        if (! stream.setPosition (stream.getPosition() + skip))
            break;
    }

    return names;
}

namespace pelk
{

bool modelOrder (const ModelInfo& a, const ModelInfo& b)
{
    if (a.inputVoice != b.inputVoice)
        return (int) a.inputVoice < (int) b.inputVoice;

    const auto nameA = a.sourceFile.getFileName().toStdString();
    const auto nameB = b.sourceFile.getFileName().toStdString();

    // Where char is signed, a plain comparison would put UTF-8 bytes from 0x80 up before the ASCII
    // letters.
    return std::lexicographical_compare (nameA.begin(), nameA.end(), nameB.begin(), nameB.end(),
                                         [] (char x, char y) { return (unsigned char) x < (unsigned char) y; });
}

std::vector<ModelInfo> describeModels (const juce::Array<juce::File>& files)
{
    std::vector<ModelInfo> models;

    for (const auto& file : files)
    {
        auto info = ModelInfo::fromFileName (file);
        if (! info.has_value())
            continue;

        if (juce::FileInputStream stream (file); stream.openedOk())
            info->styleNames = ModelInfo::peekStyleNames (stream);

        models.push_back (std::move (*info));
    }

    std::sort (models.begin(), models.end(), modelOrder);
    return models;
}

} // namespace pelk
