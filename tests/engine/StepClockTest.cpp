/*
 * Feeds the step clock with made-up host timelines and checks which sixteenth-note steps start in
 * a block of audio, and on which sample. A grid made from sample rate and tempo goes into the
 * clock with the host's position and the block size, and the steps starting in that block come
 * back. The clock remembers its place between calls, so blocks must be passed in playing order,
 * and reset() stands for a new start of play. Longer tests gather steps from many blocks on one
 * timeline, check that their numbers run on, and compare their samples with calculated ones.
 */
#include "StepClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using pelk::HostTimeline;
using pelk::StepClock;
using pelk::StepGrid;

namespace
{
    struct Block
    {
        // Empty when the host gives no time in samples.
        std::optional<int64_t> start;
        int size;
    };

    struct Expected
    {
        int sampleOffset;   // of the last block's first step; -1 for none
        int64_t stepNumber;
        int stepInBar;
    };

    struct ClockCase
    {
        const char* name;
        double sampleRate;
        std::vector<Block> blocks;   // run in order on one clock; the last one is checked
        Expected expected;
        int steps = 1;               // how many start in the last block
        double bpm = 120.0;
    };

    // One step is 48000 * 60 / 120 / 4 = 6000 samples and a quarter note 24000; the sample numbers
    // in the tests below are built on these two values.
    const StepGrid grid48k = *StepGrid::make (48000.0, 120.0);

    HostTimeline atTime (std::optional<int64_t> time)
    {
        return { time, std::nullopt, std::nullopt, std::nullopt };
    }

    // Gives the position in quarter notes without a time in samples, so the clock has to work from
    // the musical position alone.
    HostTimeline atPpq (double ppq, std::optional<double> lastBarStart = std::nullopt, std::optional<double> loopEnd = std::nullopt)
    {
        return { std::nullopt, ppq, lastBarStart, loopEnd };
    }

    struct Started
    {
        int64_t step;
        double sample;   // on the host timeline
        int stepInBar;

        bool operator== (const Started&) const = default;
    };

    // Offsets count from the start of their block; adding blockStart puts steps from different
    // blocks on one line, where they can be compared.
    void collect (const pelk::BlockSteps& steps, double blockStart, std::vector<Started>& into)
    {
        for (int i = 0; i < steps.count; ++i)
        {
            const auto timing = steps.timing (i);
            into.push_back ({ timing.stepNumber, blockStart + timing.sampleOffset, timing.stepInBar });
        }
    }

    void expectRunsOn (const std::vector<Started>& started, int64_t firstStep, int64_t lastStep)
    {
        // front() and back() below are undefined on an empty vector, so the helper returns here if
        // no step was started.
        ASSERT_FALSE (started.empty());
        EXPECT_EQ (started.front().step, firstStep);
        EXPECT_EQ (started.back().step, lastStep);

        // Numbers must rise by exactly one, which catches a step that is left out or started
        // twice. Samples must rise too, so two steps may not share one.
        for (size_t i = 1; i < started.size(); ++i)
        {
            EXPECT_EQ (started[i].step, started[i - 1].step + 1) << "at " << i;
            EXPECT_GT (started[i].sample, started[i - 1].sample) << "at " << i;
        }
    }
}

