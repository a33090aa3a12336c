/*
 * Checks the node layout, the validation of untrusted links and the context walk, on tries from
 * the model writer or laid out by hand. A node is two 32-bit words, a sibling link and a word
 * packing symbol, child flag and entry count, followed by 8 bytes for each entry. A first child
 * starts right after its parent's entries, and a sibling link counts bytes from the node that
 * holds it, with 0 for none. The tests view the bytes through TrieNode pointers, so the block must
 * outlive every node and context taken from it.
 */
#include "ModelWriter.h"
#include "Trie.h"

#include <gtest/gtest.h>

#include <optional>

using namespace pelk::modelfile;

namespace
{
    // A node the walk should report. The symbols lead down from the root, so the newest comes
    // first, the reverse of a history; depth is how many of them were matched.
    struct Path
    {
        std::vector<uint32_t> symbols;
        int depth;
    };

    // root ─ 5 (entries) ─ 7 (entries)
    //      ─ 6 (no entries) ─ 8 (entries)
    //      ─ startSymbol (entries)
    //      ─ 9 ─ 9 ─ ... twenty deep, each with entries
    Node contextTrie()
    {
        Node root;
        root.at ({ 5 }).entries = { { 1.0f, 50 } };
        root.at ({ 5, 7 }).entries = { { 1.0f, 57 } };
        // Naming only the deeper path also creates node 6 on the way, which is how it comes to
        // have no entries.
        root.at ({ 6, 8 }).entries = { { 1.0f, 68 } };
        root.at ({ pelk::startSymbol }).entries = { { 1.0f, 99 } };

        std::vector<uint32_t> chain;
        for (int i = 0; i < 20; ++i)
        {
            chain.push_back (9);
            root.at (chain).entries = { { 1.0f, (uint32_t) i } };
        }

        return root;
    }

    // Writes in the machine's own byte order, as the node views read it. copyFrom clips at the end
    // of the block, so the block must already be large enough.
    void setU32 (juce::MemoryBlock& block, size_t offset, uint32_t value)
    {
        block.copyFrom (&value, (int) offset, sizeof (value));
    }
}

TEST (Trie, ContextPaths)
{
    const auto tree = contextTrie();
    const auto bytes = writeTrie (tree);
    const auto* root = static_cast<const pelk::TrieNode*> (bytes.getData());
    ASSERT_TRUE (pelk::isValidTrie (bytes.getData(), bytes.getSize()));

    // Twenty nines match the whole chain, but a maxDepth of 16 ends the walk early, so the
    // expected list holds depths 1 to 16.
    const std::vector<uint32_t> nines (20, 9);
    std::vector<Path> sixteenNines;
    for (int depth = 1; depth <= 16; ++depth)
        sixteenNines.push_back ({ std::vector<uint32_t> ((size_t) depth, 9), depth });

    // The history has its newest symbol last, and only its first length values count. With { 7, 5,
    // 42 } and length 2, 42 is ignored: the walk takes 5 under the root, then 7 under that, and
    // gives depths 1 and 2.
    struct Case
    {
        const char* name;
        std::vector<uint32_t> history;
        int length;
        int maxDepth;
        std::vector<Path> expected;
    };

    // A context's depth may exceed its place in the list: { 8, 6 } passes node 6 at depth 1, which
    // adds nothing, and reports only node 8 at depth 2.
    const Case cases[] = {
        { "empty history", {}, 0, 16, {} },
        { "newest symbol not under the root", { 5, 42 }, 2, 16, {} },
        { "two matching levels, newest first", { 7, 5 }, 2, 16, { { { 5 }, 1 }, { { 5, 7 }, 2 } } },
        { "older symbol without a child stops the walk", { 1, 5 }, 2, 16, { { { 5 }, 1 } } },
        { "node without entries is passed through", { 8, 6 }, 2, 16, { { { 6, 8 }, 2 } } },
        { "maxDepth limits the walk", { 7, 5 }, 2, 1, { { { 5 }, 1 } } },
        { "only the first length values count", { 7, 5, 42 }, 2, 16, { { { 5 }, 1 }, { { 5, 7 }, 2 } } },
        { "start symbol matches like any symbol", { pelk::startSymbol }, 1, 16, { { { pelk::startSymbol }, 1 } } },
        { "a bit above the symbol never matches", { 5u | (1u << 25) }, 1, 16, {} },
        { "twenty symbols walk sixteen deep", nines, 20, 16, sixteenNines },
        { "length beyond the history is cut to it", { 7, 5 }, 9, 16, { { { 5 }, 1 }, { { 5, 7 }, 2 } } },
        { "negative depth", { 5 }, 1, -1, {} },
    };

    std::vector<pelk::TrieContext> contexts;
    contexts.reserve (64);
    const pelk::RootChildren rootChildren (root);

    // Walking the root's children and looking the first symbol up among them listed agree.
    for (const auto* children : { (const pelk::RootChildren*) nullptr, &rootChildren })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name + juce::String (children != nullptr ? " (root children listed)" : ""));
            contexts.push_back ({ root, 77 });   // must be cleared
            pelk::contextPath (root, c.history, c.length, c.maxDepth, contexts, children);

            ASSERT_EQ (contexts.size(), c.expected.size());
            for (size_t i = 0; i < contexts.size(); ++i)
            {
                // The expected address comes from the node's offset in the written bytes, so the
                // comparison proves that this very node was reached, not just one with the same
                // symbol.
                const auto offset = nodeOffset (tree, c.expected[i].symbols);
                EXPECT_EQ (contexts[i].node, reinterpret_cast<const pelk::TrieNode*> (static_cast<const char*> (bytes.getData()) + offset));
                EXPECT_EQ (contexts[i].depth, c.expected[i].depth);
            }
        }
    }
}

