/*
 * Writes files through writeFileAtomically and checks three things: a success replaces the target
 * whole, a refusal leaves it as it was, and neither leaves an extra entry in the folder. Two tests
 * work in a fresh temporary folder; the parameterised one repeats its checks for each kind of full
 * disk. Leftovers are found by counting the folder's entries.
 */
#include "AtomicFile.h"
#include "FullDisk.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

using pelk::writeFileAtomically;
using pelk::test::FullDisk;
using pelk::test::TemporaryFolder;

namespace
{
    // The load result is dropped: an unreadable file gives an empty block, which then differs from
    // the expected bytes.
    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    // MemoryBlock copies the bytes, so the temporary string may end with this statement.
    juce::MemoryBlock filled (size_t size, char c) { return { std::string (size, c).data(), size }; }

    // Hidden ones too: the temporary files are.
    int entriesIn (const juce::File& folder)
    {
        return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*");
    }

    bool write (const juce::File& target, const juce::MemoryBlock& bytes)
    {
        return writeFileAtomically (target, bytes.getData(), bytes.getSize());
    }
}

TEST (AtomicFile, WritesNewFilesAndReplacesOldOnesWhole)
{
    TemporaryFolder folder;
    const auto target = folder.get().getChildFile ("a.mid");

    ASSERT_TRUE (write (target, filled (100000, 'o')));
    EXPECT_EQ (bytesOf (target), filled (100000, 'o'));

    // Shorter than the old file: nothing of it may stay behind.
    ASSERT_TRUE (write (target, filled (10, 'n')));
    EXPECT_EQ (bytesOf (target), filled (10, 'n'));

    // Null is accepted with size 0. A missing file has size 0 too; the entry count below shows
    // that the file is still there.
    ASSERT_TRUE (writeFileAtomically (target, nullptr, 0));
    EXPECT_EQ (target.getSize(), 0);

    EXPECT_EQ (entriesIn (folder.get()), 1) << "no temporary file is left";
}

TEST (AtomicFile, ATargetThatCannotBeWrittenIsLeftAsItWas)
{
    TemporaryFolder folder;
    const auto occupied = folder.get().getChildFile ("occupied");
    ASSERT_TRUE (occupied.getChildFile ("keep").create().wasOk());   // a folder in the file's place

    EXPECT_FALSE (write (occupied, filled (10, 'n')));
    EXPECT_TRUE (occupied.getChildFile ("keep").existsAsFile());
    // The count is not recursive: the one entry is the folder itself, not the file inside it.
    EXPECT_EQ (entriesIn (folder.get()), 1);

    EXPECT_FALSE (write (folder.get().getChildFile ("missing/a.mid"), filled (10, 'n')));
    EXPECT_FALSE (write (juce::File(), filled (10, 'n')));
    // Null with a size above 0 is refused before anything appears under the name.
    EXPECT_FALSE (writeFileAtomically (folder.get().getChildFile ("b"), nullptr, 10));
    EXPECT_EQ (entriesIn (folder.get()), 1);
}

class AtomicFileOnAFullDisk : public testing::TestWithParam<FullDisk::Kind>
{
};

TEST_P (AtomicFileOnAFullDisk, AShortWriteFailsAndKeepsThePreviousFile)
{
    const FullDisk disk (GetParam());
    if (! disk.available())
        GTEST_SKIP() << "a tmpfs cannot be mounted here";

    const auto target = disk.get().getChildFile ("a.mid");
    // Written while there is room, so that the failing write has something to lose.
    ASSERT_TRUE (write (target, filled (100, 'o')));

    EXPECT_FALSE (disk.writeWhenFull ([&] { return write (target, filled (3 * FullDisk::room, 'n')); }));
    EXPECT_EQ (bytesOf (target), filled (100, 'o'));
    EXPECT_EQ (entriesIn (disk.get()), 1) << "the temporary file is removed";

    // What fits still goes in: the disk is full, not broken.
    EXPECT_TRUE (disk.writeWhenFull ([&] { return write (target, filled (FullDisk::room / 2, 'n')); }));
    EXPECT_EQ (bytesOf (target), filled (FullDisk::room / 2, 'n'));
    EXPECT_EQ (entriesIn (disk.get()), 1);
}

INSTANTIATE_TEST_SUITE_P (FullDisks, AtomicFileOnAFullDisk,
                          pelk::test::fullDisks(), pelk::test::fullDiskName);
