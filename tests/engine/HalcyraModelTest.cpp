/*
 * Checks the loading of model files in three layouts: legacy, with the trie at byte 0; version 1,
 * with the trie at 12; and version 2, with a trie length L at 12, the trie at 16 and a styles
 * section behind it. Files are built by the writer functions, altered at computed offsets and
 * passed to load, which gives null for a rejected file. Later tests look at what a loaded model
 * offers: converted legacy nodes, style indices and the entries a style substitutes for a node's
 * own.
 */
#include "HalcyraModel.h"
#include "ModelWriter.h"

#include <gtest/gtest.h>

#include <functional>

using namespace pelk::modelfile;

namespace
{
    void setU32 (juce::MemoryBlock& block, size_t offset, uint32_t value)
    {
        block.copyFrom (&value, (int) offset, sizeof (value));
    }

    // Copies the bytes out instead of casting the pointer, so the offset need not be aligned.
    uint32_t getU32 (const juce::MemoryBlock& block, size_t offset)
    {
        uint32_t value;
        std::memcpy (&value, static_cast<const char*> (block.getData()) + offset, sizeof (value));
        return value;
    }

    juce::MemoryBlock bytesOf (std::initializer_list<uint8_t> bytes)
    {
        return { std::data (bytes), bytes.size() };
    }

    // Takes the block by value, so a test can pass its own copy and still use it after the load.
    std::unique_ptr<HalcyraModel> load (juce::MemoryBlock bytes)
    {
        return HalcyraModel::fromData ({}, std::move (bytes));
    }

    Node smallTree()
    {
        Node root;
        root.at ({ 1 }).entries = { { 1.0f, 10 }, { 2.0f, 11 } };
        root.at ({ 1, 2 }).entries = { { 1.0f, 12 } };
        root.at ({ 3 }).entries = { { 1.0f, 13 } };
        return root;
    }

    Style style (std::string name, std::vector<StyleOverride> overrides = {})
    {
        return { std::move (name), std::move (overrides) };
    }

    // A version-2 file of smallTree with one style; the style's first key starts at 16 + L + 28.
    juce::MemoryBlock oneStyleFile()
    {
        return writeVersion2 (smallTree(), { style ("acid", { { { 1 }, { { 5.0f, 50 } } }, { { 3 }, { { 6.0f, 60 } } } }) });
    }

    // Skips the 16-byte header, the trie and the 4-byte style count. From here a style has its
    // name at 0, its key count at 16 and its keys from 24, each key being a 4-byte node offset
    // followed by a 4-byte entry range.
    size_t styleStart (const juce::MemoryBlock& file) { return 16 + getU32 (file, 12) + 4; }
}

