#include "PrivateFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelk
{

juce::String privateFolderName()
{
    return "pelk-halcyra-" + juce::String ((juce::uint64) ::geteuid());
}

juce::File privateFolder (const juce::File& parent)
{
    if (parent == juce::File())
        return {};

    const auto folder = parent.getChildFile (privateFolderName());
    const auto path = folder.getFullPathName();

    if (::mkdir (path.toRawUTF8(), S_IRWXU) != 0 && errno != EEXIST)
        return {};

    // Checked through a handle, so a link swapped in after mkdir is refused, not followed.
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};

    struct stat info {};
    const bool usable = ::fstat (fd, &info) == 0
                     && S_ISDIR (info.st_mode)
                     && info.st_uid == ::geteuid()
                     && ((info.st_mode & (S_IRWXG | S_IRWXO)) == 0 || ::fchmod (fd, S_IRWXU) == 0);
    ::close (fd);

    return usable ? folder : juce::File();
}

} // namespace pelk
