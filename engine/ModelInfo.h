#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** The four voices; the value is the model parameter's and the page's voice number. */
enum class Voice : int32_t
{
    Drums = 0,
    Bass = 1,
    Melody = 2,
    FX = 3
};

/** One discovered model file: what its name and, for a version-2 file, its header say.
    A value type; message thread (discovery) or any thread (reading a copy). */
struct ModelInfo
{
    juce::File sourceFile;
    Voice inputVoice = Voice::Drums;
    Voice outputVoice = Voice::Drums;
    bool fourOnTheFloor = false;
    juce::String style;
    juce::StringArray styleNames;

    static constexpr int maxStyleNames = 64;

    /** "Drums", "Bass", "Melody", "FX"; empty for any other value. Pure. */
    static juce::String getVoiceName (Voice voice);

    /** The model list's entry, e.g. "Bass → Drums 4/4 · House". Pure; allocates. */
    juce::String getDisplayName() const;

    /** What the file name says: two voice words, then "4otf" flags and style words, split
        at every "_" without regard to letter case. Nothing when the first two words are not
        voice words. Pure; allocates. */
    static std::optional<ModelInfo> fromFileName (const juce::File& file);

    /** The style names of a version-2 header, read from the stream without validating the
        file: up to 64, and whatever was read before a short read or failed seek.
        Reads only the headers, seeking over keys and entries. Allocates. */
    static juce::StringArray peekStyleNames (juce::InputStream& stream);
};

namespace pelk
{

/** Every model file among files, with its style names peeked from its header, sorted by
    input voice, then by file name byte by byte. Message thread; allocates, reads files. */
std::vector<ModelInfo> describeModels (const juce::Array<juce::File>& files);

/** The model-list order: input voice, then the stored file name as unsigned UTF-8 bytes.
    Any thread; allocates. */
bool modelOrder (const ModelInfo& a, const ModelInfo& b);

} // namespace pelk
