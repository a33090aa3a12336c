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
    previousBlockEndedOnBoundary = false;
}

BlockSteps StepClock::locate (const StepGrid& grid, std::optional<int64_t> timeInSamples, int numSamples) noexcept
{
    BlockSteps result;

    if (! timeInSamples.has_value() || *timeInSamples == 0)
    {
        result.timing = { 0, 0, 0 };
        result.barStart = true;
        previousBlockEnd = numSamples;
        previousBlockEndedOnBoundary = false;
        return result;
    }

    const auto t = (double) *timeInSamples;
    const auto n = (double) numSamples;
    const double startStep = t / grid.samplesPerStep;
    const double endStep = (t + n) / grid.samplesPerStep;
    const double startBar = t / grid.samplesPerBar;

    const bool continuesPrevious = previousBlockEnd.has_value() && *previousBlockEnd == *timeInSamples;
    const bool boundaryAlreadyStarted = continuesPrevious || previousBlockEndedOnBoundary;
    previousBlockEnd = *timeInSamples + numSamples;
    previousBlockEndedOnBoundary = isBoundary (endStep);

    result.timing.sampleOffset = -1;

    if (! std::isfinite (endStep) || std::abs (endStep) > maxStepMagnitude)
        return result;

    if (isBoundary (startStep) && ! boundaryAlreadyStarted)
    {
        result.timing.stepNumber = (int64_t) startStep;
        result.timing.sampleOffset = 0;
        result.timing.stepInBar = (int) (result.timing.stepNumber & 15);
        result.barStart = isBoundary (startBar);
    }
    else if (std::floor (endStep) > std::floor (startStep))
    {
        const double nextStep = std::ceil (startStep);
        result.timing.stepNumber = (int64_t) nextStep;
        result.timing.sampleOffset = roundHalfAwayLimited ((nextStep - startStep) * grid.samplesPerStep, 0, numSamples - 1);
        result.timing.stepInBar = (int) (result.timing.stepNumber & 15);

        result.barStart = std::floor ((t + n) / grid.samplesPerBar) > std::floor (startBar);
    }

    if (result.timing.sampleOffset >= 0)
    {
        result.referenceStep = (double) result.timing.stepNumber;
        result.referenceOffset = result.timing.sampleOffset;
    }
    else
    {
        result.referenceStep = std::floor (startStep) + 1.0;
        result.referenceOffset = (result.referenceStep - startStep) * grid.samplesPerStep;
    }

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
