#include "StepClock.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pelk
{

namespace
{
    // Step numbers beyond this cannot come from a real timeline; refusing them keeps every
    // conversion to an integer defined.
    constexpr double maxStepMagnitude = 4.0e15;

    // How far, in steps, a block may begin before where the one before ended and still
    // continue it: hosts that ramp the tempo inside a block land a little off the grid.
    constexpr double backwardTolerance = 0.25;

    // And after it: a host that skips a period under load goes on a period later; a
    // relocation or a loop moves by a step or more.
    constexpr double forwardTolerance = 0.5;
    constexpr int skippedPeriods = 2;

    // Rounding in the host's and our own arithmetic must not move a boundary on the block's
    // last sample past it, in samples.
    constexpr double endTolerance = 1.0e-6;

    bool usable (const std::optional<double>& value) noexcept
    {
        return value.has_value() && std::isfinite (*value) && std::abs (*value) * 4.0 < maxStepMagnitude;
    }

    int64_t roundToStep (double value) noexcept
    {
        return (int64_t) std::llround (value);
    }
}

std::optional<StepGrid> StepGrid::make (double sampleRate, std::optional<double> bpm)
{
    if (! std::isfinite (sampleRate) || sampleRate <= 0.0)
        return std::nullopt;

    const double tempo = (bpm.has_value() && std::isfinite (*bpm) && *bpm > 0.0) ? *bpm : 120.0;
    const double samplesPerStep = sampleRate / (tempo / 60.0) * 0.25;

    if (! std::isfinite (samplesPerStep) || samplesPerStep <= 0.0)
        return std::nullopt;

    return StepGrid { samplesPerStep };
}

StepTiming BlockSteps::timing (int index) const noexcept
{
    const int64_t step = firstStep + index;
    return { roundHalfAwayLimited (sampleOf ((double) step), 0, numSamples - 1), step, (int) ((step - barPhase) & 15) };
}

double BlockSteps::stepPositionOf (int eventSample, int started) const noexcept
{
    if (count == 0)
    {
        const double next = std::floor (stepAt (0.0)) + 1.0;
        return next + ((double) eventSample - sampleOf (next)) / samplesPerStep;
    }

    const auto reference = timing (std::clamp (started - 1, 0, count - 1));
    return (double) reference.stepNumber + ((double) (eventSample - reference.sampleOffset)) / samplesPerStep;
}

void StepClock::reset() noexcept
{
    previous.reset();
}

StepClock::Anchor StepClock::anchorAt (const HostTimeline& timeline, bool musical, double samplesPerStep) noexcept
{
    const auto time = timeline.timeInSamples;

    // The time counted from the timeline's start places the grid exactly when it agrees with
    // the host's rounded musical position, as it does wherever the tempo never changed.
    if (! musical
        || (time.has_value() && std::abs ((double) *time / samplesPerStep - *timeline.ppqPosition * 4.0) <= StepClock::driftTolerance))
        return { 0.0, *time, samplesPerStep };

    return { *timeline.ppqPosition * 4.0, 0, samplesPerStep };
}

bool StepClock::placeGrid (const HostTimeline& timeline, bool musical, double samplesPerStep) noexcept
{
    const auto time = timeline.timeInSamples;
    const double hostStep = musical ? *timeline.ppqPosition * 4.0 : 0.0;

    const auto jump = [&]
    {
        anchor = anchorAt (timeline, musical, samplesPerStep);
        return false;
    };

    if (! previous.has_value() || previous->musical != musical)
        return jump();

    const bool held = previous->time == time && (! musical || previous->hostStep == hostStep);
    const double forward = std::max (forwardTolerance, skippedPeriods * previous->numSamples / samplesPerStep);

    if (! held)
    {
        // Time only, the host's time says how far it moved; with a musical position, the
        // grid runs on by the block before and the position is checked against it.
        const double moved = musical ? (double) previous->numSamples : (double) *time - (double) *previous->time;
        const double departure = musical ? hostStep - (anchor.step + ((double) anchor.samples + moved) / anchor.samplesPerStep)
                                         : (moved - previous->numSamples) / samplesPerStep;

        if (! (departure >= -backwardTolerance && departure <= forward))
            return jump();

        anchor.samples = saturatingAdd (anchor.samples, musical ? previous->numSamples : *time - *previous->time);
    }

    if (samplesPerStep != anchor.samplesPerStep)
        anchor = { anchor.at(), 0, samplesPerStep };

    if (musical && std::abs (hostStep - anchor.at()) > driftTolerance)
        anchor = anchorAt (timeline, musical, samplesPerStep);

    return true;
}

BlockSteps StepClock::locate (const StepGrid& grid, const HostTimeline& timeline, int numSamples) noexcept
{
    BlockSteps steps;
    steps.numSamples = numSamples;
    steps.samplesPerStep = grid.samplesPerStep;

    const bool musical = usable (timeline.ppqPosition);

    if (! musical && ! timeline.timeInSamples.has_value())
    {
        previous.reset();
        steps.count = 1;
        return steps;
    }

    const double samplesPerStep = grid.samplesPerStep;
    const bool continues = placeGrid (timeline, musical, samplesPerStep);
    const double startStep = anchor.at();
    steps.originStep = startStep;

    if (musical && usable (timeline.ppqPositionOfLastBarStart))
        steps.barPhase = (int) (roundToStep (*timeline.ppqPositionOfLastBarStart * 4.0) & 15);

    steps.jumped = previous.has_value() && ! continues;

    const double endStep = steps.stepAt ((double) numSamples);
    const double oneSample = 1.0 / samplesPerStep;

    previous = Previous { musical, timeline.timeInSamples, musical ? *timeline.ppqPosition * 4.0 : 0.0, numSamples };

    if (! std::isfinite (startStep) || ! std::isfinite (endStep)
        || std::abs (startStep) > maxStepMagnitude || std::abs (endStep) > maxStepMagnitude)
    {
        previous.reset();
        return steps;
    }

    // A boundary starts at its nearest sample; one past the block's last sample (on the
    // block's end, or less than a sample before it) is the next block's, which starts it at
    // its first sample, or not at all when it jumps: a host ends a loop's pass within a sample
    // of the loop's end. After a jump or at play start, a boundary a little before the first
    // sample (the host's rounding) is this block's.
    const int64_t first = continues ? nextStep : (int64_t) std::ceil (startStep - std::max (driftTolerance, 0.5 * oneSample));
    auto last = (int64_t) std::floor (steps.stepAt ((double) numSamples - 1.0 + endTolerance));

    if (usable (timeline.loopEndPpq))
    {
        const double loopEnd = *timeline.loopEndPpq * 4.0;
        if (std::abs (endStep - loopEnd) <= oneSample)
            last = std::min (last, (int64_t) std::ceil (loopEnd - oneSample) - 1);
    }

    steps.firstStep = first;
    steps.count = (int) std::clamp<int64_t> (last - first + 1, 0, BlockSteps::maxSteps);
    nextStep = std::max (first, last + 1);

    return steps;
}

bool barPlays (int barCounter, int playEvery, int shift) noexcept
{
    if (barCounter < 0)
        return false;

    playEvery = std::max (1, playEvery);
    return barCounter % playEvery == std::max (0, shift) % playEvery;
}

int roundHalfAwayLimited (double value, int lo, int hi) noexcept
{
    if (! (value >= (double) lo))
        return lo;
    if (value >= (double) hi)
        return hi;
    return (int) std::round (value);
}

int64_t saturatingAdd (int64_t a, int64_t b) noexcept
{
    int64_t sum = 0;
    if (! __builtin_add_overflow (a, b, &sum))
        return sum;

    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

} // namespace pelk
