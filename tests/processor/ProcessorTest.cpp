/*
 * Checks what the processor tells a host and what it does to audio: its buses for each host type,
 * the layouts it accepts, its fixed properties, the silence it writes and the groove seed of each
 * instance. The tests share no state. Most question a processor directly, while the audio test
 * passes blocks to the one inside a TestHost.
 */
#include "Groove.h"
#include "ProcessorProbe.h"
#include "TestHost.h"

#include <gtest/gtest.h>

using pelk::test::TestHost;

TEST (Processor, BusesByHostType)
{
    for (int hostType = -1; hostType <= 40; ++hostType)
    {
        SCOPED_TRACE (hostType);
        const auto buses = HalcyraAudioProcessor::busesForHostType (hostType);
        // Types 7 and 19 expect buses while their neighbours 8 and 18 expect none; the loop also
        // runs past both ranges, from -1 to 40.
        const bool midiBuses = (hostType >= 1 && hostType <= 7) || (hostType >= 19 && hostType <= 21);

        if (! midiBuses)
        {
            EXPECT_TRUE (buses.inputLayouts.isEmpty());
            EXPECT_TRUE (buses.outputLayouts.isEmpty());
            continue;
        }

        ASSERT_EQ (buses.inputLayouts.size(), 1);
        ASSERT_EQ (buses.outputLayouts.size(), 1);
        EXPECT_EQ (buses.inputLayouts[0].busName, "MIDI Input");
        EXPECT_EQ (buses.outputLayouts[0].busName, "MIDI Output");
        // The two buses exist in name only: they have no channels and start inactive.
        EXPECT_EQ (buses.inputLayouts[0].defaultLayout.size(), 0);
        EXPECT_EQ (buses.outputLayouts[0].defaultLayout.size(), 0);
        EXPECT_FALSE (buses.inputLayouts[0].isActivatedByDefault);
        EXPECT_FALSE (buses.outputLayouts[0].isActivatedByDefault);
    }

    // The test program is no known host: no buses at all.
    HalcyraAudioProcessor processor;
    EXPECT_EQ (processor.getBusCount (true), 0);
    EXPECT_EQ (processor.getBusCount (false), 0);
}

TEST (Processor, LayoutsWithInputChannelsAreRefused)
{
    HalcyraAudioProcessor processor;
    using Layout = juce::AudioProcessor::BusesLayout;

    Layout none;
    EXPECT_TRUE (processor.isBusesLayoutSupported (none));

    // An input bus is accepted as long as it is disabled; it is the channels that cause a refusal,
    // as the mono case shows.
    Layout silentInput;
    silentInput.inputBuses.add (juce::AudioChannelSet::disabled());
    silentInput.outputBuses.add (juce::AudioChannelSet::stereo());
    EXPECT_TRUE (processor.isBusesLayoutSupported (silentInput));

    Layout monoInput;
    monoInput.inputBuses.add (juce::AudioChannelSet::mono());
    EXPECT_FALSE (processor.isBusesLayoutSupported (monoInput));
}

TEST (Processor, HostFacingFacts)
{
    HalcyraAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Pelk Halcyra");
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_TRUE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    // One nameless program is reported, as some hosts handle a count of 0 badly.
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_TRUE (processor.getProgramName (0).isEmpty());
}

// ASSERT_EQ leaves this function at the first sample that is not zero, so a bad buffer gives one
// message with its channel and position and not hundreds. The calling test still goes on.
template <typename Sample>
static void expectSilence (juce::AudioBuffer<Sample>& audio)
{
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            ASSERT_EQ (audio.getSample (channel, i), (Sample) 0) << channel << " " << i;
}

TEST (Processor, ClearsEveryAudioBuffer)
{
    TestHost host;
    juce::MidiBuffer midi;

    // All three channels are filled with 0.5 below, so a channel that processBlock leaves alone is
    // noticed.
    juce::AudioBuffer<float> floats (3, 256);
    floats.applyGain (0.0f);
    for (int c = 0; c < 3; ++c)
        juce::FloatVectorOperations::fill (floats.getWritePointer (c), 0.5f, 256);
    host.processor.processBlock (floats, midi);
    expectSilence (floats);

    // Double precision has its own processBlock overload, which must clear its buffer too.
    juce::AudioBuffer<double> doubles (2, 256);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            doubles.setSample (c, i, -0.25);
    host.processor.processBlock (doubles, midi);
    expectSilence (doubles);
}

TEST (Processor, EachInstanceDrawsItsOwnGrooveSeed)
{
    HalcyraAudioProcessor a, b;
    EXPECT_NE (a.grooveSeed.load(), b.grooveSeed.load());
    // The step seeds in use must be exactly those derived from grooveSeed, so that this one number
    // is enough to get them back.
    EXPECT_EQ (HalcyraProcessorProbe (a).stepSeeds(), pelk::GrooveSeeds::fromSeed (a.grooveSeed.load()).stepSeeds);
}
