#include "Blending.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pelk
{

bool isRest (uint32_t value, TokenPath path) noexcept
{
    switch (path)
    {
        case TokenPath::drumKit:      return value == 0;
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

namespace
{
    float sortWeight (float weight) noexcept
    {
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
    const float decay = continuity < 0.0f ? 1.0f : 1.0f - std::min (1.0f, continuity);
    float factor = 1.0f;

    buffer.clear();
    count = std::min (count, maxContexts + 1);

    for (int i = 0; i < count; ++i)
    {
        const auto& d = distributions[i];
        const int entries = std::min (d.count, maxCandidates);

        for (int j = 0; j < entries; ++j)
            buffer.push_back ({ d.entries[j].weight * factor, d.entries[j].value });

        factor *= decay;
    }

    // Equal values sort by weight too, so their sum adds up in the same order everywhere.
    std::sort (buffer.begin(), buffer.end(), [] (const TrieEntry& a, const TrieEntry& b)
    {
        if (a.value != b.value)
            return a.value < b.value;

        return heavierFirst (a, b);
    });

    size_t distinct = 0;
    for (size_t i = 0; i < buffer.size(); ++i)
    {
        if (distinct > 0 && buffer[distinct - 1].value == buffer[i].value)
            buffer[distinct - 1].weight += buffer[i].weight;
        else
            buffer[distinct++] = buffer[i];
    }

    const auto kept = std::min (distinct, (size_t) maxCandidates);
    std::partial_sort (buffer.begin(), buffer.begin() + (std::ptrdiff_t) kept,
                       buffer.begin() + (std::ptrdiff_t) distinct, heavierFirst);

    float sum = 0.0f;
    for (size_t i = 0; i < kept; ++i)
        sum += buffer[i].weight;

    for (size_t i = 0; i < kept; ++i)
        result[i] = { sum > 0.0f ? buffer[i].weight / sum : 0.0f, buffer[i].value };

    return { result.data(), (int) kept };
}

} // namespace pelk