// A file may list a symbol twice under the root, and in any order: the first in sibling
// order is the one a walk finds, so it is the one the list finds.
TEST (Trie, RootChildrenFindWhatAWalkFinds)
{
    // The root takes 8 bytes and each of three children 16, one node plus one entry, so 8 + 3 * 16
    // = 56.
    juce::MemoryBlock bytes (56, true);
    setU32 (bytes, 4, pelk::TrieNode::hasChildrenBit);   // the root, no entries
    // The link is relative: 16 at offset 8 leads to 24, and 0 ends the list. The 1u << 26 sets an
    // entry count of 1.
    const auto child = [&] (size_t offset, uint32_t next, uint32_t symbol, uint32_t value)
    {
        const float weight = 1.0f;
        setU32 (bytes, offset, next);
        setU32 (bytes, offset + 4, symbol | (1u << 26));
        bytes.copyFrom (&weight, (int) offset + 8, sizeof (weight));
        setU32 (bytes, offset + 12, value);
    };
    child (8, 16, 5, 51);
    child (24, 16, 5, 52);
    child (40, 0, 3, 30);
    ASSERT_TRUE (pelk::isValidTrie (bytes.getData(), bytes.getSize()));

    const auto* root = static_cast<const pelk::TrieNode*> (bytes.getData());
    const pelk::RootChildren children (root);

    // Value 51 belongs to the child at offset 8 and 52 to its duplicate at 24, so the value tells
    // which of them was found.
    EXPECT_EQ (children.find (5)->entries()[0].value, 51u);
    EXPECT_EQ (children.find (3)->entries()[0].value, 30u);
    EXPECT_EQ (children.find (4), nullptr);
    EXPECT_EQ (children.find (5u | (1u << 25)), nullptr);
    EXPECT_EQ (pelk::RootChildren (nullptr).find (5), nullptr);
}

TEST (Trie, RootWithoutChildrenOrNoRootGivesNoContexts)
{
    Node leaf;
    leaf.entries = { { 1.0f, 1 } };
    const auto bytes = writeTrie (leaf);

    std::vector<pelk::TrieContext> contexts;
    pelk::contextPath (static_cast<const pelk::TrieNode*> (bytes.getData()), { 0, 0 }, 2, 16, contexts);
    EXPECT_TRUE (contexts.empty());

    // Starts with one stale context, so an empty result shows that a null root still clears the
    // list.
    contexts.push_back ({});
    pelk::contextPath (nullptr, { 0 }, 1, 16, contexts);
    EXPECT_TRUE (contexts.empty());
}

