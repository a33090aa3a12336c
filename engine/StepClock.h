#pragma once

#include <cstdint>
#include <optional>
#include <utility>

namespace pelk
{

/** Where one step lies. */
struct StepTiming
{
    int sampleOffset = -1;     // sample of the step start within the block; -1 when no step starts
    int64_t stepNumber = 0;    // sixteenth steps since the start of the host timeline
    int stepInBar = 0;         // 0..15; 0 on the host's bar lines
};

/** The sixteenth-note grid of a tempo at a sample rate. */
struct StepGrid
{
    double samplesPerStep = 0.0;

    /** A tempo that is missing, not finite or not above 0 reads as 120 bpm.
        No grid exists for a sample rate that is not finite or not above 0. */
    static std::optional<StepGrid> make (double sampleRate, std::optional<double> bpm);
};

/** What the host tells of a block's place on its timeline; any of it may be missing. */
struct HostTimeline
{
    std::optional<int64_t> timeInSamples;
    std::optional<double> ppqPosition;                 // quarter notes since the timeline's start
    std::optional<double> ppqPositionOfLastBarStart;
    std::optional<double> loopEndPpq;                  // only while the host plays a loop
};

/** The steps that start in one block, in order, and how the block meets the one before. */
struct BlockSteps
{
    /** More boundaries than this in one block only come from an absurd tempo; the rest are
        skipped, so a block's work stays bounded. */
    static constexpr int maxSteps = 128;

    int64_t firstStep = 0;
    int count = 0;
    int numSamples = 0;
    double samplesPerStep = 0.0;   // 0 without a grid: no step starts
    double originStep = 0.0;       // a point of the grid: this step position...
    double originSample = 0.0;     // ...lies this many samples after the block start
    int barPhase = 0;              // step number of a host bar line, mod 16

    bool jumped = false;           // the block does not continue the one before it

    bool hasGrid() const noexcept { return samplesPerStep > 0.0; }

    /** The step of the given index (0..count - 1): its number, its sample in the block (the
        nearest, limited to the block) and its place in the bar. */
    StepTiming timing (int index) const noexcept;

    /** Step position of an event at a sample of the block. It is measured from the last of
        the block's steps started before it (started of them so far), or from the first step
        of the block, or, in a block without a step, from the next boundary (unrounded). */
    double stepPositionOf (int eventSample, int started) const noexcept;

    /** Where the step position lies, in samples after the block start (unrounded). */
    double sampleOf (double stepPosition) const noexcept
    {
        return originSample + (stepPosition - originStep) * samplesPerStep;
    }

    double stepAt (double sample) const noexcept
    {
        return originStep + (sample - originSample) / samplesPerStep;
    }
};

/** Finds the steps that start in each block of a playing transport.

    Steps are counted from the host's musical position when it gives one (quarter notes
    since the start, four steps to the quarter), so that bar lines fall where the host has
    them; a host that gives only a time is counted from its time in samples at the current
    tempo.

    The grid runs on by samples at each block's tempo from an anchor, so that steps fall on
    samples however coarsely the host rounds its musical position; across a tempo change it
    runs on from where the old tempo had brought it. The host's position places the anchor at
    a play start and after a jump, and again whenever the position departs from the running
    grid by more than driftTolerance of a step (a tempo ramp inside the blocks, a period the
    host skipped). Where the time in samples, counted at the block's tempo from the
    timeline's start, agrees with the musical position within that tolerance (wherever the
    tempo never changed), the time places the anchor, exactly; elsewhere the musical
    position does, as exactly as the host rounds it.

    Every boundary in a block starts, in order, at its nearest sample; a boundary past the
    block's last sample (on its end, or less than a sample before) belongs to the next block.
    A block continues the one before when it begins where that one ended, from a quarter of a
    step before to half a step or two of the block before's lengths after (a skipped period),
    or where that one began (a host that holds its time, as in a pre-roll). Otherwise the
    timeline jumped (a loop, a relocation): a boundary left to the block before is not
    started, and one less than driftTolerance before the block's start starts at its first
    sample. While the host loops, the boundary at the loop's end is left to the loop's start.

    Audio thread; never allocates. */
class StepClock
{
public:
    /** How far, in steps, the host's position may depart from the running grid before the
        grid follows it: above the coarsest rounding hosts give (a tick of 1/960 quarter is
        1/240 step), well below anything a listener hears as a step out of place. */
    static constexpr double driftTolerance = 1.0 / 64.0;

    /** Forget the previous block: the next block is a play start, not a jump. */
    void reset() noexcept;

    /** The steps of a block of numSamples (above 0). Without a time and a musical position,
        every block is step 0 at sample 0, which begins a bar. */
    BlockSteps locate (const StepGrid& grid, const HostTimeline& timeline, int numSamples) noexcept;

private:
    struct Previous
    {
        bool musical = false;                  // the host gave a musical position
        std::optional<int64_t> time;           // the host's time at its start
        double hostStep = 0.0;                 // the host's musical position at its start, in steps
        int numSamples = 0;
    };

    /** The grid: step lies samples before the block's start, at samplesPerStep. Whole
        samples counted from the anchor keep a grid that the time placed exactly where the
        time puts it, however many blocks run on. */
    struct Anchor
    {
        double step = 0.0;
        int64_t samples = 0;
        double samplesPerStep = 0.0;

        double at() const noexcept { return step + (double) samples / samplesPerStep; }
    };

    /** Places the grid for a block; whether the block continues the one before. */
    bool placeGrid (const HostTimeline& timeline, bool musical, double samplesPerStep) noexcept;

    /** Where a play start or a jump puts the grid. */
    static Anchor anchorAt (const HostTimeline& timeline, bool musical, double samplesPerStep) noexcept;

    std::optional<Previous> previous;
    Anchor anchor;
    int64_t nextStep = 0;   // the first boundary not started yet
};

/** Whether the bar counted barCounter since play start plays: one bar in every playEvery
    (1 or more), shifted by shift bars (0 or more). Nothing plays before the first bar start
    (barCounter -1). Pure. */
bool barPlays (int barCounter, int playEvery, int shift) noexcept;

/** JUCE's roundToInt for doubles, halves away from zero, with the result limited to lo..hi. */
int roundHalfAwayLimited (double value, int lo, int hi) noexcept;

/** a + b, held at the limits of the type instead of overflowing. */
int64_t saturatingAdd (int64_t a, int64_t b) noexcept;

} // namespace pelk
