/*
 * Indexes, walks and checks a trie that stays in its file's bytes. The check has to accept the
 * bytes before the index or the walk may see them, since both follow links without testing bounds.
 * The index then replaces the sibling walk at the root, the first level of each context search;
 * deeper levels still go from sibling to sibling. The bytes are never written, and the nodes
 * handed out point into them.
 */
#include "Trie.h"

#include <algorithm>
#include <cstring>

namespace pelk
{

RootChildren::RootChildren (const TrieNode* root)
{
    if (root == nullptr)
        return;

    for (auto* child = root->firstChild(); child != nullptr; child = child->nextSibling())
        children.push_back ({ child->symbol(), child });

    // Stability keeps children with equal symbols in sibling order, which find relies on to return
    // the same node as a sibling walk.
    std::stable_sort (children.begin(), children.end(), [] (const Child& a, const Child& b) { return a.symbol < b.symbol; });
}

const TrieNode* RootChildren::find (uint32_t symbol) const noexcept
{
    // The search stops at the first symbol not below the wanted one, which may be a larger one.
    // Among 3, 7, 7, 9, a search for 7 gives the first 7; one for 8 stops at 9 and gives null.
    const auto found = std::lower_bound (children.begin(), children.end(), symbol,
                                         [] (const Child& child, uint32_t wanted) { return child.symbol < wanted; });

    return found != children.end() && found->symbol == symbol ? found->node : nullptr;
}

void contextPath (const TrieNode* root, const std::vector<uint32_t>& history, int length, int maxDepth,
                  std::vector<TrieContext>& contexts, const RootChildren* rootChildren)
{
    // Cleared before the null test, so that a caller reusing the vector never sees the contexts of
    // an earlier call. Clearing keeps the capacity.
    contexts.clear();

    if (root == nullptr)
        return;

    // A length beyond the history would read past it.
    length = std::min (length, (int) history.size());
    const int limit = std::min (maxDepth, length);
    const TrieNode* node = root;

    // With history 4, 5, 9, length 3 and maxDepth 2, this looks for 9 below the root, then for 5
    // below that node. A limit of 0 or less skips the loop.
    for (int i = 0; i < limit; ++i)
    {
        // The whole history value is compared, so values above 25 bits never match.
        const uint32_t wanted = history[(size_t) (length - 1 - i)];
        const TrieNode* child = nullptr;

        if (i == 0 && rootChildren != nullptr)
        {
            child = rootChildren->find (wanted);
        }
        else
        {
            child = node->firstChild();

            while (child != nullptr && child->symbol() != wanted)
                child = child->nextSibling();
        }

        // A longer context exists only below a shorter one, so the first miss ends the search; the
        // contexts found so far stand.
        if (child == nullptr)
            return;

        node = child;

        // A node without entries is passed through but not listed, so depths in the result can
        // have gaps.
        if (node->entryCount() > 0)
            contexts.push_back ({ node, i + 1 });
    }
}

bool isValidTrie (const void* bytes, uint64_t length)
{
    constexpr uint64_t nodeSize = sizeof (TrieNode);

    if (bytes == nullptr || length < nodeSize || reinterpret_cast<uintptr_t> (bytes) % alignof (TrieNode) != 0)
        return false;

    const auto* base = static_cast<const unsigned char*> (bytes);

    // Every link points forward, so one ascending pass over the aligned offsets visits each
    // reachable node once, however the links overlap.
    const uint64_t slots = length / 4;
    std::vector<bool> reachable ((size_t) slots, false);
    reachable[0] = true;

    for (uint64_t slot = 0; slot < slots; ++slot)
    {
        if (! reachable[(size_t) slot])
            continue;

        const uint64_t offset = slot * 4;
        if (offset + nodeSize > length)
            return false;

        TrieNode node;
        std::memcpy (&node, base + offset, sizeof (node));

        // The entries end where a first child would begin, so this one bound covers them even in a
        // node without children: 3 entries give 8 + 24 = 32 bytes. The 64-bit sum cannot wrap.
        const uint64_t childOffset = offset + node.childOffset();
        if (childOffset > length)
            return false;

        if (node.hasChildren())
        {
            if (childOffset + nodeSize > length)
                return false;

            // No alignment test is needed here: header and entries are multiples of 8 bytes, so
            // the child keeps the node's 4-byte alignment.
            reachable[(size_t) (childOffset / 4)] = true;
        }

        // Nothing walks the root's siblings; links never point back to offset 0.
        if (node.next != 0 && slot != 0)
        {
            const uint64_t siblingOffset = offset + node.next;
            if (node.next % 4 != 0 || siblingOffset + nodeSize > length)
                return false;

            reachable[(size_t) (siblingOffset / 4)] = true;
        }
    }

    return true;
}

} // namespace pelk
