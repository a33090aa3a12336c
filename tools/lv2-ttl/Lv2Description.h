#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace pelk::lv2
{

/** A labelled value of a parameter, as the host sends it: a plain value in the parameter's range. */
struct ScalePoint
{
    juce::String label;
    float value = 0.0f;
};

/** One parameter as JUCE's LV2 client exposes it: a patch property whose URI is the
    plug-in's URI, ":" and the parameter's ID, set by plain values. */
struct ParameterDescription
{
    juce::String id;
    juce::String label;
    float defaultValue = 0.0f;
    float minimum = 0.0f;
    float maximum = 1.0f;
    std::vector<ScalePoint> scalePoints;
};

/** Everything the bundle's Turtle files say about the plug-in. */
struct PluginDescription
{
    juce::String uri;
    juce::String name;
    juce::String version;             // "major.minor.micro"
    juce::String maintainerName;      // no maintainer is written when empty
    juce::String maintainerHomepage;  // may be empty
    juce::String binary;              // file name of the shared library inside the bundle
    bool hasEditor = false;
    bool userResizableEditor = false;
    std::vector<juce::String> programNames;
    std::vector<ParameterDescription> parameters;
};

/** The ranged parameters of processor in host order, each with the scale points JUCE's
    client would list (discrete parameters of 2 to 999 steps) at plain values.
    Message thread; allocates. */
std::vector<ParameterDescription> describeParameters (juce::AudioProcessor& processor);

/** Whether id can stand in a URI as it is, so that the description names the parameter as
    JUCE's client does. Pure. */
bool isPlainParameterId (const juce::String& id);

} // namespace pelk::lv2
