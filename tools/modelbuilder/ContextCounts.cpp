#include "ContextCounts.h"

#include <algorithm>

namespace pelk::modelbuilder
{

ContextCounts::ContextCounts() : nodes (1) {}

void ContextCounts::count (const std::vector<uint32_t>& history, size_t length, uint32_t token, int maxDepth, int fromDepth)
{
    length = std::min (length, history.size());
    const auto depth = std::min ((size_t) std::max (0, maxDepth), length);
    size_t node = 0;
    for (size_t i = 0; i < depth; ++i)
    {
        const auto symbol = history[length - 1 - i];
        const auto [child, added] = nodes[node].children.try_emplace (symbol, (int) nodes.size());
        const auto next = (size_t) child->second;
        if (added)
            nodes.emplace_back();   // may move nodes: nothing above holds a reference into it
        node = next;
        if ((int) i + 1 < fromDepth)
            continue;

        auto& counted = nodes[node];
        const auto place = std::find_if (counted.counts.begin(), counted.counts.end(),
                                         [token] (const auto& entry) { return entry.first == token; });
        if (place != counted.counts.end())
            ++place->second;
        else
            counted.counts.emplace_back (token, 1);
        ++counted.total;
    }
}

std::vector<modelfile::Entry> ContextCounts::entriesOf (const CountNode& node, const Pruning& pruning) const
{
    auto counts = node.counts;
    std::sort (counts.begin(), counts.end(), [] (const auto& a, const auto& b)
               { return a.second != b.second ? a.second > b.second : a.first < b.first; });
    counts.resize (std::min (counts.size(), pruning.maxEntries));

    uint64_t kept = 0;
    for (const auto& entry : counts)
        kept += entry.second;

    std::vector<modelfile::Entry> entries;
    for (const auto& [token, times] : counts)
        entries.push_back ({ (float) ((double) times / (double) kept), token });
    return entries;
}

void ContextCounts::addNode (const CountNode& from, modelfile::Node& to, const Pruning& pruning) const
{
    for (const auto& [symbol, index] : from.children)
    {
        const auto& child = nodes[(size_t) index];
        if (child.total < pruning.minCount)
            continue;
        auto& written = to.children.emplace_back();
        written.symbol = symbol;
        written.entries = entriesOf (child, pruning);
        addNode (child, written, pruning);
    }
}

modelfile::Node ContextCounts::toTrie (const Pruning& pruning) const
{
    modelfile::Node root;
    addNode (nodes[0], root, pruning);
    return root;
}

void ContextCounts::addOverrides (const modelfile::Node& trieNode, int countNode, std::vector<uint32_t>& path,
                                  const Pruning& pruning, std::vector<modelfile::StyleOverride>& overrides) const
{
    for (const auto& child : trieNode.children)
    {
        const auto found = nodes[(size_t) countNode].children.find (child.symbol);
        if (found == nodes[(size_t) countNode].children.end())
            continue;
        const auto& counted = nodes[(size_t) found->second];
        if (counted.total < pruning.minCount)
            continue;

        path.push_back (child.symbol);
        auto entries = entriesOf (counted, pruning);
        const auto same = std::equal (entries.begin(), entries.end(), child.entries.begin(), child.entries.end(),
                                      [] (const auto& a, const auto& b) { return a.value == b.value && a.weight == b.weight; });
        if (! same)
            overrides.push_back ({ path, std::move (entries) });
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

int ContextCounts::find (const std::vector<uint32_t>& path) const
{
    int node = 0;
    for (const auto symbol : path)
    {
        const auto found = nodes[(size_t) node].children.find (symbol);
        if (found == nodes[(size_t) node].children.end())
            return -1;
        node = found->second;
    }
    return node;
}

std::map<uint32_t, uint32_t> ContextCounts::countsAt (const std::vector<uint32_t>& path) const
{
    std::map<uint32_t, uint32_t> counts;
    if (const auto node = find (path); node >= 0)
        for (const auto& [token, times] : nodes[(size_t) node].counts)
            counts[token] = times;
    return counts;
}

} // namespace pelk::modelbuilder
