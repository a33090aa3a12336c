#pragma once

#include <cstdint>
#include <optional>

namespace pelk
{

/** Where the step of one block lies. */
struct StepTiming
{
    int sampleOffset = -1;     // sample of the step start within the block; -1 when no step starts
    int64_t stepNumber = 0;    // sixteenth steps since sample 0 of the host timeline
    int stepInBar = 0;         // stepNumber & 15, also for negative step numbers
};

/** The sixteenth-note grid of a tempo at a sample rate. */
struct StepGrid
{
    double samplesPerStep = 0.0;
    double samplesPerBar = 0.0;

    /** A tempo that is missing, not finite or not above 0 reads as 120 bpm.
        No grid exists for a sample rate that is not finite or not above 0. */
    static std::optional<StepGrid> make (double sampleRate, std::optional<double> bpm);
};

/** What one block holds of the step grid. */
struct BlockSteps
{
    StepTiming timing;          // sampleOffset -1 when no step starts in the block
    bool barStart = false;
    double referenceStep = 0.0;     // the step that event positions are measured from
    double referenceOffset = 0.0;   // its distance in samples from the block start (unrounded)

    /** Step position of an event at the given sample of the block. */
    double stepPositionOf (int eventSample, double samplesPerStep) const noexcept
    {
        return referenceStep + ((double) eventSample - referenceOffset) / samplesPerStep;
    }
};

/** Finds the step that starts in each block of a playing transport.

    At most one step starts per block: the first boundary in the block not started yet.
    A boundary on the block's end is pulled in to its last sample, so the next block does
    not start it again. A block that does not continue the previous one (play start, a
    host loop or a jump) and begins exactly on a boundary starts it at offset 0, unless the
    previous block pulled in the boundary it jumped from; without that, a play start on a
    bar line would lose its whole first bar.

    A step starts a bar when it is a bar's first step, or when the block skips a bar's
    first step (blocks longer than a step), so the bar count never falls behind.

    Audio thread; never allocates. */
class StepClock
{
public:
    /** Forget the previous block: the next block is treated as a play start. */
    void reset() noexcept;

    /** The block [timeInSamples, timeInSamples + numSamples) on the grid. A missing time,
        or time 0, is step 0 at sample 0 and a bar start. numSamples must be above 0. */
    BlockSteps locate (const StepGrid& grid, std::optional<int64_t> timeInSamples, int numSamples) noexcept;

private:
    std::optional<int64_t> previousBlockEnd;
    std::optional<int64_t> lastStarted;
};

/** Whether the bar counted barCounter since play start plays: one bar in every playEvery
    (1 or more), shifted by shift bars (0 or more). Nothing plays before the first bar start
    (barCounter -1). Pure. */
bool barPlays (int barCounter, int playEvery, int shift) noexcept;

/** JUCE's roundToInt for doubles, halves away from zero, with the result limited to lo..hi. */
int roundHalfAwayLimited (double value, int lo, int hi) noexcept;

} // namespace pelk
