#pragma once

#include <memory>
#include <optional>
#include <random>
#include <string>

namespace pelk::host
{

/** What the host's audio thread hands the plug-in for one block. */
struct Block
{
    long long position = 0;           // in samples from the start of the timeline
    int numSamples = 256;
    bool playing = true;
    std::optional<float> model;       // automation of "model", normalised
    std::optional<int> controller23;  // a controller 23 message with this value ("model" by the controller map)
    int note = -1;                    // a note-on at the start and its note-off at the end, unless negative
};

/** One instance of the plug-in in a host that is not built on JUCE. Created and destroyed on
    the host's main thread, which is never the plug-in's own message thread. */
class HostedInstance
{
public:
    virtual ~HostedInstance() = default;

    /** One block. The host's audio thread. */
    virtual void process (const Block& block) = 0;

    /** Changes "model" the way a host's other threads do: a state restore, or, where the
        format has one, the edit controller. Any thread but the audio thread. */
    virtual void changeModelFromHost (std::mt19937& random) = 0;
};

/** A loaded plug-in binary that makes instances. */
class HostedFormat
{
public:
    virtual ~HostedFormat() = default;
    virtual std::unique_ptr<HostedInstance> instantiate() = 0;
};

/** The binary inside a VST3 bundle, through its factory. */
std::unique_ptr<HostedFormat> loadVst3 (const std::string& binaryPath);

/** The LV2 bundle folder, through lilv. */
std::unique_ptr<HostedFormat> loadLv2 (const std::string& bundlePath);

constexpr double sampleRate = 48000.0;
constexpr int maximumBlockSize = 512;

} // namespace pelk::host
