/*
 * Checks how a folder reserved to the current user is obtained inside a given parent, whatever
 * already has its name. Each case makes a fresh parent, puts one kind of entry under the expected
 * name, asks for the folder and inspects the outcome through file modes. A real folder of this
 * user is used, and closed to others if need be; any other entry stays as it was and a folder with
 * a longer name is used instead.
 */
#include "PrivateFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // lstat describes a link itself and not its target, so a link returned as the result would
    // fail the S_ISDIR check. The value holds the file type as well as the permissions, and is 0
    // when nothing is there.
    unsigned modeOf (const juce::File& file)
    {
        struct stat info {};
        return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (unsigned) info.st_mode : 0u;
    }
}

TEST (PrivateFolder, UsesOnlyAFolderOfThisUserAndAnotherNameWhenTheNameIsTaken)
{
    enum class Before { missing, ownPrivate, ownOpen, plainFile, linkToOwnFolder, danglingLink, otherUsersFolder };

    struct Case
    {
        const char* name;
        Before before;
        bool byItsName;   // else under another name
    };

    const Case cases[] = {
        { "missing: created", Before::missing, true },
        { "this user's, owner-only", Before::ownPrivate, true },
        { "this user's, open to others: closed", Before::ownOpen, true },
        { "a plain file", Before::plainFile, false },
        { "a link to this user's folder", Before::linkToOwnFolder, false },
        { "a link to nowhere", Before::danglingLink, false },
        { "another user's folder", Before::otherUsersFolder, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // Only root can hand a folder to another user.
        if (c.before == Before::otherUsersFolder && ::geteuid() != 0)
            continue;

        // A random name for each case, so that no entry from another case or run already has the
        // folder's name.
        const auto parent = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("pelk-folder-test-" + juce::Uuid().toString());
        ASSERT_TRUE (parent.createDirectory().wasOk());

        const auto folder = parent.getChildFile (pelk::privateFolderName());
        const auto path = folder.getFullPathName().toStdString();
        const auto elsewhere = parent.getChildFile ("elsewhere");

        switch (c.before)
        {
            case Before::missing:
                break;

            case Before::ownPrivate:
                ASSERT_EQ (::mkdir (path.c_str(), 0700), 0);
                break;

            case Before::ownOpen:
                ASSERT_EQ (::mkdir (path.c_str(), 0700), 0);
                // A separate chmod, because the umask could clear bits of a mode given to mkdir.
                ASSERT_EQ (::chmod (path.c_str(), 0777), 0);
                break;

            case Before::plainFile:
                ASSERT_TRUE (folder.create().wasOk());
                break;

            case Before::linkToOwnFolder:
                ASSERT_EQ (::mkdir (elsewhere.getFullPathName().toRawUTF8(), 0700), 0);
                ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), path.c_str()), 0);
                break;

            case Before::danglingLink:
                // Nothing creates elsewhere in this case, so a check that follows links would take
                // the name to be free.
                ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), path.c_str()), 0);
                break;

            case Before::otherUsersFolder:
                ASSERT_EQ (::mkdir (path.c_str(), 0700), 0);
                // This case runs only with the effective user id 0, so another id makes the folder
                // someone else's.
                ASSERT_EQ (::chown (path.c_str(), 65534, 65534), 0);
                break;
        }

        const auto modeBefore = modeOf (folder);
        const auto result = pelk::privateFolder (parent);

        ASSERT_NE (result, juce::File());
        EXPECT_EQ (result.getParentDirectory(), parent);
        // The mask drops the file type and keeps the permission and special bits, so 0700 means
        // access for the owner alone.
        EXPECT_EQ (modeOf (result) & 07777, 0700u);
        EXPECT_TRUE (S_ISDIR (modeOf (result))) << "a folder, not a link";

        if (c.byItsName)
        {
            EXPECT_EQ (result, folder);
        }
        else
        {
            EXPECT_NE (result, folder);
            EXPECT_TRUE (result.getFileName().startsWith (pelk::privateFolderName() + "-"));
            EXPECT_EQ (modeOf (folder), modeBefore) << "what has the name is left as it was";
            EXPECT_EQ (pelk::privateFolder (parent), result) << "and the other name is kept";
            // Only the case with a link to a real folder creates elsewhere; it must stay empty, as
            // nothing may be written through the link.
            EXPECT_FALSE (elsewhere.exists() && elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories) > 0);
        }

        parent.deleteRecursively();
    }
}

TEST (PrivateFolder, NeedsAnExistingParent)
{
    const auto parent = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("pelk-folder-test-" + juce::Uuid().toString());

    // A missing parent is not created: the answer is an empty File, as it is for an empty parent.
    EXPECT_EQ (pelk::privateFolder (parent), juce::File());
    EXPECT_FALSE (parent.exists());
    EXPECT_EQ (pelk::privateFolder (juce::File()), juce::File());
}

TEST (PrivateFolder, NameCarriesTheUserId)
{
    // With the effective user id in the name, users who share a parent get different folders: id
    // 1000 gives pelk-halcyra-1000.
    EXPECT_EQ (pelk::privateFolderName(), "pelk-halcyra-" + juce::String ((int) ::geteuid()));
}
