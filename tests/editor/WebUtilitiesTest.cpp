/*
 * Checks four jobs of pelk::web: building a result object, deciding which text may be opened as a
 * link, finding a MIME type from a file name, and finishing a "save as" by copying a source file
 * to the chosen place. The first three are compared with expected values held in memory. The save
 * tests work on real files and check both sides: the reply, and what the folder holds afterwards.
 * Counting the folder's entries is how they notice a stray temporary file or an unwanted copy. The
 * last test repeats the failing save on a disk without enough room.
 */
#include "WebUtilities.h"

#include "FullDisk.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

namespace
{

using pelk::test::FullDisk;

// The text passed with a success is dropped, while a failure has an error property even when its
// text is empty. Comparing the JSON text also pins the order of the properties and shows that
// there are no others.
TEST (WebUtilities, ResultHoldsSuccessAndOnlyAFailureCarriesError)
{
    const auto ok = pelk::web::makeResult (true, "ignored");
    EXPECT_EQ (juce::JSON::toString (ok, true), R"({"success": true})");

    const auto failed = pelk::web::makeResult (false, {});
    EXPECT_EQ (juce::JSON::toString (failed, true), R"({"success": false, "error": ""})");
}

// Accepted text comes back unchanged, upper case included. The exception is a bare mail address,
// which gains "mailto:" in front. Refused text gives an empty optional, not an empty string.
TEST (WebUtilities, OnlyWebAndMailAddressesAreOpenable)
{
    const struct
    {
        const char* text;
        const char* link; // nullptr: refused
    } cases[] = {
        { "https://example.com/help?a=1#b", "https://example.com/help?a=1#b" },
        { "HTTP://EXAMPLE.COM", "HTTP://EXAMPLE.COM" },
        { "http://user@example.com/", "http://user@example.com/" },
        { "mailto:support@example.com", "mailto:support@example.com" },
        { "support@example.com", "mailto:support@example.com" },
        { "mailto:first.last+tag@mail.example.co.uk", "mailto:first.last+tag@mail.example.co.uk" },
        { "https://example.com/$(id)", "https://example.com/$(id)" },   // one argument, never a shell's text
        { "", nullptr },
        { "mailto:", nullptr },
        { "mailto:a@example.com?attach=/home/user/.ssh/id_rsa", nullptr },   // mail programs attach the file
        { "mailto:a@example.com?subject=x", nullptr },
        { "mailto:-a@example.com", nullptr },   // read as an option by a handler that passes it on
        { "-a@example.com", nullptr },
        { "mailto:a@-example.com", nullptr },
        { "mailto:a@example.com,b@example.com", nullptr },
        { "mailto:a%3Fattach=x@example.com", nullptr },
        { "mailto:@example.com", nullptr },
        { "mailto:a@", nullptr },
        { "http://", nullptr },
        { "http:///etc/passwd", nullptr },
        { "https://?x", nullptr },
        { "file:///etc/passwd", nullptr },
        { "/usr/bin/xterm", nullptr },
        { "xterm", nullptr },
        { "javascript:alert(1)", nullptr },
        { "ftp://example.com/", nullptr },
        { "smb://server/share", nullptr },
        { "https://example.com/a b", nullptr },
        { "https://example.com/\n--help", nullptr },
        { "support@example.com\tx", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto link = pelk::web::toOpenableLink (c.text);

        // gtest evaluates the streamed message only when the check fails, which here means that
        // link holds a value, so *link is not read from an empty optional.
        if (c.link == nullptr)
            EXPECT_FALSE (link.has_value()) << *link;
        else
            EXPECT_EQ (link.value_or ("(refused)"), c.link);
    }
}

// What follows the last dot decides, so "archive.tar.gz" is looked up as "gz", which has no type
// of its own and gets the general one. A name without a dot counts as an extension itself: "css"
// gives text/css.
TEST (WebUtilities, MimeTypesFollowTheLastExtensionInAnyLetterCase)
{
    const struct
    {
        const char* name;
        const char* type;
    } cases[] = {
        { "HalcyraUI.html", "text/html" },
        { "InterVariable.WOFF2", "font/woff2" },
        { "themes/Dark/theme.css", "text/css" },
        { "a/b.js", "text/javascript" },
        { "x.json", "application/json" },
        { "x.woff", "font/woff" },
        { "x.ttf", "font/ttf" },
        { "x.otf", "font/otf" },
        { "x.svg", "image/svg+xml" },
        { "x.png", "image/png" },
        { "photo.JPG", "image/jpeg" },
        { "x.jpeg", "image/jpeg" },
        { "x.gif", "image/gif" },
        { "x.webp", "image/webp" },
        { "archive.tar.gz", "application/octet-stream" },
        { "css", "text/css" },
        { "", "application/octet-stream" },
        { "name.", "application/octet-stream" },
        { "x.htm", "application/octet-stream" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (pelk::web::getMimeType (c.name), c.type);
    }
}

// gtest builds a new fixture for each test, so each starts with export.mid as the one file
// written. folder must stay declared before source, because members are initialised in that order
// and source is written through folder.
class SaveCompletion : public testing::Test
{
protected:
    pelk::test::TemporaryFolder folder;
    juce::File source = folder.write ("export.mid", juce::MemoryBlock ("MThd-new", 8));
};

// An extension that already matches in another letter case is kept, as in "Take.MID". Any other is
// replaced from the last dot on: "Take.tar.gz" becomes "Take.tar.mid". The rows share one folder,
// so "Take.txt" and "Take." also save over the Take.mid left by the first row.
TEST_F (SaveCompletion, ChoicesGetTheExtensionAndReceiveACopy)
{
    const struct
    {
        const char* chosen;
        const char* saved;
    } cases[] = {
        { "Take", "Take.mid" },
        { "Take.txt", "Take.mid" },
        { "Take.MID", "Take.MID" },
        { "Take.", "Take.mid" },
        { "Take.tar.gz", "Take.tar.mid" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.chosen);
        const auto reply = pelk::web::completeSaveAs (folder.get().getChildFile (c.chosen), source, "mid");
        const auto saved = folder.get().getChildFile (c.saved);

        EXPECT_TRUE (static_cast<bool> (reply["success"]));
        EXPECT_FALSE (reply.hasProperty ("error"));
        EXPECT_EQ (reply["filePath"].toString(), saved.getFullPathName());
        EXPECT_EQ (saved.loadFileAsString(), "MThd-new");
    }

    // No file may appear under the name as it was chosen, and the source must still be there: the
    // save copies it and does not move it.
    EXPECT_FALSE (folder.get().getChildFile ("Take").exists());
    EXPECT_EQ (source.loadFileAsString(), "MThd-new");
}

// An empty juce::File stands for a closed dialog. The one entry counted is the fixture's
// export.mid.
TEST_F (SaveCompletion, CancelRepliesWithoutWritingAnything)
{
    const auto reply = pelk::web::completeSaveAs ({}, source, "mid");

    EXPECT_EQ (juce::JSON::toString (reply, true), R"({"success": false, "error": "User cancelled"})");
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

// Writing a file over itself could empty it before it has been read, so the source's content is
// checked as well as the reply, which still reports success with the chosen path.
TEST_F (SaveCompletion, ChoosingTheSourceItselfCopiesNothing)
{
    for (const auto& chosen : { source, folder.get().getChildFile ("EXPORT.MID") })
    {
        SCOPED_TRACE (chosen.getFileName());
        const auto reply = pelk::web::completeSaveAs (chosen, source, "mid");

        EXPECT_TRUE (static_cast<bool> (reply["success"]));
        EXPECT_EQ (reply["filePath"].toString(), chosen.getFullPathName());
        EXPECT_EQ (source.loadFileAsString(), "MThd-new");
        EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    }
}

// The old text has 22 bytes and the new one 8, so a save that wrote over the start without cutting
// the rest would leave 14 old bytes behind.
TEST_F (SaveCompletion, AnExistingFileIsReplacedWhole)
{
    const auto existing = folder.write ("Old.mid", juce::MemoryBlock ("a much longer old file", 22));

    const auto reply = pelk::web::completeSaveAs (existing, source, "mid");

    EXPECT_TRUE (static_cast<bool> (reply["success"]));
    EXPECT_EQ (existing.loadFileAsString(), "MThd-new");
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
}

// Two sources that cannot be copied as files: a folder and a path where nothing exists. The three
// entries expected are export.mid, Old.mid and the folder named folder.mid.
TEST_F (SaveCompletion, AFailedCopyKeepsTheExistingFileAndLeavesNoTemporary)
{
    const auto existing = folder.write ("Old.mid", juce::MemoryBlock ("old", 3));
    const auto unreadableSource = folder.get().getChildFile ("folder.mid");
    ASSERT_TRUE (unreadableSource.createDirectory());

    for (const auto& badSource : { unreadableSource, folder.get().getChildFile ("missing.mid") })
    {
        SCOPED_TRACE (badSource.getFileName());
        const auto reply = pelk::web::completeSaveAs (existing, badSource, "mid");

        EXPECT_EQ (juce::JSON::toString (reply, true), R"({"success": false, "error": "Failed to save file"})");
        EXPECT_EQ (existing.loadFileAsString(), "old");
        EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 3);
    }
}

class SaveCompletionOnAFullDisk : public testing::TestWithParam<FullDisk::Kind>
{
};

TEST_P (SaveCompletionOnAFullDisk, ACopyThatDoesNotFitFailsAndKeepsTheChosenFile)
{
    const FullDisk disk (GetParam());
    if (! disk.available())
        GTEST_SKIP() << "a tmpfs cannot be mounted here";

    const pelk::test::TemporaryFolder elsewhere;
    // The source lies outside the small disk, so it takes none of its room, and at three times
    // FullDisk::room it cannot fit there.
    const auto source = elsewhere.write ("export.mid", juce::MemoryBlock (3 * FullDisk::room, true));
    const auto chosen = disk.get().getChildFile ("Take.mid");
    ASSERT_TRUE (chosen.replaceWithText ("MThd-old"));

    // The lambda returns true only for the exact failure reply, so a save that claims success
    // fails the test.
    EXPECT_TRUE (disk.writeWhenFull ([&]
    {
        const auto reply = pelk::web::completeSaveAs (chosen, source, "mid");
        return juce::JSON::toString (reply, true) == R"({"success": false, "error": "Failed to save file"})";
    })) << "the failure is reported";

    EXPECT_EQ (chosen.loadFileAsString(), "MThd-old");
    EXPECT_EQ (disk.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P (FullDisks, SaveCompletionOnAFullDisk,
                          pelk::test::fullDisks(), pelk::test::fullDiskName);

} // namespace