TEST (HalcyraModel, AcceptanceOfFiles)
{
    const auto trieLength = writeTrie (smallTree()).getSize();

    struct Case
    {
        const char* name;
        std::function<juce::MemoryBlock()> bytes;
        bool accepted;
    };

    // Most cases sit right at a limit. A root takes 8 bytes, so version 1 needs 20 and L must be
    // at least 8. L = 0xFFFFFFF8 plus 16 is 8 in 32 bits, and 0x20000000 keys of 8 bytes come to
    // 0, so both would pass a check done in 32 bits. The bad range adds 1 and 2 to reach entry 3
    // where the style has 2. A key offset needs 8 bytes before the end of the trie: L - 8 loads
    // and L - 7 does not.
    const Case cases[] = {
        { "7 bytes", [] { return juce::MemoryBlock (7, true); }, false },
        { "legacy root alone, 8 bytes", [] { return juce::MemoryBlock (8, true); }, true },
        { "legacy tree", [] { return writeLegacy (smallTree()); }, true },
        { "unknown first word", [] { auto b = writeVersion1 (smallTree()); b[0] = 'X'; return b; }, false },
        { "PKHL in 11 bytes", [] { return bytesOf ({ 'P', 'K', 'H', 'L', 1, 0, 0, 0, 0, 0, 0 }); }, false },
        { "version 3", [] { auto b = writeVersion1 (smallTree()); setU32 (b, 4, 3); return b; }, false },
        { "version 1", [] { return writeVersion1 (smallTree()); }, true },
        { "version 1 of 20 bytes", [] { return writeVersion1 ({}); }, true },
        { "version 1 of 19 bytes", [] { auto b = writeVersion1 ({}); b.setSize (19); return b; }, false },
        { "version 1 with a child past the end", [] { auto b = writeVersion1 (smallTree()); b.setSize (b.getSize() - 8); return b; }, false },
        { "version 2 without styles", [] { return writeVersion2 (smallTree(), {}); }, true },
        { "version 2 with a style", [] { return oneStyleFile(); }, true },
        { "version 2 of 23 bytes", [] { auto b = writeVersion2 ({}, {}); b.setSize (23); return b; }, false },
        { "version 2 with L = 7", [] { auto b = writeVersion2 ({}, {}); setU32 (b, 12, 7); return b; }, false },
        { "version 2 with 16 + L past the end", [=] { auto b = writeVersion2 (smallTree(), {}); setU32 (b, 12, (uint32_t) b.getSize()); return b; }, false },
        { "version 2 with L that wraps in 32 bits", [] { auto b = writeVersion2 ({}, {}); setU32 (b, 12, 0xFFFFFFF8); return b; }, false },
        { "version 2 whose trie ends the file", [=] { auto b = writeVersion2 (smallTree(), {}); b.setSize (16 + trieLength); return b; }, false },
        { "version 2 with a bad child inside L", [=] { auto b = writeVersion2 (smallTree(), {}); setU32 (b, 12, (uint32_t) trieLength - 8); return b; }, false },
        { "styles section shorter than one header", [] { auto b = oneStyleFile(); b.setSize (styleStart (b) + 23); return b; }, false },
        { "style running past the section", [] { auto b = oneStyleFile(); b.setSize (b.getSize() - 1); return b; }, false },
        { "key count whose size wraps in 32 bits", [] { auto b = oneStyleFile(); setU32 (b, styleStart (b) + 16, 0x20000000); return b; }, false },
        { "keys not increasing", [] { auto b = oneStyleFile(); setU32 (b, styleStart (b) + 32, getU32 (b, styleStart (b) + 24)); return b; }, false },
        { "key range past the entries", [] { auto b = oneStyleFile(); setU32 (b, styleStart (b) + 28, 1u | (2u << 26)); return b; }, false },
        { "key offset past the trie", [] { auto b = oneStyleFile(); setU32 (b, styleStart (b) + 32, getU32 (b, 12) - 7); return b; }, false },
        { "key offset ending the trie", [] { auto b = oneStyleFile(); setU32 (b, styleStart (b) + 32, getU32 (b, 12) - 8); return b; }, true },
        { "second style header missing", [] { auto b = oneStyleFile(); setU32 (b, styleStart (b) - 4, 2); return b; }, false },
        { "bytes after the last style", [] { auto b = oneStyleFile(); b.setSize (b.getSize() + 5, true); return b; }, true },
        { "styles after a trie length not a multiple of 4", [] {
              // Rebuilds the file with two zero bytes between trie and styles. After the second
              // append, shifted is 2 bytes longer than what was taken from b, hence the - 2 in the
              // source position and the + 2 in the length. Raising L by 2 to match leaves the
              // misplaced styles as the only thing wrong.
              auto b = oneStyleFile();
              juce::MemoryBlock shifted;
              shifted.append (b.getData(), 16 + getU32 (b, 12));
              shifted.append ("\0\0", 2);
              shifted.append (static_cast<const char*> (b.getData()) + shifted.getSize() - 2, b.getSize() - shifted.getSize() + 2);
              setU32 (shifted, 12, getU32 (b, 12) + 2);
              return shifted; }, false },
        { "no styles after a trie length not a multiple of 4", [] {
              // Byte 24 is the end of the root, so the padding falls inside L = 10 and the style
              // count moves to 26. With a count of 0 no style data follows that would need
              // alignment, and the file loads.
              auto b = writeVersion2 ({}, {});
              b.insert ("\0\0", 2, 24);
              setU32 (b, 12, 10);
              return b; }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto model = load (c.bytes());
        EXPECT_EQ (model != nullptr, c.accepted);
    }
}

TEST (HalcyraModel, VersionsPlaceTheRootAndTakeOverTheBytes)
{
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        size_t rootOffset;
        bool legacy;
    };

    // The root must lie in the model's own data. The legacy root is at 0 because that layout has
    // no header in front of the trie.
    const Case cases[] = {
        { "version 1", writeVersion1 (smallTree()), 12, false },
        { "version 2", writeVersion2 (smallTree(), {}), 16, false },
        { "legacy", writeLegacy (smallTree()), 0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto model = load (c.bytes);
        ASSERT_NE (model, nullptr);
        EXPECT_EQ (model->legacy, c.legacy);
        EXPECT_EQ (reinterpret_cast<const char*> (model->trieRoot), static_cast<const char*> (model->data.getData()) + c.rootOffset);
        EXPECT_EQ (model->trieRoot->firstChild()->entries()[1].value, 11u);
        EXPECT_TRUE (model->styles.empty());
        EXPECT_EQ (model->acidStyleIndex, -1);
        EXPECT_EQ (model->fourFourStyleIndex, -1);
    }
}

TEST (HalcyraModel, LegacyConversionMatchesTheNodeFormat)
{
    auto tree = smallTree();
    // Gives node 3 a child as well, so both children of the root have links to convert.
    tree.at ({ 3, 4 }).entries = { { 0.5f, 0xFFFF } };

    juce::MemoryBlock converted;
    ASSERT_TRUE (HalcyraModel::convertLegacy (writeLegacy (tree), converted));
    EXPECT_EQ (converted, writeTrie (tree));
}

TEST (HalcyraModel, LegacyNodesKeepTheirFirst63Entries)
{
    Node tree;
    auto& big = tree.at ({ 1 });
    // Seven entries over the limit of 63. Dropping them shortens the node by 7 * 8 = 56 bytes, so
    // links that lead past it must shrink with it. The byte comparison checks that, and so does
    // the walk to node 1.2 and node 3 further down.
    for (uint32_t i = 0; i < 70; ++i)
        big.entries.push_back ({ (float) i, i });
    tree.at ({ 1, 2 }).entries = { { 1.0f, 12 } };
    tree.at ({ 3 }).entries = { { 1.0f, 13 } };

    auto expected = tree;
    expected.at ({ 1 }).entries.resize (63);

    juce::MemoryBlock converted;
    ASSERT_TRUE (HalcyraModel::convertLegacy (writeLegacy (tree), converted));
    EXPECT_EQ (converted, writeTrie (expected));

    const auto model = load (writeLegacy (tree));
    ASSERT_NE (model, nullptr);
    const auto* node = model->trieRoot->firstChild();
    EXPECT_EQ (node->entryCount(), 63);
    EXPECT_EQ (node->firstChild()->entries()[0].value, 12u);
    EXPECT_EQ (node->nextSibling()->entries()[0].value, 13u);
}

TEST (HalcyraModel, LegacyFilesThatDoNotTile)
{
    // smallTree as legacy: root 0..8, node 1 at 8 (2 entries) to 32, node 1.2 at 32..48, node 3 at 48..64.
    struct Case
    {
        const char* name;
        std::function<void (juce::MemoryBlock&)> damage;
    };

    // A sibling link counts from its own node, here the one at 8. So 32 leads to 40, among the
    // entries of node 1.2; 64 leads to 72, past the end at 64; and 0xFFFFFFF8 wraps round to 0,
    // the root. Byte 53 belongs to the header of node 3, and setting it claims children where the
    // file has already ended. Spare bytes at the end are refused too, unlike those after the last
    // style of a version 2 file.
    const Case cases[] = {
        { "5 bytes after the last node", [] (auto& b) { b.setSize (b.getSize() + 5, true); } },
        { "last node's entries cut", [] (auto& b) { b.setSize (b.getSize() - 4); } },
        { "sibling link into a node's entries", [] (auto& b) { setU32 (b, 8, 32); } },
        { "sibling link past the end", [] (auto& b) { setU32 (b, 8, 64); } },
        { "sibling link that wraps in 32 bits", [] (auto& b) { setU32 (b, 8, 0xFFFFFFF8); } },
        { "children claimed by the last node", [] (auto& b) { b[53] = 1; } },
    };

    // The undamaged file must load, or the rejections below would prove nothing.
    ASSERT_NE (load (writeLegacy (smallTree())), nullptr);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto bytes = writeLegacy (smallTree());
        c.damage (bytes);
        EXPECT_EQ (load (bytes), nullptr);
    }
}

