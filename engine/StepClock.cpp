#include "StepClock.h"

#include <algorithm>
#include <cmath>

namespace pelk
{

namespace
{
    // Step numbers beyond this cannot come from a real timeline; refusing them keeps every
    // conversion to an integer defined.
    constexpr double maxStepMagnitude = 4.0e15;

    bool isBoundary (double stepPosition) noexcept
    {
        return std::floor (stepPosition) == stepPosition;
    }
}

std::optional<StepGrid> StepGrid::make (double sampleRate, std::optional<double> bpm)
{
    if (! std::isfinite (sampleRate) || sampleRate <= 0.0)
        return std::nullopt;

    const double tempo = (bpm.has_value() && std::isfinite (*bpm) && *bpm > 0.0) ? *bpm : 120.0;
    const double samplesPerBeat = sampleRate / (tempo / 60.0);

    if (! std::isfinite (samplesPerBeat) || samplesPerBeat <= 0.0)
        return std::nullopt;

    return StepGrid { samplesPerBeat * 0.25, samplesPerBeat * 4.0 };
}

int roundHalfAwayLimited (double value, int lo, int hi) noexcept
{
    if (! (value >= (double) lo))
        return lo;
    if (value >= (double) hi)
        return hi;
    return (int) std::round (value);
}

void StepClock::reset() noexcept
{
    previousBlockEnd.reset();
    lastStarted.reset();
}

BlockSteps StepClock::locate (const StepGrid& grid, std::optional<int64_t> timeInSamples, int numSamples) noexcept
{
    BlockSteps result;

    if (! timeInSamples.has_value() || *timeInSamples == 0)
    {
        result.timing = { 0, 0, 0 };
        result.barStart = true;
        previousBlockEnd = numSamples;
        lastStarted = 0;
        return result;
    }

    const auto t = (double) *timeInSamples;
    const auto n = (double) numSamples;
    const double startStep = t / grid.samplesPerStep;
    const double endStep = (t + n) / grid.samplesPerStep;

    // After a jump, what the previous block started says nothing about this one, unless it
    // pulled the boundary at its own end: that step stands for the boundary jumped to.
    const bool continuesPrevious = previousBlockEnd.has_value() && *previousBlockEnd == *timeInSamples;
    const bool previousPulledItsEnd = lastStarted.has_value() && previousBlockEnd.has_value()
                                      && (double) *lastStarted * grid.samplesPerStep == (double) *previousBlockEnd;
    previousBlockEnd = *timeInSamples + numSamples;

    result.timing.sampleOffset = -1;
    result.referenceStep = std::floor (startStep) + 1.0;
    result.referenceOffset = (result.referenceStep - startStep) * grid.samplesPerStep;

    if (! std::isfinite (endStep) || std::abs (endStep) > maxStepMagnitude)
        return result;

    // The first boundary in [t, t + n] not started yet; one on the block's end is pulled in
    // to its last sample.
    double step = std::ceil (startStep);
    const bool startAlreadyStarted = continuesPrevious ? (lastStarted.has_value() && (double) *lastStarted >= step)
                                                       : (previousPulledItsEnd && isBoundary (startStep));
    if (startAlreadyStarted && step == startStep)
        step += 1.0;

    if (step > endStep)
        return result;

    result.timing.stepNumber = (int64_t) step;
    result.timing.sampleOffset = roundHalfAwayLimited ((step - startStep) * grid.samplesPerStep, 0, numSamples - 1);
    result.timing.stepInBar = (int) (result.timing.stepNumber & 15);
    lastStarted = result.timing.stepNumber;

    // A bar whose first step this block skips (only one step starts per block) still counts.
    const double nextBar = std::floor (step / 16.0) * 16.0 + 16.0;
    result.barStart = result.timing.stepInBar == 0 || nextBar < endStep;

    result.referenceStep = step;
    result.referenceOffset = result.timing.sampleOffset;
    return result;
}

bool barPlays (int barCounter, int playEvery, int shift) noexcept
{
    if (barCounter < 0)
        return false;

    playEvery = std::max (1, playEvery);
    return barCounter % playEvery == std::max (0, shift) % playEvery;
}

} // namespace pelk
