#include "Harmony.h"

#include "Scales.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace harmony
{

// Rows u = 0 and 2 with l = 0, 4 or 7, and row (7, 0) and (7, 7), come from the product's
// own harmony data. The others follow common-practice root frequencies (I .32, ii .09,
// iii .05, IV .18, V .22, vi .10, vii .04), times 3 for each voice the root's triad holds
// and 1/4 for each voice it does not (a missing voice counts 1), normalised and rounded.
const float chord[8][8][7] = {
    {
        { 0.8671f, 0.0155f, 0.0145f, 0.0736f, 0.0104f, 0.0154f, 0.0035f },
        { 0.3354f, 0.0943f, 0.0044f, 0.1886f, 0.2306f, 0.1048f, 0.0419f },
        { 0.7246f, 0.0014f, 0.0094f, 0.0340f, 0.0035f, 0.2265f, 0.0006f },
        { 0.1171f, 0.0329f, 0.0015f, 0.7906f, 0.0067f, 0.0366f, 0.0146f },
        { 0.8725f, 0.0017f, 0.0114f, 0.0409f, 0.0500f, 0.0227f, 0.0008f },
        { 0.0843f, 0.0237f, 0.0011f, 0.5691f, 0.0048f, 0.3161f, 0.0009f },
        { 0.3487f, 0.0082f, 0.0545f, 0.1962f, 0.2398f, 0.1090f, 0.0436f },
        { 0.5193f, 0.0631f, 0.0287f, 0.2086f, 0.0567f, 0.0987f, 0.0248f }
    },
    {
        { 0.3354f, 0.0943f, 0.0044f, 0.1886f, 0.2306f, 0.1048f, 0.0419f },
        { 0.0063f, 0.2539f, 0.0010f, 0.0035f, 0.6205f, 0.0020f, 0.1128f },
        { 0.3831f, 0.1078f, 0.0599f, 0.0180f, 0.2635f, 0.1198f, 0.0479f },
        { 0.0133f, 0.5403f, 0.0021f, 0.0900f, 0.1100f, 0.0042f, 0.2401f },
        { 0.1012f, 0.0285f, 0.0158f, 0.0047f, 0.8346f, 0.0026f, 0.0126f },
        { 0.0162f, 0.6542f, 0.0025f, 0.1090f, 0.1333f, 0.0606f, 0.0242f },
        { 0.0081f, 0.0272f, 0.0151f, 0.0045f, 0.7976f, 0.0025f, 0.1450f },
        { 0.0660f, 0.2227f, 0.0103f, 0.0371f, 0.5443f, 0.0206f, 0.0990f }
    },
    {
        { 0.7246f, 0.0014f, 0.0094f, 0.0340f, 0.0035f, 0.2265f, 0.0006f },
        { 0.3831f, 0.1078f, 0.0599f, 0.0180f, 0.2635f, 0.1198f, 0.0479f },
        { 0.6756f, 0.0013f, 0.1056f, 0.0026f, 0.0032f, 0.2111f, 0.0006f },
        { 0.4008f, 0.1127f, 0.0626f, 0.2255f, 0.0230f, 0.1253f, 0.0501f },
        { 0.4498f, 0.0310f, 0.0815f, 0.0318f, 0.3611f, 0.0197f, 0.0250f },
        { 0.1719f, 0.0483f, 0.0269f, 0.0967f, 0.0098f, 0.6446f, 0.0018f },
        { 0.2457f, 0.0058f, 0.4606f, 0.0115f, 0.1689f, 0.0768f, 0.0307f },
        { 0.5399f, 0.0712f, 0.0897f, 0.0967f, 0.0688f, 0.1092f, 0.0245f }
    },
    {
        { 0.1171f, 0.0329f, 0.0015f, 0.7906f, 0.0067f, 0.0366f, 0.0146f },
        { 0.0133f, 0.5403f, 0.0021f, 0.0900f, 0.1100f, 0.0042f, 0.2401f },
        { 0.4008f, 0.1127f, 0.0626f, 0.2255f, 0.0230f, 0.1253f, 0.0501f },
        { 0.0071f, 0.2859f, 0.0011f, 0.5717f, 0.0049f, 0.0022f, 0.1271f },
        { 0.3523f, 0.0991f, 0.0550f, 0.1982f, 0.2422f, 0.0092f, 0.0440f },
        { 0.0078f, 0.3149f, 0.0012f, 0.6299f, 0.0053f, 0.0292f, 0.0117f },
        { 0.0253f, 0.0853f, 0.0474f, 0.1706f, 0.2085f, 0.0079f, 0.4550f },
        { 0.0726f, 0.2449f, 0.0113f, 0.4898f, 0.0499f, 0.0227f, 0.1088f }
    },
    {
        { 0.8725f, 0.0017f, 0.0114f, 0.0409f, 0.0500f, 0.0227f, 0.0008f },
        { 0.1012f, 0.0285f, 0.0158f, 0.0047f, 0.8346f, 0.0026f, 0.0126f },
        { 0.8023f, 0.0016f, 0.1254f, 0.0031f, 0.0460f, 0.0209f, 0.0007f },
        { 0.3523f, 0.0991f, 0.0550f, 0.1982f, 0.2422f, 0.0092f, 0.0440f },
        { 0.5397f, 0.0011f, 0.0843f, 0.0021f, 0.3711f, 0.0012f, 0.0005f },
        { 0.3321f, 0.0934f, 0.0519f, 0.1869f, 0.2284f, 0.1038f, 0.0035f },
        { 0.0881f, 0.0021f, 0.1653f, 0.0041f, 0.7271f, 0.0023f, 0.0110f },
        { 0.5127f, 0.0120f, 0.0801f, 0.0240f, 0.3525f, 0.0134f, 0.0053f }
    },
    {
        { 0.0843f, 0.0237f, 0.0011f, 0.5691f, 0.0048f, 0.3161f, 0.0009f },
        { 0.0162f, 0.6542f, 0.0025f, 0.1090f, 0.1333f, 0.0606f, 0.0242f },
        { 0.1719f, 0.0483f, 0.0269f, 0.0967f, 0.0098f, 0.6446f, 0.0018f },
        { 0.0078f, 0.3149f, 0.0012f, 0.6299f, 0.0053f, 0.0292f, 0.0117f },
        { 0.3321f, 0.0934f, 0.0519f, 0.1869f, 0.2284f, 0.1038f, 0.0035f },
        { 0.0059f, 0.2404f, 0.0009f, 0.4809f, 0.0041f, 0.2671f, 0.0007f },
        { 0.0377f, 0.1274f, 0.0708f, 0.2547f, 0.3113f, 0.1415f, 0.0566f },
        { 0.0631f, 0.2130f, 0.0099f, 0.4260f, 0.0434f, 0.2367f, 0.0079f }
    },
    {
        { 0.3487f, 0.0082f, 0.0545f, 0.1962f, 0.2398f, 0.1090f, 0.0436f },
        { 0.0081f, 0.0272f, 0.0151f, 0.0045f, 0.7976f, 0.0025f, 0.1450f },
        { 0.2457f, 0.0058f, 0.4606f, 0.0115f, 0.1689f, 0.0768f, 0.0307f },
        { 0.0253f, 0.0853f, 0.0474f, 0.1706f, 0.2085f, 0.0079f, 0.4550f },
        { 0.0881f, 0.0021f, 0.1653f, 0.0041f, 0.7271f, 0.0023f, 0.0110f },
        { 0.0377f, 0.1274f, 0.0708f, 0.2547f, 0.3113f, 0.1415f, 0.0566f },
        { 0.0071f, 0.0020f, 0.1588f, 0.0040f, 0.6988f, 0.0022f, 0.1271f },
        { 0.0726f, 0.0204f, 0.1361f, 0.0408f, 0.5986f, 0.0227f, 0.1088f }
    },
    {
        { 0.8189f, 0.0243f, 0.0275f, 0.0797f, 0.0222f, 0.0199f, 0.0075f },
        { 0.0660f, 0.2227f, 0.0103f, 0.0371f, 0.5443f, 0.0206f, 0.0990f },
        { 0.6223f, 0.0146f, 0.0972f, 0.0292f, 0.0357f, 0.1945f, 0.0065f },
        { 0.0726f, 0.2449f, 0.0113f, 0.4898f, 0.0499f, 0.0227f, 0.1088f },
        { 0.5127f, 0.0120f, 0.0801f, 0.0240f, 0.3525f, 0.0134f, 0.0053f },
        { 0.0631f, 0.2130f, 0.0099f, 0.4260f, 0.0434f, 0.2367f, 0.0079f },
        { 0.0726f, 0.0204f, 0.1361f, 0.0408f, 0.5986f, 0.0227f, 0.1088f },
        { 0.4082f, 0.0885f, 0.0656f, 0.1801f, 0.1275f, 0.0873f, 0.0427f }
    }
};

int chooseRoot (int upper, int lower, int melodyDegree) noexcept
{
    const auto& row = chord[std::clamp (upper, 0, 7)][std::clamp (lower, 0, 7)];
    const int c0 = ((melodyDegree % 7) + 7) % 7;
    const int c2 = (c0 + 5) % 7;
    const int c4 = (c0 + 3) % 7;

    if (row[c4] > row[c2] && row[c4] > row[c0])
        return c4;

    return row[c2] > row[c0] ? c2 : c0;
}

int chordScaleMask (int root, int absMask) noexcept
{
    if ((absMask & scale::chromatic) != scale::chromatic)
        return absMask;

    const int r = ((root % 12) + 12) % 12;
    return ((0xAB5 << r) | (0xAB5 >> (12 - r))) & 0xFFF;
}

int heptatonicDegree (int note, int root, int absMask) noexcept
{
    if (scale::countNotes (absMask) != 7 || ((absMask >> (((note % 12) + 12) % 12)) & 1) == 0)
        return -1;

    return ((scale::degreeOf (note, root, absMask) % 7) + 7) % 7;
}

ChordShape chordShape (int voices, int rel) noexcept
{
    ChordShape shape;
    voices = std::clamp (voices, 1, (int) shape.offsets.size());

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

    int movement (const Voicing& voicing, const int* held, int heldCount) noexcept
    {
        int cost = 0;

        for (int i = 0; i < voicing.count; ++i)
            cost += nearest (voicing.tones[(size_t) i], held, heldCount);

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
        if (candidate.first > bestScore.first || (candidate.first == bestScore.first && candidate.second < bestScore.second))
        {
            best = rotation;
            bestScore = candidate;
        }
    };

    for (int k = 1; k < shape.count; ++k)
    {
        consider (inversion + k);
        consider (inversion - k);
    }

    return best;
}

} // namespace harmony
