#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace pelk::host
{

/** A MIDI message at a sample of a block. */
struct MidiEvent
{
    int sample = 0;
    std::array<uint8_t, 3> bytes {};
};

/** How an LV2 host tells the musical position in its time:Position objects. */
enum class Lv2Position
{
    beat,         // time:beat
    barAndBeat,   // time:bar, time:barBeat and time:beatsPerBar, without time:beat, as Ardour does
};

/** What the host's audio thread hands the plug-in for one block. */
struct Block
{
    long long position = 0;           // in samples from the start of the timeline
    int numSamples = 256;
    bool playing = true;
    double bpm = 120.0;

    /** The musical position in quarter notes, as the host gives it (rounded, maybe), in 4/4;
        none: the host gives only its time in samples. */
    std::optional<double> quarters;
    Lv2Position lv2Position = Lv2Position::barAndBeat;

    std::vector<MidiEvent> input;

    /** Parameters the host sets at the block's start, by id, to normalised values: VST3
        through the block's parameter changes, LV2 through patch:Set. */
    std::vector<std::pair<std::string, float>> parameters;

    std::optional<float> model;       // automation of "model", normalised
    std::optional<int> controller23;  // a controller 23 message with this value ("model" by the controller map)
    int note = -1;                    // a note-on at the start and its note-off at the end, unless negative
};

/** A state as the format keeps it: VST3's component stream, or the LV2 state string. */
using SavedState = std::vector<char>;

/** One instance of the plug-in in a host that is not built on JUCE. Created and destroyed on
    the host's main thread, which is never the plug-in's own message thread. */
class HostedInstance
{
public:
    virtual ~HostedInstance() = default;

    /** One block; what the plug-in sent, in order. The host's audio thread. */
    virtual std::vector<MidiEvent> process (const Block& block) = 0;

    /** Changes "model" the way a host's other threads do: a state restore, or, where the
        format has one, the edit controller. Any thread but the audio thread. */
    virtual void changeModelFromHost (std::mt19937& random) = 0;

    /** Sets a parameter as the host's own controls do while the transport is stopped: the
        VST3 edit controller, LV2 patch:Set in the next block. Normalised value. */
    virtual void setParameterFromHost (const std::string& id, float value) = 0;

    /** The host's view of the parameters, by id, normalised: VST3's edit controller, or for
        LV2 what the host last set or the plug-in last told it. */
    virtual std::map<std::string, float> hostView() = 0;

    virtual SavedState save() = 0;

    /** Hands a state back the way the format does (VST3: the component, then the edit
        controller). True when the plug-in took it. */
    virtual bool restore (const SavedState& state) = 0;
};

/** A loaded plug-in binary that makes instances. */
class HostedFormat
{
public:
    virtual ~HostedFormat() = default;
    virtual std::unique_ptr<HostedInstance> instantiate (double sampleRate = 48000.0) = 0;
};

/** The binary inside a VST3 bundle, through its factory; states of every model kept for
    changeModelFromHost when stressStates is set. */
std::unique_ptr<HostedFormat> loadVst3 (const std::string& binaryPath, bool stressStates = true);

/** The LV2 bundle folder, through lilv; likewise. */
std::unique_ptr<HostedFormat> loadLv2 (const std::string& bundlePath, bool stressStates = true);

/** The plug-in's parameters as a host finds them: its id (the LV2 URI's end) and its name
    (the VST3 title). */
struct ParameterName
{
    const char* id;
    const char* name;
};

/** The parameters the tests of the host set or read. */
inline constexpr std::array<ParameterName, 9> knownParameters { {
    { "variation", "Variation" },
    { "keepbars", "Keep Bars" },
    { "barboundary", "Bar Boundary" },
    { "chordhold", "Hold" },
    { "norest", "No Rest" },
    { "fourfloor", "Force 4/4" },
    { "fourstyle", "4/4 Style" },
    { "acidstyle", "Acid" },
    { "model", "Model" },
} };

constexpr int maximumBlockSize = 8192;

} // namespace pelk::host
