/*
 * Does pitch arithmetic on 12-bit masks by rotating them and counting their bits. degreeOf and
 * noteOfDegree are the two directions between notes and scale degrees, and mapDegree chains them
 * to carry a note from one scale to another. fitToRange moves by octaves before toScale snaps,
 * since toScale alone would pull a far-off note to the scale note nearest the bound. mergeMove
 * packs a scale change into one integer, whose fields applyScaleMove unpacks.
 */
#include "Scales.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace scale
{

namespace
{
    constexpr int allBits = 0xFFF;

    bool contains (int absMask, int note) noexcept
    {
        return ((absMask >> pitchClass (note)) & 1) != 0;
    }

    // Rounds toward minus infinity, as octave and degree counting below the root needs.
    int floorDiv (int value, int divisor) noexcept
    {
        // C++ division truncates toward zero: -1 / 12 is 0 with remainder -1, which the correction
        // turns into -1. The divisor must be positive.
        const int quotient = value / divisor;
        return (value % divisor < 0) ? quotient - 1 : quotient;
    }

    struct Range
    {
        int lo;
        int hi;

        static Range between (int a, int b) noexcept { return { std::min (a, b), std::max (a, b) }; }
    };
}

int pitchClass (int note) noexcept
{
    const int pc = note % 12;
    return pc < 0 ? pc + 12 : pc;
}

int rotateLeft (int mask, int r) noexcept
{
    const auto bits = (unsigned) (mask & allBits);
    const int shift = pitchClass (r);
    // Bits pushed past bit 11 come back at the bottom: 0xAB5 (C major) rotated by 2 gives 0xAD6 (D
    // major).
    return (int) (((bits << shift) | (bits >> (12 - shift))) & allBits);
}

int rotateRight (int mask, int r) noexcept
{
    return rotateLeft (mask, 12 - pitchClass (r));
}

int find (int root, int absMask) noexcept
{
    const int relMask = rotateRight (absMask, root);

    // The first match wins where rows share a mask: 0x6CD gives "Dorian #4", not "Romanian Minor".
    for (size_t i = 0; i < known.size(); ++i)
        if (known[i].mask == relMask)
            return (int) i;

    return -1;
}

int snap (int note, int absMask) noexcept
{
    if ((absMask & allBits) == 0 || contains (absMask, note))
        return note;

    // Looking below before above at each distance settles ties downward: 61 in C major becomes 60,
    // not 62.
    for (int distance = 1; distance < 12; ++distance)
    {
        if (contains (absMask, note - distance))
            return note - distance;

        if (contains (absMask, note + distance))
            return note + distance;
    }

    return note;
}

int countNotes (int mask) noexcept
{
    return std::popcount ((unsigned) (mask & allBits));
}

int degreeOf (int note, int root, int absMask) noexcept
{
    const int relMask = rotateRight (absMask, root);
    const int notesPerOctave = countNotes (relMask);

    if (notesPerOctave == 0)
        return note;

    const int distance = note - root;
    const int octave = floorDiv (distance, 12);
    const int semitone = distance - 12 * octave;

    // Counts the scale notes below this semitone. In C major from root 0, note 64 is octave 5,
    // semitone 4, so 5 * 7 + 2 = 37; note -1 is octave -1, semitone 11, so -7 + 6 = -1.
    return octave * notesPerOctave + countNotes (relMask & ((1 << semitone) - 1));
}

int moveDegrees (int note, int steps, int absMask) noexcept
{
    if ((absMask & allBits) == 0 || steps == 0)
        return note;

    const int direction = steps > 0 ? 1 : -1;
    // Negated as unsigned, because negating the lowest int would overflow.
    const unsigned count = steps > 0 ? (unsigned) steps : 0u - (unsigned) steps;

    for (unsigned i = 0; i < count; ++i)
    {
        note += direction;

        while (! contains (absMask, note))
            note += direction;
    }

    return note;
}

int noteOfDegree (int degree, int mask) noexcept
{
    const int notesPerOctave = countNotes (mask);

    if (notesPerOctave == 0)
        return degree;

    // Degree 37 in C major splits into octave 5 and index 2, the third set bit, which is 4: 5 * 12
    // + 4 = 64.
    const int octave = floorDiv (degree, notesPerOctave);
    int index = degree - octave * notesPerOctave;

    for (int bit = 0; bit < 12; ++bit)
    {
        if (((mask >> bit) & 1) == 0)
            continue;

        if (index-- == 0)
            return 12 * octave + bit;
    }

    return 12 * octave;   // not reached: index < notesPerOctave
}

int fitToRange (int note, int minNote, int maxNote) noexcept
{
    const auto [lo, hi] = Range::between (minNote, maxNote);

    // 64 bits, so that octave arithmetic on a far-off note cannot overflow.
    std::int64_t result = note < 0 ? lo + (hi - lo) / 2 : note;

    // Adding 11 rounds up to the fewest whole octaves that suffice: 100 with a top of 72 drops by
    // 36 to 64.
    if (result > hi)
        result -= 12 * ((result - hi + 11) / 12);

    if (result < lo)
        result += 12 * ((lo - result + 11) / 12);

    // A range narrower than an octave: step down by its width until inside.
    if (result > hi)
    {
        // With a range of 60 to 64, note 67 falls to 55, rises back to 67, then steps down by 4 to
        // 63, giving up its pitch class. The minimum of 1 keeps the loop moving when both bounds
        // are equal.
        const int width = std::max (1, hi - lo);

        while (result > hi)
            result -= width;
    }

    return (int) std::clamp<std::int64_t> (result, 0, 127);
}

int toScale (int note, int absMask, int minNote, int maxNote) noexcept
{
    if (absMask == chromatic)
        return note;

    const auto [lo, hi] = Range::between (minNote, maxNote);
    int result = snap (note, absMask);

    if (result > hi)
    {
        // The bound itself is the fallback when the search finds no scale note, so the result can
        // be off the scale but stays in range.
        result = lo;

        for (int candidate = hi; candidate > lo; --candidate)
        {
            if (contains (absMask, candidate))
            {
                result = candidate;
                break;
            }
        }
    }
    else if (result < lo)
    {
        result = hi;

        for (int candidate = lo; candidate < hi; ++candidate)
        {
            if (contains (absMask, candidate))
            {
                result = candidate;
                break;
            }
        }
    }

    return std::clamp (result, 0, 127);
}

Change classifyChange (int oldRoot, int oldMask, int newRoot, int newMask) noexcept
{
    if (oldMask == chromatic || newMask == chromatic)
        return {};

    if (newRoot != oldRoot)
    {
        const int shift = pitchClass (newRoot - oldRoot);

        // A shift of 7 or more goes down instead, so C to G is -5. C major to A minor fails this
        // test, as the pitch set is unchanged, and ends as none below.
        if (rotateLeft (oldMask, shift) == newMask)
            return { Change::Kind::transpose, shift < 7 ? shift : shift - 12 };
    }

    if (newMask == oldMask || countNotes (newMask) != countNotes (oldMask))
        return {};

    return { Change::Kind::move, 0 };
}

int degreeShift (int oldMask, int newMask) noexcept
{
    const int n = countNotes (oldMask);

    if (n == 0 || countNotes (newMask) != n)
        return 0;

    const auto cost = [&] (int shift)
    {
        int sum = 0;
        for (int i = 0; i < n; ++i)
            sum += std::abs (noteOfDegree (i + shift, newMask) - noteOfDegree (i, oldMask));
        return sum;
    };

    int best = 0;
    int bestCost = cost (0);

    // Trying near shifts first and replacing only on a strictly lower cost gives the tie order.
    // From {0, 4, 7} to {4, 7, 11}, shift 0 costs 11 but shift -1 costs 1, so -1 wins.
    for (int distance = 1; distance < n; ++distance)
    {
        for (const int shift : { distance, -distance })
        {
            if (const int c = cost (shift); c < bestCost)
            {
                best = shift;
                bestCost = c;
            }
        }
    }

    return best;
}

int mapDegree (int note, int oldMask, int newMask, int shift) noexcept
{
    // Both sides count from 0, not from a root, so the same shift fits every octave. With those
    // two chords, 60 is degree 15, becomes 14, and lands on 59.
    return noteOfDegree (degreeOf (snap (note, oldMask), 0, oldMask) + shift, newMask);
}

std::int64_t mergeMove (std::int64_t pending, int oldRoot, int oldMask, int newRoot, int newMask) noexcept
{
    // Roots and masks are cut to their fields so that no bit spills into a neighbour's.
    const auto pack = [] (int root, int mask)
    {
        return (std::int64_t) (pitchClass (root) | ((mask & allBits) << 4));
    };

    // Moves from A to B and then B to C merge into A to C. The new mask ends at bit 31 of a 64-bit
    // value, so a packed move is never negative and cannot equal noPendingMove.
    const std::int64_t from = pending == noPendingMove ? pack (oldRoot, oldMask) : (pending & 0xFFFF);
    return (pack (newRoot, newMask) << 16) | from;
}

} // namespace scale
