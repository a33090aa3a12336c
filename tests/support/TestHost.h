#pragma once

#include "PluginProcessor.h"

#include <functional>
#include <optional>
#include <vector>

namespace pelk::test
{

/** A host transport whose tempo, time and playing flag the test sets; any of them, or the
    whole position, may be absent.

    It also keeps a musical position, in quarter notes, which it gives the plug-in (with the
    last bar start, bars of four quarters, and the loop points) only when musical is set.
    Each block moves it on at the tempo of the block, as hosts that change the tempo between
    blocks do. */
class FakePlayHead : public juce::AudioPlayHead
{
public:
    bool hasPosition = true;
    std::optional<double> bpm = 120.0;
    std::optional<juce::int64> timeInSamples = 0;
    bool playing = false;

    double sampleRate = 48000.0;
    double ppq = 0.0;
    bool musical = false;

    /** A loop the transport plays: each pass ends on the sample nearest its end (TestHost::run
        cuts its blocks there) and the next begins on the sample nearest its start. */
    std::optional<LoopPoints> loop;

    /** The tempo at a musical position, taken at each block's start; none keeps bpm. */
    std::function<double (double)> tempoAt;

    /** Moves the transport to a musical position; the time follows at the current tempo. */
    void jumpTo (double quarterNotes);

    /** What a block of numSamples does to a playing transport, loop included. Never allocates. */
    void advance (int numSamples);

    /** Samples left to the loop's end (at least 1), or none without a loop. */
    std::optional<int> samplesToLoopEnd() const;

    double samplesPerQuarter() const { return sampleRate * 60.0 / bpm.value_or (120.0); }

    juce::Optional<PositionInfo> getPosition() const override;
};

/** A MIDI message at a sample: relative to the block for runBlock's input, absolute on the
    host timeline everywhere else. */
struct TimedMidi
{
    juce::int64 sample = 0;
    std::vector<juce::uint8> bytes;

    bool operator== (const TimedMidi&) const = default;
};

TimedMidi noteOn (juce::int64 sample, int note, int velocity = 100, int channel = 1);
TimedMidi noteOff (juce::int64 sample, int note, int channel = 1);
TimedMidi controller (juce::int64 sample, int number, int value, int channel = 1);

/** Sets a parameter from a value in its own range, notifying the host as an automation move would. */
void setPlain (juce::RangedAudioParameter* parameter, float value);

/** Runs the real processor in-process, as a host would: a fake play head, blocks of chosen
    sizes with MIDI at sample offsets, and everything the processor sends back recorded. */
class TestHost : private juce::ChangeListener,
                 private juce::AudioProcessorListener
{
public:
    explicit TestHost (double sampleRate = 48000.0, int maximumBlockSize = 512);
    ~TestHost() override;

    HalcyraAudioProcessor processor;
    FakePlayHead playHead;

    /** One float block at the play head's time; the time advances by the block while playing.
        Returns what the processor sent, at absolute samples (block start + offset). */
    std::vector<TimedMidi> runBlock (int numSamples, const std::vector<TimedMidi>& input = {});

    /** numSamples of playing in blocks whose sizes cycle through blockSizes (cut at a loop's
        end); input events carry absolute samples and go into the block that holds them, in
        every pass of a loop. */
    std::vector<TimedMidi> run (juce::int64 numSamples, const std::vector<int>& blockSizes,
                                const std::vector<TimedMidi>& input = {});

    /** Change messages of the processor's play-state broadcaster delivered so far. */
    int changeMessages = 0;

    struct ParameterChange
    {
        int index;
        float value;
    };
    std::vector<ParameterChange> parameterChanges;

    /** Stops recording parameter changes (recording allocates, which the real-time tests must not see). */
    void stopRecordingParameterChanges();

    /** Delivers what the processor posted for the message thread, as its timer would: the
        listeners' callbacks, the scale synchronisation and the play-state change message. */
    void deliverAsyncUpdates();

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changeMessages; }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    juce::int64 blockStart() const { return playHead.timeInSamples.value_or (0); }
};

} // namespace pelk::test
