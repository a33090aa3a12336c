#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace pelk::modelbuilder
{

/** Which corpus songs a shipped file is built from. */
struct CorpusChoice
{
    juce::StringArray styles;       // the manifest's style values; empty for every style
    bool kickOnEveryBeat = false;   // only songs whose kick marks every beat
    bool widerGrooves = true;       // also the grooves that play the training charts only
    juce::StringArray leftOut;      // grooves whose songs are not read ("leftOutGrooves")
};

struct ModelSpec
{
    juce::String file;
    juce::StringArray input, output;   // corpus roles; a song's channels of these roles are merged
    CorpusChoice choice;
};

struct KitSpec
{
    juce::String file;
    CorpusChoice choice;
};

struct ShippedList
{
    std::vector<ModelSpec> models;
    std::vector<KitSpec> kits;
};

/** The list of shipped files; nothing when the text is not such a list or names a file
    that is not a plain "*.bin" name. */
std::optional<ShippedList> parseShippedList (const juce::String& json);

} // namespace pelk::modelbuilder
