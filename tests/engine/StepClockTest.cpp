#include "StepClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using pelk::StepClock;
using pelk::StepGrid;

namespace
{
    struct Block
    {
        std::optional<int64_t> start;
        int size;
    };

    struct Expected
    {
        int sampleOffset;
        int64_t stepNumber;
        int stepInBar;
        bool barStart;
    };

    struct ClockCase
    {
        const char* name;
        double sampleRate;
        std::vector<Block> blocks;   // run in order on one clock; the last one is checked
        Expected expected;
    };

    const StepGrid grid48k = *StepGrid::make (48000.0, 120.0);
}

TEST (StepClock, LocatesTheStepOfABlock)
{
    const ClockCase cases[] = {
        { "boundary inside the block", 48000.0, { { 5800, 512 } }, { 200, 1, 1, false } },
        { "boundary on the block's end starts at its last sample", 48000.0, { { 5600, 400 } }, { 399, 1, 1, false } },
        { "the next block does not start it again", 48000.0, { { 5600, 400 }, { 6000, 512 } }, { -1, 0, 0, false } },
        { "pre-roll", 48000.0, { { -6500, 512 } }, { 500, -1, 15, false } },
        { "timeline start", 48000.0, { { 0, 512 } }, { 0, 0, 0, true } },
        { "no time in samples", 48000.0, { { std::nullopt, 512 } }, { 0, 0, 0, true } },
        { "no boundary", 48000.0, { { 100, 512 } }, { -1, 0, 0, false } },
        { "bar line inside the block", 48000.0, { { 95800, 512 } }, { 200, 16, 0, true } },
        { "play start on a bar line", 48000.0, { { 96000, 512 } }, { 0, 16, 0, true } },
        { "play start on a step line", 48000.0, { { 6000, 512 } }, { 0, 1, 1, false } },
        { "loop back after a block that ended on the loop's bar line",
          48000.0, { { 383488, 512 }, { 96000, 512 } }, { -1, 0, 0, false } },
        { "jump onto a bar line from inside a step", 48000.0, { { 200000, 512 }, { 96000, 512 } }, { 0, 16, 0, true } },
        { "fractional steps: offset limited to the block", 44100.0, { { 5001, 512 } }, { 511, 1, 1, false } },
        { "blocks of one step: the last step of a bar is no bar start",
          48000.0, { { 0, 6000 }, { 6000, 6000 }, { 84000, 6000 }, { 90000, 6000 } }, { 0, 15, 15, false } },
        { "blocks of one step: the bar's first step is", 48000.0, { { 84000, 6000 }, { 90000, 6000 }, { 96000, 6000 } }, { 0, 16, 0, true } },
        { "a long block after a pulled boundary starts the next one, not the pulled one again",
          48000.0, { { 5600, 400 }, { 6000, 6000 } }, { 5999, 2, 2, false } },
        { "a long block skipping a bar's first step still counts the bar",
          48000.0, { { 89000, 7500 } }, { 1000, 15, 15, true } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto grid = *StepGrid::make (c.sampleRate, 120.0);
        StepClock clock;
        pelk::BlockSteps steps;

        for (const auto& block : c.blocks)
            steps = clock.locate (grid, block.start, block.size);

        EXPECT_EQ (steps.timing.sampleOffset, c.expected.sampleOffset);

        if (c.expected.sampleOffset >= 0)
        {
            EXPECT_EQ (steps.timing.stepNumber, c.expected.stepNumber);
            EXPECT_EQ (steps.timing.stepInBar, c.expected.stepInBar);
            EXPECT_EQ (steps.barStart, c.expected.barStart);
        }
    }
}

TEST (StepClock, EventPositionsAreMeasuredFromTheNextBoundary)
{
    StepClock clock;

    const auto withStep = clock.locate (grid48k, 5800, 512);
    EXPECT_DOUBLE_EQ (withStep.stepPositionOf (200, grid48k.samplesPerStep), 1.0);
    EXPECT_DOUBLE_EQ (withStep.stepPositionOf (0, grid48k.samplesPerStep), 1.0 - 200.0 / 6000.0);

    const auto withoutStep = clock.locate (grid48k, 100, 512);
    EXPECT_DOUBLE_EQ (withoutStep.referenceStep, 1.0);
    EXPECT_DOUBLE_EQ (withoutStep.referenceOffset, 5900.0);
    EXPECT_DOUBLE_EQ (withoutStep.stepPositionOf (400, grid48k.samplesPerStep), 1.0 - 5500.0 / 6000.0);
}

TEST (StepClock, ResetMakesTheNextBlockAPlayStart)
{
    StepClock clock;
    clock.locate (grid48k, 5600, 400);
    EXPECT_EQ (clock.locate (grid48k, 6000, 512).timing.sampleOffset, -1);

    clock.reset();
    EXPECT_EQ (clock.locate (grid48k, 6000, 512).timing.sampleOffset, 0);
}

TEST (StepClock, AbsurdTimesStartNoStep)
{
    const auto fast = *StepGrid::make (48000.0, 1.0e300);
    StepClock clock;
    EXPECT_EQ (clock.locate (fast, std::numeric_limits<int64_t>::max() - 1024, 512).timing.sampleOffset, -1);
}

TEST (StepGrid, TempoAndSampleRateGuards)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    for (const auto bpm : { std::optional<double>(), std::optional<double> (nan), std::optional<double> (inf),
                            std::optional<double> (0.0), std::optional<double> (-90.0) })
    {
        const auto grid = StepGrid::make (48000.0, bpm);
        ASSERT_TRUE (grid.has_value());
        EXPECT_DOUBLE_EQ (grid->samplesPerStep, 6000.0);
        EXPECT_DOUBLE_EQ (grid->samplesPerBar, 96000.0);
    }

    for (const auto rate : { 0.0, -44100.0, nan, inf })
        EXPECT_FALSE (StepGrid::make (rate, 120.0).has_value());
}

TEST (RoundHalfAwayLimited, RoundsAndLimits)
{
    EXPECT_EQ (pelk::roundHalfAwayLimited (2.5, 0, 10), 3);
    EXPECT_EQ (pelk::roundHalfAwayLimited (-2.5, -10, 10), -3);
    EXPECT_EQ (pelk::roundHalfAwayLimited (512.5, 0, 511), 511);
    EXPECT_EQ (pelk::roundHalfAwayLimited (-7.0, 0, 511), 0);
    EXPECT_EQ (pelk::roundHalfAwayLimited (std::numeric_limits<double>::quiet_NaN(), 0, 511), 0);
    EXPECT_EQ (pelk::roundHalfAwayLimited (1.0e300, 0, 511), 511);
}
