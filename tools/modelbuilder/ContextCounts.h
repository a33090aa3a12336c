#pragma once

#include "ModelWriter.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace pelk::modelbuilder
{

/** How a counted trie is cut down to what a file carries. */
struct Pruning
{
    uint32_t minCount = 2;   // a context seen fewer times is dropped, with every deeper one
    size_t maxEntries = 63;  // the heaviest outcomes a node keeps

    /** Against the position: a context keeps its outcomes only where, counted from the
        other sources, it foretells whether each source's voice plays or rests better than
        what the engine would draw without it (the deepest context kept above it, else the
        position node of each step it was met at). A model's input keys tell the step in
        the bar only up to the beat, so a context met on several beats pools when each of
        them plays; the position node knows the beat. A token rests when its length field
        is 0. */
    bool againstPosition = false;
};

/** Counts which token follows each context: a path from the root spells a stretch of
    history, newest symbol first, as the engine walks it. Every count also notes the step
    in the bar it was made at and the source it came from. */
class ContextCounts
{
public:
    ContextCounts();

    /** The counts that follow come from source (the groove a song was rendered with, say):
        a context is weighed by how well the other sources foretell each one. */
    void startSource (int source) noexcept { currentSource = source; }

    /** Counts token once after every context made of the newest fromDepth..maxDepth of
        the first length symbols of history (oldest first): after each node on the path the
        engine would walk. The shallower nodes on the way are made but not counted.
        stepInBar (0..15) is where the token was drawn. */
    void count (const std::vector<uint32_t>& history, size_t length, uint32_t token, int maxDepth, int fromDepth = 1,
                int stepInBar = 0);

    /** The trie to write: every context seen at least minCount times, each with its
        heaviest outcomes (ties to the lower token), weighted by their share of what it keeps,
        and tested against the position when pruning says so. A context that keeps no
        outcomes is written only on the way to deeper ones. Children are in ascending symbol
        order; the root carries no outcomes. */
    modelfile::Node toTrie (const Pruning& pruning) const;

    /** A style's overrides of trie: at every node of trie with outcomes whose context these
        counts saw at least minCount times with other outcomes than the node's own, these
        counts' list. */
    std::vector<modelfile::StyleOverride> overridesOf (const modelfile::Node& trie, const Pruning& pruning) const;

private:
    struct Outcome
    {
        uint32_t token = 0;
        int stepInBar = 0;
        int source = 0;
        uint32_t times = 0;
    };

    struct CountNode
    {
        std::map<uint32_t, int> children;   // symbol -> node index
        std::vector<Outcome> outcomes;
        uint32_t total = 0;
    };

    /** The share of rests the engine draws at each step in the bar where a context has no
        outcomes; nothing where it draws from no list. */
    using Fallback = std::array<std::optional<double>, 16>;

    std::vector<modelfile::Entry> entriesOf (const CountNode& node, const Pruning& pruning) const;
    bool beatsFallback (const CountNode& node, const Fallback& fallback) const;
    bool addNode (const CountNode& from, modelfile::Node& to, const Fallback& fallback, const Pruning& pruning) const;
    void addOverrides (const modelfile::Node& trieNode, int countNode, std::vector<uint32_t>& path,
                       const Pruning& pruning, std::vector<modelfile::StyleOverride>& overrides) const;

    std::vector<CountNode> nodes;
    int currentSource = 0;
};

} // namespace pelk::modelbuilder
