#include "PrivateFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
    unsigned modeOf (const juce::File& file)
    {
        struct stat info {};
        return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (unsigned) info.st_mode : 0u;
    }
}

TEST (PrivateFolder, UsesOnlyAFolderOfThisUser)
{
    enum class Before { missing, ownPrivate, ownOpen, plainFile, linkToOwnFolder, danglingLink, otherUsersFolder };

    struct Case
    {
        const char* name;
        Before before;
        bool usable;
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

        const auto parent = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("pelk-folder-test-" + juce::Uuid().toString());
        ASSERT_TRUE (parent.createDirectory().wasOk());

        const auto folder = parent.getChildFile (pelk::privateFolderName());
        const auto path = folder.getFullPathName().toStdString();
        const auto elsewhere = parent.getChildFile ("elsewhere").getFullPathName();

        switch (c.before)
        {
            case Before::missing:
                break;

            case Before::ownPrivate:
                ASSERT_EQ (::mkdir (path.c_str(), 0700), 0);
                break;

            case Before::ownOpen:
                ASSERT_EQ (::mkdir (path.c_str(), 0700), 0);
                ASSERT_EQ (::chmod (path.c_str(), 0777), 0);
                break;

            case Before::plainFile:
                ASSERT_TRUE (folder.create().wasOk());
                break;

            case Before::linkToOwnFolder:
                ASSERT_EQ (::mkdir (elsewhere.toRawUTF8(), 0700), 0);
                ASSERT_EQ (::symlink (elsewhere.toRawUTF8(), path.c_str()), 0);
                break;

            case Before::danglingLink:
                ASSERT_EQ (::symlink (elsewhere.toRawUTF8(), path.c_str()), 0);
                break;

            case Before::otherUsersFolder:
                ASSERT_EQ (::mkdir (path.c_str(), 0700), 0);
                ASSERT_EQ (::chown (path.c_str(), 65534, 65534), 0);
                break;
        }

        const auto result = pelk::privateFolder (parent);

        if (c.usable)
        {
            EXPECT_EQ (result, folder);
            EXPECT_EQ (modeOf (folder) & 07777, 0700u);
            EXPECT_TRUE (S_ISDIR (modeOf (folder)));
        }
        else
        {
            EXPECT_EQ (result, juce::File());
        }

        parent.deleteRecursively();
    }
}

TEST (PrivateFolder, NeedsAnExistingParent)
{
    const auto parent = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("pelk-folder-test-" + juce::Uuid().toString());

    EXPECT_EQ (pelk::privateFolder (parent), juce::File());
    EXPECT_FALSE (parent.exists());
    EXPECT_EQ (pelk::privateFolder (juce::File()), juce::File());
}

TEST (PrivateFolder, NameCarriesTheUserId)
{
    EXPECT_EQ (pelk::privateFolderName(), "pelk-halcyra-" + juce::String ((int) ::geteuid()));
}
