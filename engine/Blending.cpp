/*
 * Merges the distributions of a step's matched contexts into one ranked, normalised candidate
 * list. isUsable screens a distribution through isRest, whose answer depends on the token path;
 * blendContexts sums equal values in the caller's buffer, then cuts and sorts them with
 * heavierFirst. Nothing is kept between calls, and the returned view points into the caller's
 * result array.
 */
#include "Blending.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <limits>

namespace pelk
{

bool isRest (uint32_t value, TokenPath path) noexcept
{
    switch (path)
    {
        case TokenPath::drumKit:      return value == 0;
        // Both fields must be non-zero to sound: 0x240 has a length but nothing in bits 0-5, so it
        // is a rest.
        case TokenPath::modelDrums:   return (value & 0xF00) == 0 || (value & 0x3F) == 0;
        case TokenPath::modelPitched: return (value & 0xF00) == 0;
    }

    return true;
}

bool isUsable (TrieDistribution distribution, bool noRest, TokenPath path) noexcept
{
    if (distribution.count <= 0)
        return false;

    if (! noRest)
        return true;

    return std::any_of (distribution.entries, distribution.entries + distribution.count,
                        [path] (const TrieEntry& e) { return ! isRest (e.value, path); });
}

const TrieNode* findPositionNode (const TrieNode* root, int stepInBar) noexcept
{
    if (root == nullptr)
        return nullptr;

    const auto wanted = positionSymbol (stepInBar);

    for (auto* child = root->firstChild(); child != nullptr; child = child->nextSibling())
        if (child->symbol() == wanted)
            return child;

    return nullptr;
}

const TrieNode* findPositionNode (const RootChildren& rootChildren, int stepInBar) noexcept
{
    return rootChildren.find (positionSymbol (stepInBar));
}

namespace
{
    float sortWeight (float weight) noexcept
    {
        // A raw NaN compares false both ways, which would break the strict weak ordering that
        // nth_element and sort require.
        return std::isnan (weight) ? -std::numeric_limits<float>::infinity() : weight;
    }
}

bool heavierFirst (const TrieEntry& a, const TrieEntry& b) noexcept
{
    const float wa = sortWeight (a.weight), wb = sortWeight (b.weight);

    if (wa != wb)
        return wa > wb;

    return a.value < b.value;
}

TrieDistribution blendContexts (const TrieDistribution* distributions, int count, float continuity,
                                std::vector<TrieEntry>& buffer, CandidateList& result) noexcept
{
    // Continuity 0.25 gives factors 1, 0.75, 0.5625 and so on. From 1 up the decay is 0: later
    // distributions still add their values, but with no weight.
    const float decay = continuity < 0.0f ? 1.0f : 1.0f - std::min (1.0f, continuity);
    float factor = 1.0f;

    // Open-addressing index of the distinct values gathered so far, well over twice the largest
    // blend so probes stay short. Equal values are summed in the order they arrive (context
    // by context, entry by entry), so the sums are the same on every platform.
    constexpr size_t tableSize = 4096;
    static_assert (tableSize >= 2 * (size_t) maxBlendEntries);
    std::array<int16_t, tableSize> slots;
    slots.fill (-1);

    buffer.clear();
    count = std::min (count, maxContexts + 1);

    for (int i = 0; i < count; ++i)
    {
        const auto& d = distributions[i];
        const int entries = std::min (d.count, maxCandidates);

        for (int j = 0; j < entries; ++j)
        {
            const TrieEntry entry { d.entries[j].weight * factor, d.entries[j].value };
            // The product wraps at 32 bits and its top 12 bits pick one of the 4096 slots.
            auto slot = (size_t) ((entry.value * 2654435761u) >> 20) & (tableSize - 1);

            // The probe ends because at most 17 * 63 = 1071 slots are ever filled, so it meets its
            // value or a -1.
            while (slots[slot] >= 0 && buffer[(size_t) slots[slot]].value != entry.value)
                slot = (slot + 1) & (tableSize - 1);

            if (slots[slot] >= 0)
            {
                buffer[(size_t) slots[slot]].weight += entry.weight;
            }
            else
            {
                slots[slot] = (int16_t) buffer.size();
                buffer.push_back (entry);
            }
        }

        factor *= decay;
    }

    const auto distinct = buffer.size();
    const auto kept = std::min (distinct, (size_t) maxCandidates);

    // Brings the 63 heaviest to the front unordered, so only those need sorting.
    if (kept < distinct)
        std::nth_element (buffer.begin(), buffer.begin() + (std::ptrdiff_t) kept, buffer.end(), heavierFirst);

    std::sort (buffer.begin(), buffer.begin() + (std::ptrdiff_t) kept, heavierFirst);

    float sum = 0.0f;
    for (size_t i = 0; i < kept; ++i)
        sum += buffer[i].weight;

    // The sum covers the kept entries alone: weights 3 and 1 become 0.75 and 0.25. A NaN sum fails
    // the test too and gives zeros.
    for (size_t i = 0; i < kept; ++i)
        result[i] = { sum > 0.0f ? buffer[i].weight / sum : 0.0f, buffer[i].value };

    return { result.data(), (int) kept };
}

} // namespace pelk