TEST (StepClock, LocatesTheStepsOfABlock)
{
    // With 6000 samples to a step, a block at 5800 meets step 1 at offset 200. In the pre-roll,
    // -6500 + 500 = -6000 is step -1, and its place in the bar wraps to 15 rather than going
    // negative. A block covers its start but not its end: 89000 + 13000 = 102000 leaves step 17 to
    // the next block and keeps 15 and 16.
    const ClockCase cases[] = {
        { "boundary inside the block", 48000.0, { { 5800, 512 } }, { 200, 1, 1 } },
        { "a boundary on the block's end is the next block's", 48000.0, { { 5600, 400 } }, { -1, 0, 0 }, 0 },
        { "the next block starts it at its first sample", 48000.0, { { 5600, 400 }, { 6000, 512 } }, { 0, 1, 1 } },
        { "pre-roll", 48000.0, { { -6500, 512 } }, { 500, -1, 15 } },
        { "timeline start", 48000.0, { { 0, 512 } }, { 0, 0, 0 } },
        { "no time in samples", 48000.0, { { std::nullopt, 512 } }, { 0, 0, 0 } },
        { "no boundary", 48000.0, { { 100, 512 } }, { -1, 0, 0 }, 0 },
        { "bar line inside the block", 48000.0, { { 95800, 512 } }, { 200, 16, 0 } },
        { "play start on a bar line", 48000.0, { { 96000, 512 } }, { 0, 16, 0 } },
        { "play start on a step line", 48000.0, { { 6000, 512 } }, { 0, 1, 1 } },
        { "play start a sample after a step line", 48000.0, { { 6001, 512 } }, { 0, 1, 1 } },
        // At 140 bpm a step is 5142.86 samples: from 5000, step 1 lies at 142.86.
        { "a boundary nearest the block's last sample is the block's", 48000.0, { { 5000, 144 } }, { 143, 1, 1 }, 1, 140.0 },
        { "one past the block's last sample is the next block's", 48000.0, { { 5000, 143 } }, { -1, 0, 0 }, 0, 140.0 },
        { "which starts it at its first sample", 48000.0, { { 5000, 143 }, { 5143, 512 } }, { 0, 1, 1 }, 1, 140.0 },
        { "blocks of one step start each boundary at their first sample", 48000.0, { { 84000, 6000 }, { 90000, 6000 } }, { 0, 15, 15 } },
        { "a block longer than a step starts every boundary in it", 48000.0, { { 89000, 13000 } }, { 1000, 15, 15 }, 2 },
        { "pre-roll up to zero leaves step 0 to the block at zero", 48000.0, { { -512, 512 }, { 0, 512 } }, { 0, 0, 0 } },
        { "a jump back onto a bar line starts it", 48000.0, { { 383488, 512 }, { 96000, 512 } }, { 0, 16, 0 } },
        { "a jump onto a bar line from inside a step", 48000.0, { { 200000, 512 }, { 96000, 512 } }, { 0, 16, 0 } },
        { "a host holding its time starts no step again", 48000.0, { { 0, 4096 }, { 0, 4096 }, { 0, 4096 } }, { -1, 0, 0 }, 0 },
        { "counting starts when the held time moves", 48000.0, { { 0, 4096 }, { 0, 4096 }, { 4096, 4096 } }, { 1904, 1, 1 } },
        { "a boundary in a skipped period starts late, not never", 48000.0, { { 5000, 512 }, { 6024, 512 } }, { 0, 1, 1 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto grid = *StepGrid::make (c.sampleRate, c.bpm);
        // Each case gets a new clock, so its first block counts as a start of play and nothing
        // carries over from the case before.
        StepClock clock;
        pelk::BlockSteps steps;

        // The earlier blocks only bring the clock into the state under test; their steps are
        // overwritten, and those of the last block remain.
        for (const auto& block : c.blocks)
            steps = clock.locate (grid, atTime (block.start), block.size);

        // A wrong count has to end the test here, because timing (0) may only be read when a step
        // has started.
        ASSERT_EQ (steps.count, c.steps);

        if (c.steps > 0)
        {
            const auto timing = steps.timing (0);
            EXPECT_EQ (timing.sampleOffset, c.expected.sampleOffset);
            EXPECT_EQ (timing.stepNumber, c.expected.stepNumber);
            EXPECT_EQ (timing.stepInBar, c.expected.stepInBar);
        }
    }
}

TEST (StepClock, EveryStepOfALongBlockStartsAtItsOwnSample)
{
    // 22,050 Hz at 174 bpm: a step is 1,900.86 samples, a block of 4096 holds two or three.
    const auto grid = *StepGrid::make (22050.0, 174.0);
    StepClock clock;
    std::vector<Started> started;

    // The last block starts at 59 * 4096 = 241664 and ends at 245760. Step 129 lies at about
    // 245211, inside it, which is why the run ends at 129 and not at 127.
    for (int64_t start = 0; start < (int64_t) (128 * grid.samplesPerStep); start += 4096)
        collect (clock.locate (grid, atTime (start), 4096), (double) start, started);

    expectRunsOn (started, 0, 129);

    // Half a sample is the most that rounding to the nearest sample can add, so an error that
    // builds up from step to step would show here.
    for (const auto& s : started)
        EXPECT_NEAR (s.sample, (double) s.step * grid.samplesPerStep, 0.5) << "step " << s.step;
}

TEST (StepClock, EventsAreMeasuredFromTheLastStepStartedBeforeThem)
{
    StepClock clock;

    const auto withStep = clock.locate (grid48k, atTime (5800), 512);
    // The second argument is the number of this block's steps that have already started. With
    // none, the position is measured back from step 1 at offset 200; with one, it is measured on
    // from it.
    EXPECT_DOUBLE_EQ (withStep.stepPositionOf (0, 0), 1.0 - 200.0 / 6000.0);
    EXPECT_DOUBLE_EQ (withStep.stepPositionOf (200, 1), 1.0);
    EXPECT_DOUBLE_EQ (withStep.stepPositionOf (500, 1), 1.0 + 300.0 / 6000.0);

    clock.reset();
    const auto withoutStep = clock.locate (grid48k, atTime (100), 512);
    // No step starts in this block, yet events in it still need a position: sample 400 is 500 on
    // the timeline, 5500 before step 1.
    EXPECT_DOUBLE_EQ (withoutStep.stepPositionOf (400, 0), 1.0 - 5500.0 / 6000.0);

    clock.reset();
    const auto twoSteps = clock.locate (grid48k, atTime (5000), 8000);   // steps 1 and 2 at 1000 and 7000
    // Sample 4000 is 3000 after step 1 and so halfway to step 2. With the count at 2, the next
    // line measures from step 2 at 7000 instead.
    EXPECT_DOUBLE_EQ (twoSteps.stepPositionOf (4000, 1), 1.5);
    EXPECT_DOUBLE_EQ (twoSteps.stepPositionOf (7500, 2), 2.0 + 500.0 / 6000.0);
}

TEST (StepClock, TimeOnlyStepsRunOnAcrossATempoChange)
{
    // 60 s at 120 bpm is step 480; at 100 bpm the Part's t / samplesPerStep would say 400.
    StepClock clock;
    std::vector<Started> started;
    int64_t time = 0;

    // 5625 blocks of 512 are 2,880,000 samples, exactly 60 s, so the tempo changes on a block's
    // edge. The clock and the time carry on over the change; only the grid is new.
    for (const double bpm : { 120.0, 100.0 })
        for (int block = 0; block < 5625; ++block, time += 512)
            collect (clock.locate (*StepGrid::make (48000.0, bpm), atTime (time), 512), (double) time, started);

    // 60 s at 120, then 60 s at 100: 480 + 400 steps; step 880 falls on the last block's end.
    expectRunsOn (started, 0, 879);
    // The run starts at step 0, so the index equals the step number. Both steps lie after the
    // change, where a step is 48000 * 15 / 100 = 7200 samples.
    EXPECT_DOUBLE_EQ (started[482].sample - started[481].sample, 7200.0);
}

TEST (StepClock, MusicalPositionPlacesStepsAndBars)
{
    const auto grid = *StepGrid::make (48000.0, 120.0);

    // Quarter note 4.25 is step 17; a bar line at quarter note 2 (after a 2/4 bar) puts it
    // at step 9 of its bar.
    StepClock clock;
    // The block starts 100 samples before quarter note 4.25, which gives the offset of 100. The
    // bar line at quarter note 2 is step 8, and 17 - 8 = 9.
    const auto steps = clock.locate (grid, atPpq (4.25 - 100.0 / 24000.0, 2.0), 512);
    ASSERT_EQ (steps.count, 1);
    EXPECT_EQ (steps.timing (0).stepNumber, 17);
    EXPECT_EQ (steps.timing (0).sampleOffset, 100);
    EXPECT_EQ (steps.timing (0).stepInBar, 9);

    // The same without the bar start: bars of sixteen steps from the timeline's start.
    clock.reset();
    // Without a bar start the place in the bar is 17 modulo 16.
    EXPECT_EQ (clock.locate (grid, atPpq (4.25 - 100.0 / 24000.0), 512).timing (0).stepInBar, 1);
}

TEST (StepClock, MusicalPositionKeepsTheHostsGridThroughATempoRamp)
{
    // A host that changes the tempo from block to block: 120 to 90 bpm over 8 bars.
    for (const int blockSize : { 32, 512, 4096, 8192 })
    {
        SCOPED_TRACE (blockSize);
        StepClock clock;
        std::vector<Started> started;
        double ppq = 0.0, time = 0.0;

        while (ppq < 48.0)
        {
            // The tempo stays at 120 up to quarter note 8, falls evenly to 90 at quarter note 40
            // and then holds, so the blocks also cover a steady tempo on both sides of the ramp.
            const double bpm = 120.0 - 30.0 * std::clamp ((ppq - 8.0) / 32.0, 0.0, 1.0);
            const auto steps = clock.locate (*StepGrid::make (48000.0, bpm), atPpq (ppq), blockSize);
            EXPECT_FALSE (steps.jumped);

            for (int i = 0; i < steps.count; ++i)
            {
                // The host's own place of the boundary in this block.
                const auto timing = steps.timing (i);
                const double exact = time + ((double) timing.stepNumber / 4.0 - ppq) * 60.0 / bpm * 48000.0;
                // The exact place may round to a sample just outside the block, while a step can
                // only start within it; the clamp allows for that before the half sample of
                // rounding is applied.
                EXPECT_NEAR (time + timing.sampleOffset, std::clamp (exact, time, time + blockSize - 1), 0.5);
                started.push_back ({ timing.stepNumber, time + timing.sampleOffset, timing.stepInBar });
            }

            // The position advances at the tempo this block was given, so the host's own grid is
            // exact within each block and bends only at the edges.
            ppq += blockSize * bpm / 60.0 / 48000.0;
            time += blockSize;
        }

        expectRunsOn (started, 0, started.back().step);
        EXPECT_GE (started.back().step, 191);
    }
}

TEST (StepClock, RoundedMusicalPositionsKeepEveryStepWithinASampleOfTheExactGrid)
{
    // Hosts round the musical position they give (Ardour to 1/1920 of a quarter: 12.5 samples
    // at 120 bpm and 48 kHz); their time in samples is exact.
    struct Rounding
    {
        const char* name;
        double ticksPerQuarter;
        double (*round) (double);
    };

    // At 120 bpm and 48 kHz, a tick of 1/960 is 25 samples. Rounding down is late by up to a tick
    // and in one direction only, while rounding to the nearest errs by up to half a tick both
    // ways.
    const Rounding roundings[] = { { "1/1920 down", 1920.0, [] (double x) { return std::floor (x); } },
                                   { "1/1920 nearest", 1920.0, [] (double x) { return std::round (x); } },
                                   { "1/960 down", 960.0, [] (double x) { return std::floor (x); } },
                                   { "1/960 nearest", 960.0, [] (double x) { return std::round (x); } } };

    for (const auto& rounding : roundings)
        for (const double sampleRate : { 44100.0, 48000.0, 96000.0 })
            for (const double bpm : { 90.0, 120.0, 174.0 })
                for (const int blockSize : { 64, 512, 4096 })
                {
                    SCOPED_TRACE (testing::Message() << rounding.name << ", " << sampleRate << " Hz, " << bpm << " bpm, blocks of " << blockSize);
                    const auto grid = *StepGrid::make (sampleRate, bpm);
                    const double samplesPerQuarter = sampleRate * 60.0 / bpm;
                    StepClock clock;
                    std::vector<Started> started;

                    for (int64_t time = 0; (double) time < 32.0 * grid.samplesPerStep; time += blockSize)
                    {
                        const double ppq = rounding.round ((double) time / samplesPerQuarter * rounding.ticksPerQuarter) / rounding.ticksPerQuarter;
                        // Time and musical position are both given, and they disagree by up to a
                        // tick. The bar start is taken from the rounded position, as a host would
                        // report it.
                        const auto steps = clock.locate (grid, { time, ppq, std::floor (ppq / 4.0) * 4.0, std::nullopt }, blockSize);
                        // The wobble of the rounded position from block to block must not pass for
                        // a jump of the timeline.
                        ASSERT_FALSE (steps.jumped);
                        collect (steps, (double) time, started);
                    }

                    expectRunsOn (started, 0, started.back().step);
                    EXPECT_GE (started.back().step, 31);

                    // One sample is far less than the rounding error of the position, so placing
                    // steps straight from the position given for each block would fail here.
                    for (const auto& s : started)
                        ASSERT_NEAR (s.sample, (double) s.step * grid.samplesPerStep, 1.0) << "step " << s.step;
                }
}

TEST (StepClock, WithoutATimeRoundedPositionsKeepTheSpacingOfTheSteps)
{
    // Nothing tells the exact grid: it lies where the first position puts it, within a tick,
    // and runs on by samples from there.
    const auto grid = *StepGrid::make (48000.0, 120.0);
    const double tick = 24000.0 / 960.0;
    StepClock clock;
    std::vector<Started> started;

    // The run begins 1000 samples after the line of step 0, too far for that step to start, so
    // step 1 at 6000 is the first one.
    for (int64_t time = 1000; time < 200000; time += 512)
    {
        const double ppq = std::floor ((double) time / 24000.0 * 960.0) / 960.0;
        collect (clock.locate (grid, atPpq (ppq), 512), (double) time, started);
    }

    expectRunsOn (started, 1, started.back().step);

    for (const auto& s : started)
    {
        // The spacing is held to one sample, counted from the first step started. The place on the
        // timeline may be off by a whole tick, 25 samples, since the first position can be wrong
        // by that much.
        EXPECT_NEAR (s.sample - started.front().sample, (double) (s.step - 1) * 6000.0, 1.0) << "step " << s.step;
        EXPECT_NEAR (s.sample, (double) s.step * 6000.0, tick + 1.0) << "step " << s.step;
    }
}

TEST (StepClock, ATempoRampInsideTheBlocksIsFollowedWithinTheTolerance)
{
    // The host ramps its tempo smoothly, 100 to 140 bpm over four bars, and gives the tempo at
    // each block's start: the grid run on at that tempo falls behind the host's position and
    // follows it again each time it departs by more than the tolerance.
    const double sampleRate = 48000.0, from = 100.0, to = 140.0;
    // The mean tempo is 120 bpm, so 16 quarters last 8 s and the slope is 5 bpm per second.
    const double rampSeconds = 16.0 * 60.0 * 2.0 / (from + to);   // 16 quarters at the mean tempo
    const double slope = (to - from) / rampSeconds;

    const auto tempoAt = [&] (double seconds) { return seconds < rampSeconds ? from + slope * seconds : to; };
    const auto quartersAt = [&] (double seconds)
    {
        const double ramp = std::min (seconds, rampSeconds);
        // The tempo summed over time, divided by 60. At the end of the ramp this is (100 * 8 + 5 *
        // 64 / 2) / 60 = 16 quarters; what follows is added at the final tempo.
        return (from * ramp + slope * ramp * ramp / 2.0 + to * std::max (0.0, seconds - rampSeconds)) / 60.0;
    };
    const auto secondsAt = [&] (double quarters)
    {
        if (quarters >= 16.0)
            return rampSeconds + (quarters - 16.0) * 60.0 / to;
        // Solves the ramp formula of quartersAt for the time and takes the positive root. For 16
        // quarters the root is 140, and (140 - 100) / 5 = 8 s, which meets the branch above
        // without a gap.
        return (-from + std::sqrt (from * from + 2.0 * slope * 60.0 * quarters)) / slope;
    };

    for (const int blockSize : { 512, 4096 })
    {
        SCOPED_TRACE (blockSize);
        StepClock clock;
        std::vector<Started> started;

        for (int64_t time = 0; time < (int64_t) (24.0 * sampleRate); time += blockSize)
        {
            const double seconds = (double) time / sampleRate;
            const auto steps = clock.locate (*StepGrid::make (sampleRate, tempoAt (seconds)), atPpq (quartersAt (seconds)), blockSize);
            ASSERT_FALSE (steps.jumped);
            collect (steps, (double) time, started);
        }

        expectRunsOn (started, 0, started.back().step);

        for (const auto& s : started)
        {
            const double exact = secondsAt ((double) s.step / 4.0) * sampleRate;
            // The tolerance is a fraction of a step, so it is turned into samples with the step
            // length at the tempo in force there; one more sample covers rounding.
            const double samplesPerStep = sampleRate * 15.0 / tempoAt (exact / sampleRate);
            EXPECT_NEAR (s.sample, exact, StepClock::driftTolerance * samplesPerStep + 1.0) << "step " << s.step;
        }
    }
}

TEST (StepClock, JumpsAreToldApartFromTheTimelineRunningOn)
{
    struct Case
    {
        const char* name;
        HostTimeline before;
        int beforeSize;
        HostTimeline after;
        bool jumped;
    };

    // After 512 samples from 1000 the clock expects 1512. A skipped block of 512 still counts as
    // running on, while 7512, a whole step further, is a jump. In the loop case 2400 samples are
    // 0.1 of a quarter, so the first block ends right on the loop end at 8.
    const Case cases[] = {
        { "time runs on", atTime (1000), 512, atTime (1512), false },
        { "time a few samples off", atTime (1000), 512, atTime (1515), false },
        { "time held", atTime (0), 512, atTime (0), false },
        { "a skipped period", atTime (1000), 512, atTime (2024), false },
        { "time back a bar", atTime (96000), 512, atTime (0), true },
        { "time on by a step", atTime (1000), 512, atTime (7512), true },
        { "musical position runs on", atPpq (1.0), 512, atPpq (1.0 + 512.0 / 24000.0), false },
        { "musical position a tick off", atPpq (1.0), 512, atPpq (1.0 + 512.0 / 24000.0 + 1.0 / 1920.0), false },
        { "musical position back to the loop start", atPpq (7.9, std::nullopt, 8.0), 2400, atPpq (0.0), true },
        { "musical position on by two steps", atPpq (1.0), 512, atPpq (1.5 + 512.0 / 24000.0), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StepClock clock;
        clock.locate (grid48k, c.before, c.beforeSize);
        EXPECT_EQ (clock.locate (grid48k, c.after, 512).jumped, c.jumped);
    }

    StepClock clock;
    clock.locate (grid48k, atTime (0), 512);
    // Without the reset, going from 512 to 96000 would be a jump of nearly sixteen steps; after it
    // there is no earlier block to compare with.
    clock.reset();
    EXPECT_FALSE (clock.locate (grid48k, atTime (96000), 512).jumped) << "a play start is no jump";
}

TEST (StepClock, ALoopStartsEachOfItsStepsOnceAPass)
{
    // The host ends each pass on the sample nearest the loop end and begins the next on the
    // sample nearest the loop start; at 130 bpm and 48 kHz neither is a whole sample.
    const struct { double bpm; double loopStart; double loopEnd; } loops[] = { { 130.0, 4.0, 12.0 }, { 120.0, 0.0, 8.0 } };

    for (const auto& loop : loops)
        for (const bool musical : { true, false })
        {
            SCOPED_TRACE (testing::Message() << loop.bpm << " bpm, " << (musical ? "musical position and loop points" : "time only"));
            const auto grid = *StepGrid::make (48000.0, loop.bpm);
            const double samplesPerQuarter = 48000.0 * 60.0 / loop.bpm;
            // At 130 bpm a quarter is 22153.85 samples: the pass starts at 88615 instead of
            // 88615.38 and lasts 177231 instead of 177230.77.
            const auto passStart = (int64_t) std::llround (loop.loopStart * samplesPerQuarter);
            const auto passLength = (int64_t) std::llround ((loop.loopEnd - loop.loopStart) * samplesPerQuarter);

            // One clock runs through all three passes without a reset, so the return to the loop
            // start has to be handled by the clock itself.
            StepClock clock;

            for (int pass = 0; pass < 3; ++pass)
            {
                std::vector<int64_t> started;

                for (int64_t elapsed = 0; elapsed < passLength; elapsed += 512)
                {
                    // The last block is cut at the loop end. At 130 bpm that leaves 79 samples; at
                    // 120 bpm the pass is exactly 375 full blocks.
                    const int size = (int) std::min<int64_t> (512, passLength - elapsed);
                    const double ppq = loop.loopStart + (double) elapsed / samplesPerQuarter;
                    const auto steps = clock.locate (grid, musical ? atPpq (ppq, std::floor (ppq / 4.0) * 4.0, loop.loopEnd)
                                                                   : atTime (passStart + elapsed), size);

                    for (int i = 0; i < steps.count; ++i)
                        started.push_back (steps.timing (i).stepNumber);
                }

                // The step on the loop end is not part of the pass: from quarter note 4 to 12
                // these are steps 16 to 47, and step 48 must not start before the return to 16.
                std::vector<int64_t> expected;
                for (auto step = (int64_t) (loop.loopStart * 4.0); step < (int64_t) (loop.loopEnd * 4.0); ++step)
                    expected.push_back (step);

                EXPECT_EQ (started, expected) << "pass " << pass;
            }

        }
}

TEST (StepClock, AbsurdInputStartsABoundedNumberOfSteps)
{
    StepClock clock;
    // At this tempo a step is so short that step numbers at such a time are far beyond 64 bits.
    // The clock must then start nothing.
    const auto fast = *StepGrid::make (48000.0, 1.0e300);
    EXPECT_EQ (clock.locate (fast, atTime (std::numeric_limits<int64_t>::max() - 1024), 512).count, 0);

    clock.reset();
    const auto veryFast = *StepGrid::make (48000.0, 1.0e7);
    // A step is 0.072 samples here, so the block holds more than 113,000 boundaries, and the count
    // has to stop at the limit.
    EXPECT_EQ (clock.locate (veryFast, atTime (1000), 8192).count, pelk::BlockSteps::maxSteps);
    // This block follows directly, since 1000 + 8192 = 9192. Its first step must lie near its own
    // start instead of continuing where the limit cut off the list.
    EXPECT_GT ((double) clock.locate (veryFast, atTime (9192), 8192).timing (0).stepNumber * veryFast.samplesPerStep, 9191.0)
        << "the boundaries left out of the block before are not started late";

    for (const double ppq : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1.0e300 })
    {
        clock.reset();
        // Time 96000 is step 16, a result that can come only from the time, because the musical
        // fields hold no usable number.
        EXPECT_EQ (clock.locate (grid48k, { 96000, ppq, ppq, ppq }, 512).timing (0).stepNumber, 16)
            << "an unusable musical position falls back on the time";
    }
}

TEST (StepGrid, TempoAndSampleRateGuards)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    // A missing or unusable tempo still gives a grid, with the 6000 samples per step of 120 bpm.
    for (const auto bpm : { std::optional<double>(), std::optional<double> (nan), std::optional<double> (inf),
                            std::optional<double> (0.0), std::optional<double> (-90.0) })
    {
        const auto grid = StepGrid::make (48000.0, bpm);
        ASSERT_TRUE (grid.has_value());
        EXPECT_DOUBLE_EQ (grid->samplesPerStep, 6000.0);
    }

    // A sample rate has no such fallback: without a finite positive one there is no grid, so
    // callers must check the result before using it.
    for (const auto rate : { 0.0, -44100.0, nan, inf })
        EXPECT_FALSE (StepGrid::make (rate, 120.0).has_value());
}

TEST (RoundHalfAwayLimited, RoundsAndLimits)
{
    EXPECT_EQ (pelk::roundHalfAwayLimited (2.5, 0, 10), 3);
    EXPECT_EQ (pelk::roundHalfAwayLimited (-2.5, -10, 10), -3);
    // The limits apply after rounding: 512.5 would become 513, outside a block of 512 samples, and
    // is held at the last one, 511.
    EXPECT_EQ (pelk::roundHalfAwayLimited (512.5, 0, 511), 511);
    EXPECT_EQ (pelk::roundHalfAwayLimited (-7.0, 0, 511), 0);
    EXPECT_EQ (pelk::roundHalfAwayLimited (std::numeric_limits<double>::quiet_NaN(), 0, 511), 0);
    // Converting a double of this size to an integer is undefined in C++, so the limit has to take
    // effect before the conversion.
    EXPECT_EQ (pelk::roundHalfAwayLimited (1.0e300, 0, 511), 511);
}

TEST (SaturatingAdd, HoldsAtTheLimits)
{
    constexpr auto max = std::numeric_limits<int64_t>::max();
    constexpr auto min = std::numeric_limits<int64_t>::min();
    EXPECT_EQ (pelk::saturatingAdd (5, 7), 12);
    // Signed overflow is undefined in C++, so the sum stops at the limit instead of wrapping. The
    // last line adds both extremes, which fits and must come out exact.
    EXPECT_EQ (pelk::saturatingAdd (max - 10, 512), max);
    EXPECT_EQ (pelk::saturatingAdd (min + 10, -512), min);
    EXPECT_EQ (pelk::saturatingAdd (max, min), -1);
}
