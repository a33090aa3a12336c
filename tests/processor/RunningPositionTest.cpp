/*
 * Checks how a transport position is carried from block to block when the host gives one only now
 * and then. The first tests drive RunningPosition directly: each follow call takes the host's
 * position or an empty one, the block's length and the sample rate, and returns the position at
 * that block's start, so a block's length shows only in the next call's result. The later tests
 * run the whole processor through TestHost and read the steps it starts, where the wrapper type in
 * force at construction decides whether a block without a position runs on or counts as stopped.
 */
#include "ProcessorProbe.h"
#include "RunningPosition.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <limits>

using namespace pelk::test;
using PositionInfo = juce::AudioPlayHead::PositionInfo;

namespace
{
    // Sets seconds from the sample count at a fixed 48000 Hz, so a test that passes follow another
    // rate gets a position whose seconds don't match it. No musical position is set here; tests
    // that need one add it.
    PositionInfo playingAt (juce::int64 sample, double bpm = 120.0)
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setTimeInSamples (sample);
        info.setTimeInSeconds ((double) sample / 48000.0);
        info.setBpm (bpm);
        info.setHostTimeNs (123456u);
        return info;
    }

    // The position of the block after blocks of these sizes, the first given by the host.
    juce::Optional<PositionInfo> afterBlocks (const PositionInfo& given, const std::vector<int>& sizes,
                                              double sampleRate = 48000.0)
    {
        // The sizes must not be empty, since front() is read unchecked. Each call returns the
        // position at its own block's start, so one more call is needed to see where the last size
        // led; its length of 1 doesn't affect the result.
        pelk::RunningPosition running;
        running.follow (given, sizes.front(), sampleRate);

        for (size_t i = 1; i < sizes.size(); ++i)
            running.follow ({}, sizes[i], sampleRate);

        return running.follow ({}, 1, sampleRate);
    }
}

TEST (RunningPosition, NothingBeforeTheHostGivesAPosition)
{
    pelk::RunningPosition running;
    EXPECT_FALSE (running.follow ({}, 256, 48000.0).hasValue());
    EXPECT_FALSE (running.follow ({}, 256, 48000.0).hasValue());
}

TEST (RunningPosition, APlayingPositionRunsOnByEachBlocksSamples)
{
    pelk::RunningPosition running;
    const auto given = playingAt (1000);
    // A position from the host comes back whole, host clock reading included; only the positions
    // worked out later drop that reading.
    EXPECT_EQ (running.follow (given, 256, 48000.0), juce::makeOptional (given));

    // 1000 plus the 256 samples of the block just given. The size is added after the checks
    // because a block's own length counts only for the one after it: 1256, 1257, 1357, 9549.
    juce::int64 expected = 1256;
    for (const int size : { 1, 100, 8192, 7 })
    {
        const auto next = running.follow ({}, size, 48000.0);
        ASSERT_TRUE (next.hasValue());
        EXPECT_TRUE (next->getIsPlaying());
        EXPECT_EQ (next->getTimeInSamples(), juce::makeOptional (expected));
        EXPECT_DOUBLE_EQ (*next->getTimeInSeconds(), (double) expected / 48000.0);
        EXPECT_EQ (next->getBpm(), juce::makeOptional (120.0));
        EXPECT_FALSE (next->getHostTimeNs().hasValue());   // a host clock reading cannot run on
        expected += size;
    }
}

TEST (RunningPosition, OnlyAPositionFromTheHostStopsOrMovesIt)
{
    pelk::RunningPosition running;
    running.follow (playingAt (0), 512, 48000.0);
    running.follow ({}, 512, 48000.0);

    // A relocation while rolling: the new position counts, and runs on from there.
    running.follow (playingAt (96000), 512, 48000.0);
    EXPECT_EQ (running.follow ({}, 512, 48000.0)->getTimeInSamples(), juce::makeOptional (juce::int64 { 96512 }));

    // 97024 is where the rolling transport would have been anyway (96000 + 2 * 512), so the
    // playing flag is the only thing that changes here.
    auto stopped = playingAt (97024);
    stopped.setIsPlaying (false);
    running.follow (stopped, 512, 48000.0);

    // A stopped transport stays where it stopped.
    for (int i = 0; i < 3; ++i)
    {
        const auto next = running.follow ({}, 512, 48000.0);
        ASSERT_TRUE (next.hasValue());
        EXPECT_FALSE (next->getIsPlaying());
        EXPECT_EQ (next->getTimeInSamples(), juce::makeOptional (juce::int64 { 97024 }));
    }

    // After a reset an empty position has nothing to run on from, just as before the host's first
    // one.
    running.reset();
    EXPECT_FALSE (running.follow ({}, 512, 48000.0).hasValue());
}

