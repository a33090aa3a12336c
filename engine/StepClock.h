#pragma once

#include <cstdint>
#include <optional>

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
    bool leftBarStart = false;     // the block before began a bar on its last sample, and the jump left it unplayed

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
    since the start, four steps to the quarter), so that tempo changes keep the count running
    on and bar lines fall where the host has them. A host that gives only a time is counted
    from its time in samples at the current tempo; across a tempo change the count runs on
    from where the old tempo had brought it.

    Every boundary in a block starts, in order. A boundary on the block's end is pulled in to
    its last sample, so the next block does not start it again. A block continues the one
    before when it begins where that one ended, within a quarter of a step; otherwise the
    timeline jumped (a loop, a relocation), and a block that begins on a boundary (within a
    sample) starts it at its first sample. While the host loops, the boundary at the loop's
    end is left to the loop's start.

    Audio thread; never allocates. */
class StepClock
{
public:
    /** Forget the previous block: the next block is a play start, not a jump. */
    void reset() noexcept;

    /** The steps of a block of numSamples (above 0). Without a time and a musical position,
        every block is step 0 at sample 0, which begins a bar. */
    BlockSteps locate (const StepGrid& grid, const HostTimeline& timeline, int numSamples) noexcept;

private:
    struct Previous
    {
        bool musical = false;          // it was placed by the musical position
        double endTime = 0.0;          // its time in samples plus its length (time only)
        double endStep = 0.0;          // its end on the grid
        bool barStartOnLastSample = false;
    };

    bool continuesPrevious (const HostTimeline& timeline, double startStep, double samplesPerStep) const noexcept;
    void placeByTime (BlockSteps& steps, int64_t time, bool continues) noexcept;

    std::optional<Previous> previous;
    int64_t nextStep = 0;   // the first boundary not started yet

    // Without a musical position: the grid runs from this step at this time, at this tempo.
    double anchorStep = 0.0;
    double anchorTime = 0.0;
    double anchorSamplesPerStep = 0.0;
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
