#pragma once

#include "Trie.h"

#include <array>
#include <vector>

/* Combining the distributions of the matched contexts into one candidate list.
   Audio thread; nothing here allocates (the buffers are sized by their owner). */
namespace pelk
{

/** The most entries a trie node holds, and so the longest candidate list. */
inline constexpr int maxCandidates = 63;

/** The most contexts a step looks up; the position node comes on top. */
inline constexpr int maxContexts = 16;

/** Room for every entry a step can blend: the contexts and the position node, full. */
inline constexpr int maxBlendEntries = (maxContexts + 1) * maxCandidates;

using CandidateList = std::array<TrieEntry, maxCandidates>;
using StepDistributions = std::array<TrieDistribution, maxContexts + 1>;

/** Where a step's tokens come from, which says what a rest is. */
enum class TokenPath
{
    drumKit,        // kit values: 0 is a rest
    modelDrums,     // a model's drum values: no length, or no lane of bits 0-5
    modelPitched    // a model's intervals: no length
};

bool isRest (uint32_t value, TokenPath path) noexcept;

/** A distribution a step may use: not empty and, when rests are refused, holding one
    entry that is not a rest. */
bool isUsable (TrieDistribution distribution, bool noRest, TokenPath path) noexcept;

/** The root's child with positionSymbol (stepInBar), or null. */
const TrieNode* findPositionNode (const TrieNode* root, int stepInBar) noexcept;

/** The same child, looked up among the root's children listed. */
const TrieNode* findPositionNode (const RootChildren& rootChildren, int stepInBar) noexcept;

/** The candidate order: heavier first, then the lower value; NaN weights count as the
    lightest. A total order over distinct values, so equal weights sort the same on every
    platform and library. */
bool heavierFirst (const TrieEntry& a, const TrieEntry& b) noexcept;

/** Fills out with the usable distributions of contexts (shallowest first, as contextPath
    lists them), deepest first and at most maxContexts, then position when it has entries
    (the caller has tested it). With deepestOnly only the deepest usable context is taken,
    and position only when there is none. Returns how many were written. */
template <typename DistributionOf>
int gatherDistributions (const std::vector<TrieContext>& contexts, DistributionOf&& distributionOf,
                         bool noRest, TokenPath path, TrieDistribution position, bool deepestOnly,
                         StepDistributions& out) noexcept
{
    int count = 0;

    for (auto context = contexts.rbegin(); context != contexts.rend() && count < maxContexts; ++context)
    {
        const TrieDistribution distribution = distributionOf (context->node);
        if (! isUsable (distribution, noRest, path))
            continue;

        out[(size_t) count++] = distribution;

        if (deepestOnly)
            return count;
    }

    if (position.count > 0)
        out[(size_t) count++] = position;

    return count;
}

/** Blends count distributions (deepest first), the i-th weighted by g^i with
    g = 1 - continuity (1 below continuity 0): equal values add up, the 63 heaviest are
    kept, heaviest first, and normalised to sum 1 (all 0 when the sum is not above 0).
    buffer must have room for maxBlendEntries. Returns a view of result. */
TrieDistribution blendContexts (const TrieDistribution* distributions, int count, float continuity,
                                std::vector<TrieEntry>& buffer, CandidateList& result) noexcept;

} // namespace pelk
