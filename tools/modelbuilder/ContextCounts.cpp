/*
 * Counts what follows each stretch of history and turns the counts into a trie, or into a style's
 * overrides of one. count grows a tree held in one vector, its nodes linked by index with the root
 * at 0, and notes each outcome with its step and the source set before by startSource. toTrie
 * walks that tree through addNode, which drops thin contexts, lists outcomes through entriesOf
 * and, when asked, tests them with beatsFallback. overridesOf walks a finished trie beside the
 * counts instead, so that trie must be built first.
 */
#include "ContextCounts.h"

#include "PhraseDecoding.h"

#include <algorithm>
#include <cmath>

namespace pelk::modelbuilder
{

namespace
{

// The least chance a foretelling gives to what happened: a context that no other source
// bears out loses to any fallback that allowed for it.
constexpr double leastChance = 1.0e-3;

bool isPositionSymbol (uint32_t symbol) noexcept
{
    return symbol >= positionSymbol (0) && symbol <= positionSymbol (15);
}

bool isRest (uint32_t token) noexcept
{
    return tokenLength (token) == 0;
}

// Adding weights gives a chance because entriesOf makes them sum to about 1; an empty list gives
// 0.
double restShare (const std::vector<modelfile::Entry>& entries) noexcept
{
    double rests = 0;
    for (const auto& entry : entries)
        rests += isRest (entry.value) ? entry.weight : 0.0f;
    return rests;
}

} // namespace

ContextCounts::ContextCounts() : nodes (1) {}

void ContextCounts::count (const std::vector<uint32_t>& history, size_t length, uint32_t token, int maxDepth, int fromDepth,
                           int stepInBar)
{
    length = std::min (length, history.size());
    const auto depth = std::min ((size_t) std::max (0, maxDepth), length);
    // Wraps a running step into the bar, so 18 becomes 2 and later indexing of the sixteen
    // fallback steps stays in range.
    stepInBar &= 15;
    size_t node = 0;
    for (size_t i = 0; i < depth; ++i)
    {
        const auto symbol = history[length - 1 - i];
        const auto [child, added] = nodes[node].children.try_emplace (symbol, (int) nodes.size());
        // The index is copied out before nodes can grow, since growth may invalidate child.
        const auto next = (size_t) child->second;
        if (added)
            nodes.emplace_back();   // may move nodes: nothing above holds a reference into it
        node = next;
        if ((int) i + 1 < fromDepth)
            continue;

        // A song's counts come together: its outcomes are found among the last ones.
        auto& counted = nodes[node];
        // The search runs backwards and stops at the first outcome of another source. When a
        // source comes back later, its outcome gets a second entry, and the readers below add the
        // two up.
        auto place = counted.outcomes.rbegin();
        while (place != counted.outcomes.rend() && place->source == currentSource
               && ! (place->token == token && place->stepInBar == stepInBar))
            ++place;
        if (place != counted.outcomes.rend() && place->source == currentSource)
            ++place->times;
        else
            counted.outcomes.push_back ({ token, stepInBar, currentSource, 1 });
        ++counted.total;
    }
}

std::vector<modelfile::Entry> ContextCounts::entriesOf (const CountNode& node, const Pruning& pruning) const
{
    std::map<uint32_t, uint32_t> pooled;
    for (const auto& outcome : node.outcomes)
        pooled[outcome.token] += outcome.times;

    std::vector<std::pair<uint32_t, uint32_t>> counts (pooled.begin(), pooled.end());
    std::sort (counts.begin(), counts.end(), [] (const auto& a, const auto& b)
               { return a.second != b.second ? a.second > b.second : a.first < b.first; });
    counts.resize (std::min (counts.size(), pruning.maxEntries));

    // Shares are taken of what survives the cut: counts 6, 3 and 1 cut to two entries give 6/9 and
    // 3/9, not 0.6 and 0.3.
    uint64_t kept = 0;
    for (const auto& entry : counts)
        kept += entry.second;

    std::vector<modelfile::Entry> entries;
    for (const auto& [token, times] : counts)
        entries.push_back ({ (float) ((double) times / (double) kept), token });
    return entries;
}

bool ContextCounts::beatsFallback (const CountNode& node, const Fallback& fallback) const
{
    // Whether each source's voice rests, foretold by what the context counted in the other
    // sources, against the fallback at the step it was met at. A context met in one source
    // alone foretells nothing.
    std::map<int, std::pair<double, double>> bySource;   // source -> (times, rests)
    double times = 0, rests = 0;
    for (const auto& outcome : node.outcomes)
    {
        const auto rest = isRest (outcome.token) ? (double) outcome.times : 0.0;
        bySource[outcome.source].first += outcome.times;
        bySource[outcome.source].second += rest;
        times += outcome.times;
        rests += rest;
    }

    if (bySource.size() < 2)
        return false;

    double gain = 0;
    for (const auto& outcome : node.outcomes)
    {
        const auto& [sourceTimes, sourceRests] = bySource[outcome.source];
        // With 3 rests in 4 from one source and 1 in 4 from another, the first is judged by 1/4
        // and the second by 3/4. The divisor is above 0 because at least two sources are present.
        const auto restChance = (rests - sourceRests) / (times - sourceTimes);
        // A step without a list counts as one where the fallback never rests, so a rest met there
        // is charged the log of leastChance, about -6.9.
        const auto fallbackRestChance = fallback[(size_t) outcome.stepInBar].value_or (0.0);

        const auto rest = isRest (outcome.token);
        const auto own = rest ? restChance : 1.0 - restChance;
        const auto instead = rest ? fallbackRestChance : 1.0 - fallbackRestChance;
        gain += outcome.times * (std::log (std::max (own, leastChance)) - std::log (std::max (instead, leastChance)));
    }
    // A context no worse than its fallback keeps the notes it knows.
    return gain >= 0;
}

bool ContextCounts::addNode (const CountNode& from, modelfile::Node& to, const Fallback& fallback, const Pruning& pruning) const
{
    for (const auto& [symbol, index] : from.children)
    {
        const auto& child = nodes[(size_t) index];
        if (child.total < pruning.minCount)
            continue;

        auto& written = to.children.emplace_back();
        written.symbol = symbol;

        // A position node stands for its step alone; every other context is weighed.
        auto below = fallback;
        // A context that fails the test stays without entries, but its children are still tried,
        // since a longer history may pass where this one failed.
        if (isPositionSymbol (symbol) || ! pruning.againstPosition || beatsFallback (child, fallback))
        {
            written.entries = entriesOf (child, pruning);
            // Deeper contexts are now weighed against this list, with the same rest share at each
            // step.
            below.fill (restShare (written.entries));
        }

        // The call fills the children of written and must run in any case, so it stands left of
        // &&. written stays valid because deeper calls add to its own children, not to this list.
        if (! addNode (child, written, below, pruning) && written.entries.empty())
            to.children.pop_back();
    }
    return ! to.children.empty();
}

modelfile::Node ContextCounts::toTrie (const Pruning& pruning) const
{
    // Without a context the engine draws from the position node of the step.
    Fallback positions {};
    for (int step = 0; step < 16; ++step)
        if (const auto found = nodes[0].children.find (positionSymbol (step)); found != nodes[0].children.end())
            if (const auto& node = nodes[(size_t) found->second]; node.total >= pruning.minCount)
                positions[(size_t) step] = restShare (entriesOf (node, pruning));

    modelfile::Node root;
    addNode (nodes[0], root, positions, pruning);
    return root;
}

void ContextCounts::addOverrides (const modelfile::Node& trieNode, int countNode, std::vector<uint32_t>& path,
                                  const Pruning& pruning, std::vector<modelfile::StyleOverride>& overrides) const
{
    for (const auto& child : trieNode.children)
    {
        // Trie and counts are walked side by side by symbol; where these counts lack the symbol,
        // the whole branch below keeps the trie's lists.
        const auto found = nodes[(size_t) countNode].children.find (child.symbol);
        if (found == nodes[(size_t) countNode].children.end())
            continue;
        const auto& counted = nodes[(size_t) found->second];
        if (counted.total < pruning.minCount)
            continue;

        path.push_back (child.symbol);
        if (! child.entries.empty())
        {
            auto entries = entriesOf (counted, pruning);
            // Exact comparison of floats works because equal shares divide to the same value: 2 of
            // 4 and 3 of 6 both give 0.5. Lists of different length count as different too.
            const auto same = std::equal (entries.begin(), entries.end(), child.entries.begin(), child.entries.end(),
                                          [] (const auto& a, const auto& b) { return a.value == b.value && a.weight == b.weight; });
            if (! same)
                overrides.push_back ({ path, std::move (entries) });
        }
        addOverrides (child, found->second, path, pruning, overrides);
        path.pop_back();
    }
}

std::vector<modelfile::StyleOverride> ContextCounts::overridesOf (const modelfile::Node& trie, const Pruning& pruning) const
{
    std::vector<modelfile::StyleOverride> overrides;
    std::vector<uint32_t> path;
    addOverrides (trie, 0, path, pruning, overrides);
    return overrides;
}

} // namespace pelk::modelbuilder
