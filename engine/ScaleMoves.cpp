/*
 * Each move works in the same order: compute the raw new anchor, fit it into range and scale, then
 * carry the difference the fitting made into degreeOffset and the repeat history. MelodyState is
 * passed by value but holds references, so these writes reach the caller. The remembered bars get
 * the unfitted move, and recentre leaves them alone. tonicSteps only reads the history and yields
 * a step count of the kind recentre takes.
 */
#include "ScaleMoves.h"

#include "ScaleDetector.h"
#include "Scales.h"

#include <algorithm>
#include <cstdlib>

namespace pelk
{

int PitchFit::fit (int note) const noexcept
{
    // The octave shift keeps the pitch class, but snapping afterwards can step over a bound, so
    // toScale needs the range as well.
    return scale::toScale (scale::fitToRange (note, minNote, maxNote), mask, minNote, maxNote);
}

int PitchFit::degreeOf (int note) const noexcept
{
    return mask == scale::chromatic ? note : scale::degreeOf (note, root, mask);
}

void applyScaleMove (int64_t move, const PitchFit& fit, MelodyState melody, BarMemory& memory) noexcept
{
    const int oldRoot = (int) (move & 0xF);
    const int oldMask = (int) ((move >> 4) & 0xFFF);
    const int newRoot = (int) ((move >> 16) & 0xF);
    const int newMask = (int) ((move >> 20) & 0xFFF);

    // Degrees can be paired one to one only between masks of equal size.
    if (newMask == oldMask || scale::countNotes (newMask) != scale::countNotes (oldMask))
        return;

    const int shift = scale::degreeShift (oldMask, newMask);
    const auto map = [=] (int pitch) { return scale::mapDegree (pitch, oldMask, newMask, shift); };

    const int from = scale::snap (melody.anchorNote, oldMask);
    const int raw = map (from);
    melody.anchorNote = fit.fit (raw);
    const int fix = melody.anchorNote - raw;

    // The fitting is included: an anchor dropped by an octave in a seven-note scale adds -7 to the
    // offset.
    melody.degreeOffset += scale::degreeOf (melody.anchorNote, newRoot, newMask) - scale::degreeOf (from, oldRoot, oldMask);

    // The repeats stay beside the anchor, fitting included; the remembered bars are fitted
    // when they play.
    for (auto& entry : melody.repeatHistory)
        if (entry.pitch >= 0)
            entry.pitch = map (entry.pitch) + fix;

    memory.remapPitches (map);
}

void applyTranspose (int semitones, const PitchFit& fit, MelodyState melody, BarMemory& memory) noexcept
{
    const int before = melody.anchorNote;
    const int raw = before + semitones;
    melody.anchorNote = fit.fit (raw);

    // The transposition keeps every degree; only the fitting moves one.
    melody.degreeOffset += fit.degreeOf (melody.anchorNote) - fit.degreeOf (raw);

    // In C major with a range of 48 to 72, an anchor of 71 raised by 3 gives raw 74, fitted to 62:
    // the offset loses 7 and the repeats move by -9, while the remembered bars move by +3.
    const int moved = melody.anchorNote - before;
    for (auto& entry : melody.repeatHistory)
        if (entry.pitch >= 0)
            entry.pitch += moved;

    memory.remapPitches ([semitones] (int pitch) { return pitch + semitones; });
}

int tonicSteps (const RepeatHistory& history, int64_t stepNumber, const PitchFit& fit) noexcept
{
    std::array<double, 12> weights {};
    int count = 0;

    for (const auto& entry : history)
    {
        if (entry.pitch < 0 || entry.step < stepNumber - 32 || entry.step > stepNumber - 1)
            continue;

        const int length = (entry.value >> 8) & 0xF;
        // Half a point for each step after the first, at most 3.5 from length 8 on; without its
        // own case, length 0 would subtract 0.5.
        const double held = length == 0 ? 0.0 : 0.5 * (std::min (length, 8) - 1);
        weights[(size_t) scale::pitchClass (scale::snap (entry.pitch, fit.mask))] += scale::metricalStrength[(size_t) (entry.step & 15)] + held;
        ++count;
    }

    if (count < 4)
        return 0;

    const int root = scale::pitchClass (fit.root);
    const int top = (int) (std::max_element (weights.begin(), weights.end()) - weights.begin());

    if (top == root || 1.25 * weights[(size_t) root] > weights[(size_t) top])
        return 0;

    // The shorter way round, upward on a tritone.
    int distance = scale::pitchClass (root - top);
    if (distance > 6)
        distance -= 12;

    const int direction = distance > 0 ? 1 : -1;
    int steps = 0;

    // The last k lands on the root, so the root's bit must be set to be counted. In C major with G
    // on top, distance is 5 and A, B and C give 3 steps up.
    for (int k = 1; k <= std::abs (distance); ++k)
        if (((fit.mask >> scale::pitchClass (top + k * direction)) & 1) != 0)
            steps += direction;

    return steps;
}

void recentre (int steps, const PitchFit& fit, MelodyState melody) noexcept
{
    // Snapping comes first because moveDegrees from an off-scale note would spend its first step
    // just reaching the scale.
    const int raw = scale::moveDegrees (scale::snap (melody.anchorNote, fit.mask), steps, fit.mask);
    melody.anchorNote = fit.fit (raw);
    const int fix = melody.anchorNote - raw;

    melody.degreeOffset += fit.degreeOf (melody.anchorNote) + steps - fit.degreeOf (raw);

    for (auto& entry : melody.repeatHistory)
        if (entry.pitch >= 0)
            entry.pitch = scale::moveDegrees (scale::snap (entry.pitch, fit.mask), steps, fit.mask) + fix;
}

} // namespace pelk
