#include "PrivateFolder.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace pelk
{

namespace
{
    // Checked through a handle, so a link swapped in after the folder was made is refused, not followed.
    bool isOwnPrivateFolder (const juce::File& folder)
    {
        const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return false;

        struct stat info {};
        const bool usable = ::fstat (fd, &info) == 0
                         && S_ISDIR (info.st_mode)
                         && info.st_uid == ::geteuid()
                         && ((info.st_mode & (S_IRWXG | S_IRWXO)) == 0 || ::fchmod (fd, S_IRWXU) == 0);
        ::close (fd);
        return usable;
    }

    /** A new folder of an unforeseeable name, made owner-only in one step. */
    juce::File makeUniqueFolder (const juce::File& parent)
    {
        auto pattern = parent.getChildFile (privateFolderName() + "-XXXXXX").getFullPathName().toStdString();
        return ::mkdtemp (pattern.data()) != nullptr ? juce::File (juce::String (pattern)) : juce::File();
    }

    // The folder made when the usual name was taken, kept for later exports of this process.
    std::mutex madeMutex;
    juce::File madeParent, madeFolder;
} // namespace

juce::String privateFolderName()
{
    return "pelk-halcyra-" + juce::String ((juce::uint64) ::geteuid());
}

juce::File privateFolder (const juce::File& parent)
{
    if (parent == juce::File())
        return {};

    const auto folder = parent.getChildFile (privateFolderName());

    if ((::mkdir (folder.getFullPathName().toRawUTF8(), S_IRWXU) == 0 || errno == EEXIST) && isOwnPrivateFolder (folder))
        return folder;

    // Someone else has the name (another user's folder, a link, a file): any local user could
    // take it first and so stop every export.
    const std::scoped_lock lock (madeMutex);

    if (madeParent != parent || ! isOwnPrivateFolder (madeFolder))
    {
        madeParent = parent;
        madeFolder = makeUniqueFolder (parent);
    }

    return madeFolder;
}

} // namespace pelk