TEST (Trie, NodeViewsReadTheWrittenLayout)
{
    Node root;
    root.at ({ 3 }).entries = { { 0.25f, 30 }, { 0.75f, 31 } };
    root.at ({ 3, 4 });
    root.at ({ 0x1FFFFFF });
    const auto bytes = writeTrie (root);
    const auto* node = static_cast<const pelk::TrieNode*> (bytes.getData());

    const auto* first = node->firstChild();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->symbol(), 3u);
    ASSERT_EQ (first->entryCount(), 2);
    EXPECT_EQ (first->entries()[1].weight, 0.75f);
    EXPECT_EQ (first->entries()[1].value, 31u);
    ASSERT_NE (first->firstChild(), nullptr);
    EXPECT_EQ (first->firstChild()->symbol(), 4u);
    EXPECT_EQ (first->firstChild()->nextSibling(), nullptr);

    const auto* second = first->nextSibling();
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (second->symbol(), 0x1FFFFFFu);
    // This symbol has all 25 of its bits set, so one that spilled into the child flag would show
    // here.
    EXPECT_FALSE (second->hasChildren());
    EXPECT_EQ (second->nextSibling(), nullptr);
}

TEST (Trie, ValidationRejectsLinksOutsideTheBytes)
{
    Node tree;
    tree.at ({ 1 }).entries = { { 1.0f, 1 } };
    tree.at ({ 2 });
    const auto good = writeTrie (tree);   // root 0..8, node 1 8..24, node 2 24..32
    ASSERT_EQ (good.getSize(), 32u);

    // When value is set, it replaces the 32-bit word at offset. A length above 32 grows the block
    // with zeros; a shorter one leaves the block alone and only tells the validator less.
    struct Case
    {
        const char* name;
        size_t offset;
        std::optional<uint32_t> value;
        size_t length;
        bool valid;
    };

    // Node 1 starts at 8, so a link of 32 leads to 40, past the end, while 0xFFFFFFF8 would wrap
    // to 0, the root. Five entries there would end at 8 + 8 + 5 * 8 = 56. In the 40-byte case the
    // added zeros form an empty node, a valid child for node 2.
    const Case cases[] = {
        { "as written", 0, {}, 32, true },
        { "shorter than a node", 0, {}, 7, false },
        { "last node cut off", 0, {}, 31, false },
        { "root's sibling link is never followed", 0, 0xFFFFFFF0, 32, true },
        { "sibling link past the end", 8, 32, 32, false },
        { "sibling link that wraps in 32 bits", 8, 0xFFFFFFF8, 32, false },
        { "unaligned sibling link", 8, 6, 32, false },
        { "entry count past the end", 12, 1u | (5u << 26), 32, false },
        { "children claimed by the last node", 28, 2u | pelk::TrieNode::hasChildrenBit, 32, false },
        { "children claimed, child fits", 28, 2u | pelk::TrieNode::hasChildrenBit, 32 + 8, true },
        { "63 entries claimed by the root", 4, 0x3Fu << 26 | pelk::TrieNode::hasChildrenBit, 32, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto bytes = good;
        bytes.setSize (std::max (bytes.getSize(), c.length), true);
        if (c.value.has_value())
            setU32 (bytes, c.offset, *c.value);

        EXPECT_EQ (pelk::isValidTrie (bytes.getData(), c.length), c.valid);
    }

    // The same valid bytes start 2 past an aligned address, so only their alignment can make them
    // fail.
    juce::MemoryBlock shifted (good.getSize() + 2, true);
    shifted.copyFrom (good.getData(), 2, good.getSize());
    EXPECT_FALSE (pelk::isValidTrie (static_cast<const char*> (shifted.getData()) + 2, good.getSize())) << "unaligned bytes";
}

TEST (Trie, ValidationIsLinearForLinksThatShareNodes)
{
    // Every node links to both of the next two nodes: a walk that follows each path would
    // take 2^n steps.
    constexpr int nodes = 200;
    // The last node stays all zero, with no child and no sibling, so every path ends there.
    juce::MemoryBlock bytes ((size_t) nodes * 8, true);

    for (int i = 0; i < nodes - 1; ++i)
    {
        // Without entries, a node's child is the next node, and a link of 16 leads to the one
        // after it. Node 198 gets 0 because 198 * 8 + 16 = 1600 is already the end of the block.
        const uint32_t next = i > 0 && i < nodes - 2 ? 16 : 0;
        setU32 (bytes, (size_t) i * 8, next);
        setU32 (bytes, (size_t) i * 8 + 4, pelk::TrieNode::hasChildrenBit);
    }

    EXPECT_TRUE (pelk::isValidTrie (bytes.getData(), bytes.getSize()));
}
