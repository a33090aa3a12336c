#pragma once

#include "Trie.h"

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace pelk::modelfile
{

/** One weighted outcome as written. */
struct Entry
{
    float weight = 0.0f;
    uint32_t value = 0;
};

/** A trie node built in memory: its symbol, its outcomes and its children in file order. */
struct Node
{
    uint32_t symbol = 0;
    std::vector<Entry> entries;
    std::vector<Node> children;

    /** The child with this symbol, appended when there is none yet. */
    Node& child (uint32_t childSymbol);

    /** The node at the end of path (child symbols from this node), created as needed. */
    Node& at (const std::vector<uint32_t>& path);
};

/** A named style's overrides: the node at each path (from the root) gets these outcomes. */
struct StyleOverride
{
    std::vector<uint32_t> path;
    std::vector<Entry> entries;
};

struct Style
{
    std::string name;   // at most 16 bytes, written as Latin-1
    std::vector<StyleOverride> overrides;
};

// Every function here may run on any thread and allocates; none is meant for the plug-in.

/** The trie bytes, root first, children after their parent's entries, siblings linked
    forward. Throws std::invalid_argument for a node with more than 63 outcomes or a
    symbol above 25 bits. */
juce::MemoryBlock writeTrie (const Node& root);

/** Byte offset of the node at path (from the root) in writeTrie's output; throws
    std::invalid_argument when there is no such node. */
uint32_t nodeOffset (const Node& root, const std::vector<uint32_t>& path);

/** A "PKHL" version 1 file. */
juce::MemoryBlock writeVersion1 (const Node& root);

/** A "PKHL" version 2 file with the styles, in order; an empty list writes a style count of 0.
    Throws std::invalid_argument for a style path that names no node or a name over 16 bytes. */
juce::MemoryBlock writeVersion2 (const Node& root, const std::vector<Style>& styles);

/** A headerless legacy file: 8-bit symbols, up to 255 outcomes per node with 16-bit values.
    Throws std::invalid_argument for anything that does not fit. */
juce::MemoryBlock writeLegacy (const Node& root);

/** A "DGT2" drum-kit file, version 4. */
juce::MemoryBlock writeDrumKit (const Node& root, bool foldLevels);

} // namespace pelk::modelfile
