/*
 * Checks which files the folder reader accepts: regular files, reached directly or through links,
 * that resolve to a place inside their folder and are no longer than the limit. A table of cases
 * each builds one file in a fresh folder, then asks both the check and the read, which must agree.
 * Reads go through a helper that runs them on another thread, so that a read which blocks makes a
 * failed test rather than a stuck one. A second test reaches the folder itself through a link.
 */
#include "FolderFiles.h"

#include "SpecialFiles.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>

namespace
{

using pelk::test::SpecialFile;

// Shared by the check and the read, and small enough that files on both sides of the border cost
// nothing to make.
constexpr size_t limit = 1024;

/** Reads on another thread. Should the read still wait after ten seconds (opening a FIFO to
    read waits for a writer), the file gets a writer, so that the test fails rather than hangs. */
std::optional<juce::MemoryBlock> readWithoutHanging (const juce::File& file, bool& answered)
{
    // The async policy forces a thread of its own; a deferred task would not start until get(),
    // and the wait could not time it.
    auto reading = std::async (std::launch::async, [file] { return pelk::readPlainFileInItsFolder (file, limit); });
    answered = reading.wait_for (std::chrono::seconds (10)) == std::future_status::ready;

    // Opening for writing without blocking succeeds if a reader is waiting and fails at once if
    // none is. Closing it again gives the released reader an end of file, so get() below can
    // return.
    if (! answered)
        ::close (::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK));

    return reading.get();
}

TEST (FolderFiles, OnlyRegularFilesInsideTheirFolderAreReadUpToTheLimit)
{
    const struct
    {
        const char* name;
        std::function<void (const juce::File& file, const juce::File& folder)> make;
        std::optional<juce::String> content;   // nothing: refused
    } cases[] = {
        { "a plain file", [] (auto& f, auto&) { f.replaceWithText ("body"); }, "body" },
        { "an empty file", [] (auto& f, auto&) { f.create(); }, "" },
        { "a file of the limit", [] (auto& f, auto&) { f.replaceWithText (juce::String::repeatedString ("x", (int) limit)); },
          juce::String::repeatedString ("x", (int) limit) },
        { "a file one byte past the limit", [] (auto& f, auto&) { f.replaceWithText (juce::String::repeatedString ("x", (int) limit + 1)); },
          std::nullopt },
        { "a link to a file beside it", [] (auto& f, auto& d)
          {
              // The link's target is relative, so it resolves from the folder that holds the link.
              d.getChildFile ("real").replaceWithText ("beside");
              ASSERT_EQ (::symlink ("real", f.getFullPathName().toRawUTF8()), 0);
          }, "beside" },
        { "a link into a sub-folder", [] (auto& f, auto& d)
          {
              // create() also makes the missing "sub", which the write needs.
              d.getChildFile ("sub/real").create();
              d.getChildFile ("sub/real").replaceWithText ("below");
              ASSERT_EQ (::symlink ("sub/real", f.getFullPathName().toRawUTF8()), 0);
          }, "below" },
        { "a link up and back in", [] (auto& f, auto& d)
          {
              d.getChildFile ("real").replaceWithText ("round");
              // The target's text starts by leaving the folder, yet it resolves inside:
              // "../folder/real". A check of the text alone would refuse it.
              const auto target = "../" + d.getFileName() + "/real";
              ASSERT_EQ (::symlink (target.toRawUTF8(), f.getFullPathName().toRawUTF8()), 0);
          }, "round" },
        { "a dangling link", [] (auto& f, auto&) { ASSERT_EQ (::symlink ("nowhere", f.getFullPathName().toRawUTF8()), 0); }, std::nullopt },
        { "a folder", [] (auto& f, auto&) { f.createDirectory(); }, std::nullopt },
        { "nothing", [] (auto&, auto&) {}, std::nullopt },
        { pelk::test::describe (SpecialFile::fifo), [] (auto& f, auto&) { ASSERT_TRUE (placeSpecialFile (f, SpecialFile::fifo)); }, std::nullopt },
        { pelk::test::describe (SpecialFile::deviceLink), [] (auto& f, auto&) { ASSERT_TRUE (placeSpecialFile (f, SpecialFile::deviceLink)); }, std::nullopt },
        { pelk::test::describe (SpecialFile::sparse600MB), [] (auto& f, auto&) { ASSERT_TRUE (placeSpecialFile (f, SpecialFile::sparse600MB)); }, std::nullopt },
        { pelk::test::describe (SpecialFile::linkOutOfFolder), [] (auto& f, auto& d)
          { ASSERT_TRUE (placeSpecialFile (f, SpecialFile::linkOutOfFolder, d.getSiblingFile (d.getFileName() + "-outside"), "secret")); },
          std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const pelk::test::TemporaryFolder scratch;
        // One level down in the scratch folder, so that the outside file, "folder-outside", still
        // lies within scratch.
        const auto folder = scratch.get().getChildFile ("folder");
        folder.createDirectory();
        const auto file = folder.getChildFile ("file");
        // A failed ASSERT in make returns from that lambda only, so the checks below run all the
        // same.
        c.make (file, folder);

        // An empty file has content "", which is a value: it is accepted, unlike a refused one.
        EXPECT_EQ (pelk::isPlainFileInItsFolder (file, limit), c.content.has_value());

        bool answered = false;
        const auto bytes = readWithoutHanging (file, answered);
        EXPECT_TRUE (answered) << "the read waited";

        // The text "(refused)" matches no expected content, so a refused empty file fails here
        // instead of passing as "".
        if (c.content)
            EXPECT_EQ (bytes.value_or (juce::MemoryBlock ("(refused)", 9)).toString(), *c.content);
        else
            EXPECT_FALSE (bytes.has_value());
    }
}

TEST (FolderFiles, AFolderReachedThroughALinkHoldsItsFiles)
{
    const pelk::test::TemporaryFolder scratch;
    const auto real = scratch.get().getChildFile ("real");
    real.getChildFile ("file").create();
    real.getChildFile ("file").replaceWithText ("kept elsewhere");
    ASSERT_EQ (::symlink (real.getFullPathName().toRawUTF8(), scratch.get().getChildFile ("linked").getFullPathName().toRawUTF8()), 0);

    // The path leads out of scratch/linked once resolved, yet the file is accepted: what counts is
    // the folder's real place, not the path as written.
    const auto file = scratch.get().getChildFile ("linked/file");
    EXPECT_TRUE (pelk::isPlainFileInItsFolder (file, limit));
    EXPECT_EQ (pelk::readPlainFileInItsFolder (file, limit).value_or (juce::MemoryBlock()).toString(), "kept elsewhere");
}

} // namespace
