/*
 * Keeps a transport position moving through blocks for which the host sends none. follow() stores
 * a given position and restarts a sample count, passes both to runOn(), then adds this block's
 * length for the next call. runOn() moves a copy: the clock times first, then the musical fields,
 * which need a tempo as well. Each call starts from the stored position, so rounding errors do not
 * pile up.
 */
#include "RunningPosition.h"

#include <cmath>
#include <limits>
#include <optional>

namespace pelk
{

namespace
{
    juce::int64 saturatingAdd (juce::int64 a, juce::int64 b) noexcept
    {
        juce::int64 sum = 0;
        if (! __builtin_add_overflow (a, b, &sum))
            return sum;

        // Numbers of opposite sign cannot overflow, so the sign of b alone tells at which end the
        // sum left the range.
        return b > 0 ? std::numeric_limits<juce::int64>::max() : std::numeric_limits<juce::int64>::min();
    }

    double quartersPerBar (const juce::Optional<juce::AudioPlayHead::TimeSignature>& signature) noexcept
    {
        const auto value = signature.orFallback (juce::AudioPlayHead::TimeSignature {});

        if (value.numerator <= 0 || value.denominator <= 0)
            return 0.0;

        // 6/8 gives 4 * 6 / 8 = 3 quarters. The 0.0 above makes the caller drop the bar fields
        // instead of dividing by zero.
        return 4.0 * value.numerator / value.denominator;
    }

    // Quarter notes, bar start and bar count moved on by quarters; what cannot follow is dropped.
    void runMusicalPositionOn (juce::AudioPlayHead::PositionInfo& position, std::optional<double> quarters) noexcept
    {
        const auto ppq = position.getPpqPosition();

        if (! quarters.has_value() || ! ppq.hasValue())
        {
            position.setPpqPosition ({});
            position.setPpqPositionOfLastBarStart ({});
            position.setBarCount ({});
            return;
        }

        const double now = *ppq + *quarters;
        position.setPpqPosition (now);

        const auto barStart = position.getPpqPositionOfLastBarStart();
        const double barLength = quartersPerBar (position.getTimeSignature());

        if (! barStart.hasValue() || barLength <= 0.0)
        {
            position.setPpqPositionOfLastBarStart ({});
            position.setBarCount ({});
            return;
        }

        // With a bar start at 4, bars of 4 quarters and now at 9.5, floor (5.5 / 4) is 1: the bar
        // start moves to 8 and the count goes up by 1.
        const double barsPassed = std::floor ((now - *barStart) / barLength);
        if (barsPassed <= 0.0)
            return;

        position.setPpqPositionOfLastBarStart (*barStart + barsPassed * barLength);

        if (const auto bars = position.getBarCount())
            position.setBarCount (saturatingAdd (*bars, (juce::int64) barsPassed));
    }
}

juce::AudioPlayHead::PositionInfo runOn (const juce::AudioPlayHead::PositionInfo& position, juce::int64 samples,
                                         double sampleRate) noexcept
{
    if (samples == 0 || ! position.getIsPlaying())
        return position;

    auto moved = position;
    // The host's clock time belongs to the block it came with and is not run on.
    moved.setHostTimeNs ({});

    if (const auto time = position.getTimeInSamples())
        moved.setTimeInSamples (saturatingAdd (*time, samples));

    const bool rateKnown = std::isfinite (sampleRate) && sampleRate > 0.0;
    const double seconds = rateKnown ? (double) samples / sampleRate : 0.0;

    if (const auto time = position.getTimeInSeconds())
        moved.setTimeInSeconds (rateKnown ? juce::Optional<double> (*time + seconds) : juce::Optional<double>());

    const auto bpm = position.getBpm();
    const bool tempoKnown = bpm.hasValue() && std::isfinite (*bpm) && *bpm > 0.0;

    // 24000 samples at 48000 Hz are 0.5 s; at 120 bpm that is 0.5 * 120 / 60 = 1 quarter.
    runMusicalPositionOn (moved, rateKnown && tempoKnown ? std::optional<double> (seconds * *bpm / 60.0)
                                                         : std::nullopt);
    return moved;
}

juce::Optional<RunningPosition::PositionInfo> RunningPosition::follow (const juce::Optional<PositionInfo>& given,
                                                                       int numSamples, double sampleRate) noexcept
{
    if (given.hasValue())
    {
        last = given;
        samplesSinceLast = 0;
    }

    juce::Optional<PositionInfo> position;
    if (last.hasValue())
        position = runOn (*last, samplesSinceLast, sampleRate);

    // Added after the run-on, because position is meant for the start of this block.
    samplesSinceLast = saturatingAdd (samplesSinceLast, juce::jmax (0, numSamples));
    return position;
}

void RunningPosition::reset() noexcept
{
    last = juce::nullopt;
    samplesSinceLast = 0;
}

} // namespace pelk
