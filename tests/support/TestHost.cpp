/*
 * Plays the host for the real processor. TestHost::run splits a stretch of time into blocks and
 * picks the input for each; runBlock passes one block through processBlock, stamps the output with
 * absolute samples and then moves the play head. FakePlayHead keeps a sample time and a position
 * in quarter notes, which the tempo ties together, and wraps both at a loop's end.
 */
#include "TestHost.h"

namespace pelk::test
{

juce::Optional<juce::AudioPlayHead::PositionInfo> FakePlayHead::getPosition() const
{
    // An empty result stands for a host that gives no position at all, unlike a position in which
    // single fields are missing.
    if (! hasPosition)
        return {};

    PositionInfo info;
    info.setIsPlaying (playing);

    if (bpm.has_value())
        info.setBpm (*bpm);

    if (timeInSamples.has_value())
        info.setTimeInSamples (*timeInSamples);

    if (musical)
    {
        info.setPpqPosition (ppq);
        // Bars are four quarters long, so at 9.5 quarters the last bar began at 8.
        info.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
        info.setIsLooping (loop.has_value());
        info.setLoopPoints (loop.has_value() ? juce::makeOptional (*loop) : juce::nullopt);
    }

    return info;
}

void FakePlayHead::jumpTo (double quarterNotes)
{
    ppq = quarterNotes;

    // At 48000 Hz and 120 bpm a quarter lasts 24000 samples, so a jump to 4 quarters sets the time
    // to 96000. An absent time stays absent.
    if (timeInSamples.has_value())
        timeInSamples = (juce::int64) std::llround (quarterNotes * samplesPerQuarter());
}

void FakePlayHead::advance (int numSamples)
{
    if (timeInSamples.has_value())
        *timeInSamples += numSamples;

    ppq += numSamples / samplesPerQuarter();

    // Compared in whole samples, since ppq gathers rounding errors as fractions are added: with
    // less than half a sample left, the loop counts as finished.
    if (loop.has_value() && std::llround ((loop->ppqEnd - ppq) * samplesPerQuarter()) <= 0)
        jumpTo (loop->ppqStart);

    // Comes after the loop jump, so the jump is timed at the tempo of the block just played and
    // the new tempo is that of the position landed on.
    if (tempoAt)
        bpm = tempoAt (ppq);
}

std::optional<int> FakePlayHead::samplesToLoopEnd() const
{
    if (! loop.has_value())
        return std::nullopt;

    // The minimum of 1 keeps run from cutting a block to nothing at the loop's end and then making
    // no progress.
    return (int) std::max<juce::int64> (1, std::llround ((loop->ppqEnd - ppq) * samplesPerQuarter()));
}

TimedMidi noteOn (juce::int64 sample, int note, int velocity, int channel)
{
    // Channels count from 1 here and from 0 in the status byte: channel 10 gives 0x99.
    return { sample, { (juce::uint8) (0x90 | (channel - 1)), (juce::uint8) note, (juce::uint8) velocity } };
}

TimedMidi noteOff (juce::int64 sample, int note, int channel)
{
    return { sample, { (juce::uint8) (0x80 | (channel - 1)), (juce::uint8) note, 0 } };
}

TimedMidi controller (juce::int64 sample, int number, int value, int channel)
{
    return { sample, { (juce::uint8) (0xB0 | (channel - 1)), (juce::uint8) number, (juce::uint8) value } };
}

void setPlain (juce::RangedAudioParameter* parameter, float value)
{
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

TestHost::TestHost (double sampleRate, int maximumBlockSize)
{
    playHead.sampleRate = sampleRate;
    processor.setPlayHead (&playHead);
    processor.setRateAndBufferSizeDetails (sampleRate, maximumBlockSize);
    processor.prepareToPlay (sampleRate, maximumBlockSize);
    processor.playStateBroadcaster.addChangeListener (this);
    // Added after prepareToPlay, so parameter changes made during preparation are not recorded.
    processor.addListener (this);
}

TestHost::~TestHost()
{
    processor.removeListener (this);
    processor.playStateBroadcaster.removeChangeListener (this);
    processor.releaseResources();
}

std::vector<TimedMidi> TestHost::runBlock (int numSamples, const std::vector<TimedMidi>& input)
{
    juce::AudioBuffer<float> audio (2, juce::jmax (1, numSamples));
    // Shrinks the buffer without reallocating, so a block of zero samples still has memory behind
    // its channels.
    audio.setSize (2, numSamples, false, false, true);
    juce::MidiBuffer midi;

    for (const auto& event : input)
        midi.addEvent (event.bytes.data(), (int) event.bytes.size(), (int) event.sample);

    // Must be read before the play head advances below, or the output would be stamped one block
    // late.
    const auto start = blockStart();
    processor.processBlock (audio, midi);

    std::vector<TimedMidi> output;
    for (const auto metadata : midi)
        output.push_back ({ start + metadata.samplePosition,
                            std::vector<juce::uint8> (metadata.data, metadata.data + metadata.numBytes) });

    if (playHead.playing)
        playHead.advance (numSamples);

    return output;
}

std::vector<TimedMidi> TestHost::run (juce::int64 numSamples, const std::vector<int>& blockSizes,
                                      const std::vector<TimedMidi>& input)
{
    std::vector<TimedMidi> output;
    size_t sizeIndex = 0;

    for (juce::int64 played = 0; played < numSamples;)
    {
        const auto start = blockStart();
        // Sizes { 64, 100 } over 200 samples give blocks of 64, 100 and 36. blockSizes must not be
        // empty, as the remainder would divide by zero.
        auto size = (int) juce::jmin ((juce::int64) blockSizes[sizeIndex++ % blockSizes.size()], numSamples - played);
        size = juce::jmin (size, playHead.samplesToLoopEnd().value_or (size));
        played += size;

        std::vector<TimedMidi> blockInput;
        // An event exactly at the block's end belongs to the next block. Events are not used up,
        // so they sound again when a loop takes the time back over them.
        for (const auto& event : input)
            if (event.sample >= start && event.sample < start + size)
                blockInput.push_back ({ event.sample - start, event.bytes });

        const auto produced = runBlock (size, blockInput);
        output.insert (output.end(), produced.begin(), produced.end());

        // A stopped transport does not advance, so it gets a single block whatever numSamples asks
        // for.
        if (! playHead.playing)
            break;
    }

    return output;
}

void TestHost::stopRecordingParameterChanges()
{
    processor.removeListener (this);
}

void TestHost::deliverAsyncUpdates()
{
    processor.deliverPosted();
}

void TestHost::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value)
{
    parameterChanges.push_back ({ index, value });
}

} // namespace pelk::test
