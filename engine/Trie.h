#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

// The files are little-endian and read in place.
static_assert (std::endian::native == std::endian::little);

namespace pelk
{

/** History value marking where a history began; matched in the trie like any symbol. */
inline constexpr uint32_t startSymbol = 0x1000000;

/** Symbol of the root child that holds the distribution for step s (0..15) of the bar. */
constexpr uint32_t positionSymbol (int stepInBar) noexcept { return 0x1000001u + (uint32_t) stepInBar; }

/** One weighted outcome, read in place from a model or kit file. */
struct TrieEntry
{
    float weight;
    uint32_t value;
};

/** The 8-byte node header, read in place. The node's entries follow it; its first child
    follows the entries when it has children; its next sibling lies `next` bytes on.

    Only nodes of a trie accepted by isValidTrie may be viewed: their entries, first child
    and siblings then lie inside the trie's bytes. Any thread; never allocates. */
struct TrieNode
{
    uint32_t next;
    uint32_t info;

    static constexpr uint32_t symbolMask = 0x1FFFFFF;
    static constexpr uint32_t hasChildrenBit = 1u << 25;

    uint32_t symbol() const noexcept { return info & symbolMask; }
    bool hasChildren() const noexcept { return (info & hasChildrenBit) != 0; }
    int entryCount() const noexcept { return (int) (info >> 26); }

    const TrieEntry* entries() const noexcept
    {
        return reinterpret_cast<const TrieEntry*> (bytes() + sizeof (TrieNode));
    }

    const TrieNode* firstChild() const noexcept
    {
        return hasChildren() ? reinterpret_cast<const TrieNode*> (bytes() + childOffset()) : nullptr;
    }

    const TrieNode* nextSibling() const noexcept
    {
        return next != 0 ? reinterpret_cast<const TrieNode*> (bytes() + next) : nullptr;
    }

    /** Distance from the node to its first child (if it has one). */
    uint32_t childOffset() const noexcept { return (uint32_t) (sizeof (TrieNode) + sizeof (TrieEntry) * (size_t) entryCount()); }

private:
    const unsigned char* bytes() const noexcept { return reinterpret_cast<const unsigned char*> (this); }
};

static_assert (sizeof (TrieNode) == 8 && sizeof (TrieEntry) == 8);

/** A view of a list of outcomes; valid while the model or kit it points into lives. */
struct TrieDistribution
{
    const TrieEntry* entries = nullptr;
    int count = 0;
};

/** A matched context: the node and the number of history symbols its path spells. */
struct TrieContext
{
    const TrieNode* node = nullptr;
    int depth = 0;
};

/** The root's children in one array sorted by symbol. Every step looks up a root child (its
    newest history symbol, its position in the bar), and the root's sibling links jump over
    whole subtrees: walking them touches a cache line in every part of the file, which costs
    tens of microseconds when the caches are cold, as at the first step of play. A lookup here
    touches a few lines. Points into the trie's bytes, so it lives no longer than they do. */
class RootChildren
{
public:
    RootChildren() = default;

    /** Lists the children of root (none for a null root). Off the audio thread; allocates. */
    explicit RootChildren (const TrieNode* root);

    /** The first of the root's children with symbol, as a walk of the siblings finds it;
        null when none has it. Audio thread; never allocates. */
    const TrieNode* find (uint32_t symbol) const noexcept;

private:
    struct Child
    {
        uint32_t symbol;
        const TrieNode* node;
    };

    std::vector<Child> children;   // sorted by symbol; children with one symbol in sibling order
};

/** Follows the newest symbols of history (oldest first; the first `length` values are used)
    down from root, at most maxDepth deep, and lists every matched node that carries entries,
    shallowest first. A null root gives no contexts. rootChildren, when given, must list
    root's children: the first symbol is looked up there instead of along the siblings.

    Audio thread; never allocates while contexts has capacity for maxDepth entries. */
void contextPath (const TrieNode* root, const std::vector<uint32_t>& history, int length, int maxDepth,
                  std::vector<TrieContext>& contexts, const RootChildren* rootChildren = nullptr);

/** True when every node reachable from the root at the start of bytes (its children, their
    siblings, and so on) lies inside the length bytes with all its entries, at a 4-byte
    aligned distance from the root. The root's own sibling link is never followed, so it is
    not checked. Work and memory are linear in length; bytes that are not 4-byte aligned
    are refused, since the nodes are read in place.

    Any thread; allocates a bitmap of length / 32 bytes. */
bool isValidTrie (const void* bytes, uint64_t length);

} // namespace pelk
