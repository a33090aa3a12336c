/*
 * Checks which byte blocks load as a drum kit and which file is taken from a list of candidates.
 * The kits are built in memory by writeDrumKit from a one-node tree, then damaged at known offsets
 * before fromData or loadFirst reads them.
 */
#include "DrumKit.h"
#include "ModelWriter.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <functional>

using namespace pelk::modelfile;

namespace
{
    Node kitTree()
    {
        Node root;
        root.at ({ 0x101 }).entries = { { 1.0f, 3 } };
        return root;
    }

    void setU32 (juce::MemoryBlock& block, size_t offset, uint32_t value)
    {
        block.copyFrom (&value, (int) offset, sizeof (value));
    }
}

TEST (DrumKit, Acceptance)
{
    struct Case
    {
        const char* name;
        std::function<juce::MemoryBlock()> bytes;
        bool accepted;
        bool foldLevels = false;
    };

    // The header takes 12 bytes, with the version at 4 and the flags at 8, and a bare root adds 8,
    // so 20 bytes is the least that loads. The flag byte 0xFE sets every bit but the lowest, and
    // foldLevels must still be false.
    const Case cases[] = {
        { "kit", [] { return writeDrumKit (kitTree(), false); }, true },
        { "kit folding levels", [] { return writeDrumKit (kitTree(), true); }, true, true },
        { "other flag bits are not read", [] { auto b = writeDrumKit (kitTree(), false); b[8] = (char) 0xFE; return b; }, true, false },
        { "root alone, 20 bytes", [] { return writeDrumKit ({}, false); }, true },
        { "19 bytes", [] { auto b = writeDrumKit ({}, false); b.setSize (19); return b; }, false },
        { "version 3", [] { auto b = writeDrumKit (kitTree(), false); setU32 (b, 4, 3); return b; }, false },
        { "wrong tag", [] { auto b = writeDrumKit (kitTree(), false); b[3] = '1'; return b; }, false },
        { "trie cut short", [] { auto b = writeDrumKit (kitTree(), false); b.setSize (b.getSize() - 4); return b; }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto bytes = c.bytes();
        const auto kit = pelk::DrumKit::fromData (bytes);

        ASSERT_EQ (kit.has_value(), c.accepted);
        if (! c.accepted)
            continue;

        EXPECT_EQ (kit->size, bytes.getSize());
        EXPECT_EQ (kit->data, bytes);
        EXPECT_EQ (kit->foldLevels, c.foldLevels);
        // The root must point into the kit's own data, not into the block passed in, which may be
        // gone while the kit is still used.
        EXPECT_EQ (reinterpret_cast<const char*> (kit->trieRoot), static_cast<const char*> (kit->data.getData()) + 12);
    }
}

TEST (DrumKit, FirstAcceptedFileWins)
{
    pelk::test::TemporaryFolder folder;
    auto bad = writeDrumKit (kitTree(), false);
    setU32 (bad, 4, 3);

    const auto missing = folder.get().getChildFile ("kit_none.bin");
    const auto rejected = folder.write ("kit_bad.bin", bad);
    const auto good = folder.write ("kit_good.bin", writeDrumKit (kitTree(), true));
    // This kit would load too, but it has no children and does not fold levels, so the checks
    // below can tell it from the good one.
    const auto other = folder.write ("kit_other.bin", writeDrumKit ({}, false));

    const auto kit = pelk::DrumKit::loadFirst ({ missing, rejected, good, other });
    ASSERT_NE (kit.trieRoot, nullptr);
    EXPECT_TRUE (kit.foldLevels);
    EXPECT_EQ (kit.trieRoot->firstChild()->symbol(), 0x101u);

    const auto none = pelk::DrumKit::loadFirst ({ missing, rejected });
    EXPECT_EQ (none.trieRoot, nullptr);
    EXPECT_EQ (none.size, 0u);
    EXPECT_TRUE (none.data.isEmpty());
}
