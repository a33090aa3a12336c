/*
 * Harmonises a melody note in steps that feed each other: a root is picked from the probability
 * table, the chord is laid out as scale steps around the melody, and a rotation is chosen by
 * trial. chordTone turns a shape and a rotation into pitches, and chooseRotation builds each
 * candidate voicing through it, so the scoring follows the same pitch rule. The functions keep no
 * state between calls.
 */
#include "Harmony.h"

#include "Scales.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace harmony
{

int chooseRoot (int upper, int lower, int melodyDegree) noexcept
{
    const auto& row = chord[std::clamp (upper, 0, 7)][std::clamp (lower, 0, 7)];
    const int c0 = ((melodyDegree % 7) + 7) % 7;
    // Five degrees up is two down, the root whose third is the melody; c4 below is four down, the
    // root whose fifth it is. Melody degree 4 gives c0 = 4, c2 = 2 and c4 = 0.
    const int c2 = (c0 + 5) % 7;
    const int c4 = (c0 + 3) % 7;

    if (row[c4] > row[c2] && row[c4] > row[c0])
        return c4;

    // The comparisons are strict: c0 wins a tie for the highest value that it shares, and c2 wins
    // one against c4 alone.
    return row[c2] > row[c0] ? c2 : c0;
}

int chordScaleMask (int root, int absMask) noexcept
{
    if ((absMask & scale::chromatic) != scale::chromatic)
        return absMask;

    const int r = ((root % 12) + 12) % 12;
    // Rotates the major scale's 12-bit mask up by the root, wrapping the high bits round: root 2
    // gives 0xAD6, pitch classes 1, 2, 4, 6, 7, 9 and 11.
    return ((0xAB5 << r) | (0xAB5 >> (12 - r))) & 0xFFF;
}

int heptatonicDegree (int note, int root, int absMask) noexcept
{
    // Bit n of the mask stands for pitch class n; the double modulo keeps negative notes in 0..11.
    if (scale::countNotes (absMask) != 7 || ((absMask >> (((note % 12) + 12) % 12)) & 1) == 0)
        return -1;

    return ((scale::degreeOf (note, root, absMask) % 7) + 7) % 7;
}

ChordShape chordShape (int voices, int rel) noexcept
{
    ChordShape shape;
    voices = std::clamp (voices, 1, (int) shape.offsets.size());

    // Leaves one place for rel and skips it among the thirds, so no offset occurs twice. Four
    // voices with rel 4 collect 0, 2, 6, then 4, sorted to 0, 2, 4, 6 with melodyIndex 2.
    for (int third = 0; shape.count < voices - 1; third += 2)
        if (third != rel)
            shape.offsets[(size_t) shape.count++] = third;

    shape.offsets[(size_t) shape.count++] = rel;
    std::sort (shape.offsets.begin(), shape.offsets.begin() + shape.count);

    shape.melodyIndex = (int) (std::find (shape.offsets.begin(), shape.offsets.begin() + shape.count, rel)
                               - shape.offsets.begin());
    return shape;
}

int chordTone (const ChordShape& shape, int k, int melody, int rel, int rotation, int absMask) noexcept
{
    int tone = scale::moveDegrees (melody, shape.offsets[(size_t) k] - rel, absMask);

    if (k < rotation)
        tone += 12;

    // When the rotation would lift the melody too, the whole chord drops an octave to keep the
    // melody in place. With E 64 as the third of a C major triad, rotation 2 gives 60, 64 and 55.
    if (shape.melodyIndex < rotation)
        tone -= 12;

    return tone;
}

namespace
{
    struct Voicing
    {
        std::array<int, 10> tones {};
        int count = 0;
        int inRange = 0;   // tones other than the melody inside the range
    };

    Voicing voicingOf (const ChordShape& shape, int melody, int rel, int rotation, int absMask, int lo, int hi) noexcept
    {
        Voicing voicing;
        // The melody goes in first even when it lies outside lo..hi, so a voicing is never empty.
        voicing.tones[(size_t) voicing.count++] = melody;

        for (int k = 0; k < shape.count; ++k)
        {
            if (k == shape.melodyIndex)
                continue;

            const int tone = chordTone (shape, k, melody, rel, rotation, absMask);
            if (tone >= lo && tone <= hi)
            {
                voicing.tones[(size_t) voicing.count++] = tone;
                ++voicing.inRange;
            }
        }

        return voicing;
    }

    int nearest (int pitch, const int* pitches, int count) noexcept
    {
        int best = std::numeric_limits<int>::max();
        for (int i = 0; i < count; ++i)
            best = std::min (best, std::abs (pitch - pitches[i]));

        return best;
    }

    // Neither side may be empty, or nearest would return the largest int and the sum could
    // overflow.
    int movement (const Voicing& voicing, const int* held, int heldCount) noexcept
    {
        int cost = 0;

        for (int i = 0; i < voicing.count; ++i)
            cost += nearest (voicing.tones[(size_t) i], held, heldCount);

        // Counts the held notes too, so dropping one costs something: held 60 and 64 against 60
        // alone costs 4.
        for (int i = 0; i < heldCount; ++i)
            cost += nearest (held[i], voicing.tones.data(), voicing.count);

        return cost;
    }
}

int chooseRotation (const ChordShape& shape, int melody, int rel, int inversion, int absMask, int lo, int hi,
                    const int* held, int heldCount) noexcept
{
    const bool costed = held != nullptr && heldCount > 0;

    const auto score = [&] (int rotation)
    {
        const auto voicing = voicingOf (shape, melody, rel, rotation, absMask, lo, hi);
        return std::pair { voicing.inRange, costed ? movement (voicing, held, heldCount) : 0 };
    };

    int best = inversion;
    auto bestScore = score (inversion);

    const auto consider = [&] (int rotation)
    {
        if (rotation < 0 || rotation >= shape.count)
            return;

        const auto candidate = score (rotation);
        // More tones in range wins outright; movement only decides between equal counts. Without
        // held notes each cost is 0.
        if (candidate.first > bestScore.first || (candidate.first == bestScore.first && candidate.second < bestScore.second))
        {
            best = rotation;
            bestScore = candidate;
        }
    };

    // Tries rotations outward from inversion, upward first. As only a strict improvement replaces
    // the best, remaining ties go to the one tried first.
    for (int k = 1; k < shape.count; ++k)
    {
        consider (inversion + k);
        consider (inversion - k);
    }

    return best;
}

} // namespace harmony