TEST (RunningPosition, MusicalPositionRunsOnAtTheTempoAndTimeSignature)
{
    struct Case
    {
        const char* name;
        double bpm;
        std::optional<juce::AudioPlayHead::TimeSignature> signature;
        double ppq, barStart;
        juce::int64 bars;
        // Must be a multiple of 250, as the division into blocks drops any remainder.
        juce::int64 samples;   // run on by this many samples in 250-sample blocks
        double expectedPpq, expectedBarStart;
        juce::int64 expectedBars;
    };

    // At 48000 Hz a quarter lasts 24000 samples at 120 bpm. In the 3/4 case, 192000 samples are 4
    // seconds, or 6 quarters at 90 bpm: 0.5 + 6 = 6.5, two bars of 3 quarters on from 0, so the
    // bar starts at 6 and the count goes from 7 to 9. The last case takes 115200 blocks, enough
    // for a rounding error added in each block to build up.
    const Case cases[] {
        { "within the bar", 120.0, {}, 1.0, 0.0, 0, 24000, 2.0, 0.0, 0 },
        { "onto the bar line, 4/4 by default", 120.0, {}, 2.0, 0.0, 0, 48000, 4.0, 4.0, 1 },
        { "past two bar lines of 3/4", 90.0, juce::AudioPlayHead::TimeSignature { 3, 4 }, 0.5, 0.0, 7, 192000, 6.5, 6.0, 9 },
        { "6/8 bars are three quarters", 120.0, juce::AudioPlayHead::TimeSignature { 6, 8 }, 2.0, 0.0, 0, 24000, 3.0, 3.0, 1 },
        { "a pre-roll reaches bar 0", 120.0, {}, -1.0, -4.0, -1, 24000, 0.0, 0.0, 0 },
        { "a long run keeps to the exact quarter", 174.0, {}, 0.0, 0.0, 0, 48000 * 600, 1740.0, 1740.0, 435 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto given = playingAt (0, c.bpm);
        given.setPpqPosition (c.ppq);
        given.setPpqPositionOfLastBarStart (c.barStart);
        given.setBarCount (c.bars);
        if (c.signature.has_value())
            given.setTimeSignature (*c.signature);

        const auto next = afterBlocks (given, std::vector<int> ((size_t) (c.samples / 250), 250));
        ASSERT_TRUE (next.hasValue());
        EXPECT_NEAR (*next->getPpqPosition(), c.expectedPpq, 1e-9);
        EXPECT_DOUBLE_EQ (*next->getPpqPositionOfLastBarStart(), c.expectedBarStart);
        EXPECT_EQ (next->getBarCount(), juce::makeOptional (c.expectedBars));
        // Several cases end exactly on a bar line, where a quarter rounded to just below it would
        // lie before its own bar's start; the tolerance above would let that pass.
        EXPECT_GE (*next->getPpqPosition(), *next->getPpqPositionOfLastBarStart());
    }
}

TEST (RunningPosition, WhatCannotRunOnIsLeftOutNotKeptStale)
{
    {
        SCOPED_TRACE ("no tempo: the time runs on, the musical position cannot");
        auto given = playingAt (0);
        // Clears the 120 bpm that playingAt set; without a tempo, samples can't be turned into
        // quarters.
        given.setBpm ({});
        given.setPpqPosition (1.0);
        given.setPpqPositionOfLastBarStart (0.0);
        given.setBarCount (3);

        const auto next = afterBlocks (given, { 512 });
        EXPECT_EQ (next->getTimeInSamples(), juce::makeOptional (juce::int64 { 512 }));
        EXPECT_FALSE (next->getPpqPosition().hasValue());
        EXPECT_FALSE (next->getPpqPositionOfLastBarStart().hasValue());
        EXPECT_FALSE (next->getBarCount().hasValue());
    }
    {
        SCOPED_TRACE ("a bar count without a bar start cannot follow the bar lines");
        auto given = playingAt (0);
        given.setPpqPosition (1.0);
        given.setBarCount (3);

        const auto next = afterBlocks (given, { 512 });
        // Without a bar start the quarter still runs on, by 512 of the 24000 samples in a quarter
        // at 120 bpm.
        EXPECT_NEAR (*next->getPpqPosition(), 1.0 + 512.0 / 24000.0, 1e-12);
        EXPECT_FALSE (next->getBarCount().hasValue());
    }
    {
        SCOPED_TRACE ("no sample rate: only the sample count runs on");
        auto given = playingAt (0);
        given.setPpqPosition (1.0);

        const auto next = afterBlocks (given, { 512 }, 0.0);
        EXPECT_EQ (next->getTimeInSamples(), juce::makeOptional (juce::int64 { 512 }));
        EXPECT_FALSE (next->getTimeInSeconds().hasValue());
        EXPECT_FALSE (next->getPpqPosition().hasValue());
    }
    {
        SCOPED_TRACE ("a time near the end of the range stays at its end");
        // The first block would already pass the largest value by 412, and signed overflow is
        // undefined in C++; the second shows that the end holds when reached again.
        const auto next = afterBlocks (playingAt (std::numeric_limits<juce::int64>::max() - 100), { 512, 512 });
        EXPECT_EQ (next->getTimeInSamples(), juce::makeOptional (std::numeric_limits<juce::int64>::max()));
    }
}

namespace
{
    // The wrapper that processors constructed meanwhile run in, as a JUCE plug-in client sets it.
    struct ScopedWrapperType
    {
        // Create this before the TestHost, whose processor takes the type when it is constructed.
        // The destructor sets Undefined rather than the earlier type, so these don't nest.
        explicit ScopedWrapperType (juce::AudioProcessor::WrapperType type)
        {
            juce::AudioProcessor::setTypeOfNextNewPlugin (type);
        }

        ~ScopedWrapperType()
        {
            juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        }
    };

    // Steps started while the host plays numSamples in blocks of the given sizes.
    std::vector<juce::int64> stepsStarted (TestHost& host, juce::int64 numSamples, const std::vector<int>& sizes)
    {
        // The step is read once after each block, so blocks must be shorter than a step (6000
        // samples here) or steps would be missed. The loop relies on runBlock moving the play head
        // even while it reports no position, and the last block may run past the end.
        std::vector<juce::int64> started;
        const auto end = *host.playHead.timeInSamples + numSamples;
        size_t index = 0;

        while (*host.playHead.timeInSamples < end)
        {
            const auto before = host.processor.liveStep.load();
            host.runBlock (sizes[index++ % sizes.size()]);
            if (host.processor.liveStep.load() != before)
                started.push_back (host.processor.liveStep.load());
        }

        return started;
    }

    // Both ends are included, so range (0, 0) is the single step 0.
    std::vector<juce::int64> range (juce::int64 first, juce::int64 last)
    {
        std::vector<juce::int64> steps;
        for (auto s = first; s <= last; ++s)
            steps.push_back (s);
        return steps;
    }
}

TEST (RunningPosition, AnLv2HostThatSendsThePositionOnlyWhenItChanges)
{
    const ScopedWrapperType lv2 (juce::AudioProcessor::wrapperType_LV2);
    TestHost host;
    host.playHead.playing = true;

    // One position at play start, then none: every step runs on, as with a position per block.
    EXPECT_EQ (stepsStarted (host, 512, { 512 }), range (0, 0));
    host.playHead.hasPosition = false;
    // The block sizes don't add up to the span: the last block starts at sample 239947 and ends at
    // 240459, so it crosses 240000, where step 40 begins.
    EXPECT_EQ (stepsStarted (host, 6000 * 40 - 512, { 100, 7, 333, 512, 64, 1 }), range (1, 40));
    EXPECT_TRUE (host.processor.livePlaying.load());
    // With 16 steps to the bar, step 40 lies in bar 2, counted from 0.
    EXPECT_EQ (HalcyraProcessorProbe (host.processor).barCounter(), 2);

    // A relocation while rolling goes on from the new position.
    host.playHead.hasPosition = true;
    // Sample 768000 is step 128 at 6000 samples a step.
    host.playHead.timeInSamples = 96000 * 8;
    EXPECT_EQ (stepsStarted (host, 512, { 512 }), range (128, 128));
    host.playHead.hasPosition = false;
    // 373 blocks of 256 fill these 95488 samples exactly and end on sample 864000, where step 144
    // would begin.
    EXPECT_EQ (stepsStarted (host, 6000 * 16 - 512, { 256 }), range (129, 143)) << "144 lies on the last block's end";

    // A stop sent once stops play; blocks without a position stay stopped.
    host.playHead.hasPosition = true;
    host.playHead.playing = false;
    host.runBlock (256);
    host.playHead.hasPosition = false;
    host.runBlock (256);
    host.runBlock (256);
    EXPECT_FALSE (host.processor.livePlaying.load());
    EXPECT_EQ (host.processor.liveStep.load(), -1);
}

TEST (RunningPosition, TheTimelineMovesOnWhileBypassed)
{
    const ScopedWrapperType lv2 (juce::AudioProcessor::wrapperType_LV2);
    TestHost host;
    host.playHead.playing = true;
    host.runBlock (512);
    host.playHead.hasPosition = false;

    juce::AudioBuffer<float> audio (0, 6000 * 4);
    juce::MidiBuffer midi;
    // This goes straight to the processor, so the test moves the play head itself afterwards. The
    // host is then at sample 24512, past the start of step 4, and the next step to start is 5, at
    // 30000. Had the bypassed block not been counted, the processor would go on from sample 512
    // and start step 1.
    host.processor.processBlockBypassed (audio, midi);
    *host.playHead.timeInSamples += 6000 * 4;

    // The first step after the bypass is the one the host's timeline has reached.
    EXPECT_EQ (stepsStarted (host, 6000, { 256 }), range (5, 5));
}

TEST (RunningPosition, OtherFormatsTakeABlockWithoutPositionAsStopped)
{
    // No wrapper type is set, so the processor is not an LV2 one, and a single block without a
    // position ends play.
    TestHost host;
    host.playHead.playing = true;
    host.runBlock (512);
    EXPECT_TRUE (host.processor.livePlaying.load());

    host.playHead.hasPosition = false;
    host.runBlock (512);
    EXPECT_FALSE (host.processor.livePlaying.load());
}
