/*
 * Changes the odds of a step's candidates before one is drawn. lockToInput and repeatPhrase either
 * hand back the list they got or write a scaled copy into the caller's result, which the returned
 * list then points into, so result must outlive it. The copies are sorted again because the draws
 * cut the list off from the front. For a repeat, stepAnchor gives the anchor that rememberedToken
 * measures from, and repeatShare the share that repeatPhrase moves to that token.
 */
#include "Reweighting.h"
#include "Scales.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace pelk
{

uint32_t lockLaneMask (Voice inputVoice) noexcept
{
    // A kit value has two bits a lane: 0xC is lane 1, 0xFFF00 lanes 4 to 9, and 0x3 lane 0.
    return inputVoice == Voice::Melody ? 0xFFF0Cu : 0x3u;
}

TrieDistribution lockToInput (TrieDistribution list, float lock, bool onsetInPreviousBar, uint32_t laneMask,
                              CandidateList& result) noexcept
{
    lock = std::clamp (lock, -1.0f, 1.0f);

    if (lock == 0.0f || ! onsetInPreviousBar)
        return list;

    // A lock of 1 multiplies by 32, 0.2 doubles, and -1 divides by 32.
    const float factor = std::exp2 (5.0f * lock);
    const int count = std::min (list.count, maxCandidates);
    float sum = 0.0f;

    for (int i = 0; i < count; ++i)
    {
        const auto& entry = list.entries[i];
        const float weight = (entry.value & laneMask) != 0 ? entry.weight * factor : entry.weight;
        result[(size_t) i] = { weight, entry.value };
        sum += weight;
    }

    std::sort (result.begin(), result.begin() + count, heavierFirst);

    if (sum > 0.0f)
        for (int i = 0; i < count; ++i)
            result[(size_t) i].weight /= sum;

    return { result.data(), count };
}

float repeatShare (Voice outputVoice, Voice inputVoice, float repeat) noexcept
{
    static constexpr float bases[3][3] = {
        { 0.0f, 0.15f, 0.05f },   // bass
        { 0.2f, 0.4f, 0.25f },    // melody
        { 0.1f, 0.15f, 0.2f },    // FX
    };

    if (outputVoice == Voice::Drums)
        return 0.0f;

    // Drums has returned above, so the row is 0..2; Melody and FX inputs share the last column.
    const int row = (int) outputVoice - 1;
    const int column = inputVoice == Voice::Drums ? 0 : (inputVoice == Voice::Bass ? 1 : 2);
    const float base = bases[row][column];
    const float r = std::clamp (repeat, -1.0f, 1.0f);

    // Two straight lines meet at the base. Melody over bass, base 0.4, gives 0.2 at -0.5 and 0.6
    // at 0.5.
    return r < 0.0f ? base * (1.0f + r) : base + r * (0.8f - base);
}

namespace
{
    std::optional<uint32_t> tokenOf (const RepeatEntry& entry, int anchor) noexcept
    {
        const auto length = ((uint32_t) entry.value >> 8) & 0xF;

        if (length == 0)
            return (uint32_t) entry.value;

        // Counting from the pitch played, not the interval drawn, repeats the same note after the
        // anchor has moved: pitch 64 over anchor 60 with length 2 gives 0x210.
        if (entry.pitch >= 0 && std::abs (entry.pitch - anchor) <= 12)
            return (length << 8) | (uint32_t) (entry.pitch - anchor + 12);

        return std::nullopt;
    }
}

std::optional<uint32_t> rememberedToken (const RepeatHistory& history, int64_t stepNumber, int anchor) noexcept
{
    for (const int64_t back : { 32, 16 })
    {
        if (stepNumber < back)
            continue;

        // Step 40 looks back to step 8, whose slot is also its own, so the lookup has to come
        // before step 40 is stored. The step check rejects a slot that holds some other step.
        const auto& entry = history[(size_t) ((stepNumber - back) & 31)];

        if (entry.step == stepNumber - back)
            if (const auto token = tokenOf (entry, anchor))
                return token;
    }

    return std::nullopt;
}

TrieDistribution repeatPhrase (TrieDistribution list, float share, uint32_t token, CandidateList& result) noexcept
{
    // Put as a negation so that a NaN share also returns the list unchanged.
    if (! (share > 0.0f))
        return list;

    const int count = std::min (list.count, maxCandidates);
    float sum = 0.0f;

    for (int i = 0; i < count; ++i)
        sum += list.entries[i].weight;

    if (! (sum > 0.0f))
        return list;

    // Leaves room for the share: weights 3 and 1 with share 0.2 become 0.6 and 0.2.
    const float scale = (1.0f - share) / sum;
    bool listed = false;

    for (int i = 0; i < count; ++i)
    {
        const auto& entry = list.entries[i];
        result[(size_t) i] = { entry.weight * scale, entry.value };

        if (entry.value == token)
        {
            result[(size_t) i].weight += share;
            listed = true;
        }
    }

    int size = count;

    if (! listed)
    {
        if (count < maxCandidates)
            result[(size_t) size++] = { share, token };
        else
            result[(size_t) maxCandidates - 1] = { share, token };
    }

    std::sort (result.begin(), result.begin() + size, heavierFirst);
    return { result.data(), size };
}

int stepAnchor (int anchorNote, int minNote, int maxNote, int scaleRoot, int scaleMask) noexcept
{
    if (anchorNote >= 0)
        return anchorNote;

    const int lo = std::min (minNote, maxNote), hi = std::max (minNote, maxNote);
    const int mid = lo + (hi - lo) / 2;
    int note = scale::fitToRange (mid, lo, hi);

    if (scaleMask != scale::chromatic)
    {
        // A range of 48..72 has its middle at 60; with root 9 the note drops by 3 to 57.
        note -= scale::pitchClass (note - scaleRoot);

        // Near the bottom of the range the root below the middle can fall under note 0.
        if (note < 0)
            note = mid;

        note = scale::fitToRange (note, lo, hi);
    }

    return note;
}

} // namespace pelk