TEST (HalcyraModel, StyleNamesAndIndices)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> styles;
        int acid;
        int fourFour;
    };

    // Names must match exactly, so a capital letter or the trailing space in "4/4 " leaves the
    // index at -1. Of two equal names the lower index wins.
    const Case cases[] = {
        { "none", {}, -1, -1 },
        { "both", { "4/4", "acid" }, 1, 0 },
        { "two named acid: the first", { "x", "acid", "acid" }, 1, -1 },
        { "letter case counts", { "Acid", "ACID", "4/4 " }, -1, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<Style> styles;
        for (const auto& name : c.styles)
            styles.push_back (style (name));

        const auto model = load (writeVersion2 (smallTree(), styles));
        ASSERT_NE (model, nullptr);
        ASSERT_EQ (model->styles.size(), c.styles.size());
        EXPECT_EQ (model->acidStyleIndex, c.acid);
        EXPECT_EQ (model->fourFourStyleIndex, c.fourFour);
    }

    // Sixteen characters fill the name field up to the key count with no room for a terminating
    // zero, so reading must stop at the field's length. The single byte 0xE9 must come out as the
    // character é, although alone it is not valid UTF-8.
    const auto model = load (writeVersion2 (smallTree(), { style ("0123456789abcdef"), style ("caf\xe9") }));
    ASSERT_NE (model, nullptr);
    EXPECT_EQ (model->styles[0].name, "0123456789abcdef");
    EXPECT_EQ (model->styles[1].name, juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9")));
    EXPECT_EQ (model->findStyle ("0123456789abcdef"), 0);
}

TEST (HalcyraModel, DistributionUnderStyles)
{
    // acid lists node 1 and, with no entries, node 3; 4/4 lists node 1 and node 1.2.
    const auto model = load (writeVersion2 (smallTree(),
                                            { style ("acid", { { { 1 }, { { 1.0f, 100 } } }, { { 3 }, {} } }),
                                              style ("4/4", { { { 1 }, { { 1.0f, 200 }, { 1.0f, 201 } } }, { { 1, 2 }, { { 1.0f, 212 } } } }) }));
    ASSERT_NE (model, nullptr);
    const int acid = model->acidStyleIndex, four = model->fourFourStyleIndex;
    ASSERT_EQ (acid, 0);
    ASSERT_EQ (four, 1);

    // Style keys are offsets into the trie, so the nodes looked up have to come from this same
    // model.
    const auto* node1 = model->trieRoot->firstChild();
    const auto* node12 = node1->firstChild();
    const auto* node3 = node1->nextSibling();

    struct Case
    {
        const char* name;
        const pelk::TrieNode* node;
        int styleA, styleB;
        int count;
        uint32_t firstValue;
    };

    // The first style that lists the node supplies its entries, then the second, and only if
    // neither does are the node's own used. Being listed is what counts, not having entries: acid
    // lists node 3 with none, so the result is empty and the node's own value 13 is not used. An
    // index past the last style acts like -1. The root's count is 0 because it has no entries of
    // its own.
    const Case cases[] = {
        { "no styles", node1, -1, -1, 2, 10 },
        { "index past the last style", node1, 2, 7, 2, 10 },
        { "both list the node: the first wins", node1, acid, four, 1, 100 },
        { "only the second lists it", node12, acid, four, 1, 212 },
        { "the second alone", node1, -1, four, 2, 200 },
        { "neither lists it", node12, acid, -1, 1, 12 },
        { "a key with no entries empties the list", node3, acid, four, 0, 0 },
        { "root listed by no style", model->trieRoot, acid, four, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto d = model->distribution (c.node, c.styleA, c.styleB);
        ASSERT_EQ (d.count, c.count);

        if (c.count > 0)
        {
            EXPECT_EQ (d.entries[0].value, c.firstValue);
        }
    }
}
