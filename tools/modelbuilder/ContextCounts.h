#pragma once

#include "ModelWriter.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace pelk::modelbuilder
{

/** How a counted trie is cut down to what a file carries. */
struct Pruning
{
    uint32_t minCount = 2;   // a context seen fewer times is dropped, with every deeper one
    size_t maxEntries = 63;  // the heaviest outcomes a node keeps
};

/** Counts which token follows each context: a path from the root spells a stretch of
    history, newest symbol first, as the engine walks it. */
class ContextCounts
{
public:
    ContextCounts();

    /** Counts token once after every context made of the newest fromDepth..maxDepth of
        the first length symbols of history (oldest first): after each node on the path the
        engine would walk. The shallower nodes on the way are made but not counted. */
    void count (const std::vector<uint32_t>& history, size_t length, uint32_t token, int maxDepth, int fromDepth = 1);

    /** The trie to write: every context seen at least minCount times, each with its
        heaviest outcomes (ties to the lower token), weighted by their share of what it keeps.
        Children are in ascending symbol order; the root carries no outcomes. */
    modelfile::Node toTrie (const Pruning& pruning) const;

    /** A style's overrides of trie: at every node of trie whose context these counts saw at
        least minCount times with other outcomes than the node's own, these counts' list. */
    std::vector<modelfile::StyleOverride> overridesOf (const modelfile::Node& trie, const Pruning& pruning) const;

    /** The counts of the context at path (child symbols from the root), token by token; empty
        when it was never seen. */
    std::map<uint32_t, uint32_t> countsAt (const std::vector<uint32_t>& path) const;

private:
    struct CountNode
    {
        std::map<uint32_t, int> children;              // symbol -> node index
        std::vector<std::pair<uint32_t, uint32_t>> counts;   // token, times seen
        uint32_t total = 0;
    };

    int find (const std::vector<uint32_t>& path) const;
    std::vector<modelfile::Entry> entriesOf (const CountNode& node, const Pruning& pruning) const;
    void addNode (const CountNode& from, modelfile::Node& to, const Pruning& pruning) const;
    void addOverrides (const modelfile::Node& trieNode, int countNode, std::vector<uint32_t>& path,
                       const Pruning& pruning, std::vector<modelfile::StyleOverride>& overrides) const;

    std::vector<CountNode> nodes;
};

} // namespace pelk::modelbuilder
