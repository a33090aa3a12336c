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

    // How far, in steps, a block may begin from where the one before ended and still
    // continue it: hosts that ramp the tempo inside a block land a little off the
    // prediction; a real jump is a loop or a relocation, a step or more.
    constexpr double continuityTolerance = 0.25;

    // Rounding in the host's and our own arithmetic must not move a boundary off the
    // block's end, in samples.
    constexpr double endTolerance = 1.0e-3;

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

bool StepClock::continuesPrevious (const HostTimeline& timeline, double startStep, double samplesPerStep) const noexcept
{
    if (! previous.has_value())
        return false;

    if (usable (timeline.ppqPosition))
        return previous->musical && std::abs (startStep - previous->endStep) <= continuityTolerance;

    return ! previous->musical
        && std::abs ((double) *timeline.timeInSamples - previous->endTime) <= continuityTolerance * samplesPerStep;
}

// The Part's grid on time in samples, t / samplesPerStep, until the tempo changes; from
// there the steps run on at the new tempo from where the old one had brought them.
void StepClock::placeByTime (BlockSteps& steps, int64_t time, bool continues) noexcept
{
    const double samplesPerStep = steps.samplesPerStep;

    if (! continues)
    {
        anchorStep = 0.0;
        anchorTime = 0.0;
        anchorSamplesPerStep = samplesPerStep;
    }
    else if (samplesPerStep != anchorSamplesPerStep)
    {
        anchorStep += ((double) time - anchorTime) / anchorSamplesPerStep;
        anchorTime = (double) time;
        anchorSamplesPerStep = samplesPerStep;
    }

    steps.originStep = anchorStep;
    steps.originSample = anchorTime - (double) time;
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
    const double musicalStart = musical ? *timeline.ppqPosition * 4.0 : 0.0;
    const bool continues = continuesPrevious (timeline, musicalStart, samplesPerStep);

    if (musical)
        steps.originStep = musicalStart;
    else
        placeByTime (steps, *timeline.timeInSamples, continues);

    if (musical && usable (timeline.ppqPositionOfLastBarStart))
        steps.barPhase = (int) (roundToStep (*timeline.ppqPositionOfLastBarStart * 4.0) & 15);

    steps.jumped = previous.has_value() && ! continues;
    steps.leftBarStart = steps.jumped && previous->barStartOnLastSample;

    const double startStep = steps.stepAt (0.0);
    const double endStep = steps.stepAt ((double) numSamples);
    const double oneSample = 1.0 / samplesPerStep;

    previous = Previous { musical, (double) timeline.timeInSamples.value_or (0) + numSamples, endStep, false };

    if (! std::isfinite (startStep) || ! std::isfinite (endStep)
        || std::abs (startStep) > maxStepMagnitude || std::abs (endStep) > maxStepMagnitude)
    {
        previous.reset();
        return steps;
    }

    // After a jump or at play start, a boundary on the block's first sample (or less than a
    // sample before it) is this block's.
    const int64_t first = continues ? nextStep : (int64_t) std::ceil (startStep - oneSample);
    auto last = (int64_t) std::floor (endStep + endTolerance * oneSample);

    if (usable (timeline.loopEndPpq))
    {
        const double loopEnd = *timeline.loopEndPpq * 4.0;
        if (std::abs (endStep - loopEnd) <= oneSample)
            last = std::min (last, (int64_t) std::ceil (loopEnd - oneSample) - 1);
    }

    steps.firstStep = first;
    steps.count = (int) std::clamp<int64_t> (last - first + 1, 0, BlockSteps::maxSteps);
    nextStep = std::max (first, last + 1);

    if (steps.count > 0)
    {
        const auto lastStep = steps.timing (steps.count - 1);
        previous->barStartOnLastSample = lastStep.sampleOffset == numSamples - 1 && lastStep.stepInBar == 0;
    }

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
