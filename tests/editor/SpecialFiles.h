#pragma once

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelk::test
{

/** What a careless user, a download or another program may leave where a file is expected. */
enum class SpecialFile
{
    fifo,            // never answers: opening it to read waits for a writer
    deviceLink,      // a link to /dev/zero, which never ends
    sparse600MB,     // a regular file of 600 MB that takes no room on the disk
    linkOutOfFolder  // a link to a readable file outside the folder
};

inline const char* describe (SpecialFile kind)
{
    switch (kind)
    {
        case SpecialFile::fifo: return "a FIFO";
        case SpecialFile::deviceLink: return "a link to /dev/zero";
        case SpecialFile::sparse600MB: return "a sparse 600 MB file";
        case SpecialFile::linkOutOfFolder: return "a link out of its folder";
    }

    return "?";
}

/** Puts a special file at file's place (its folder is created); a link out of the folder leads
    to outside, which gets outsideText. True when it could be made. */
inline bool placeSpecialFile (const juce::File& file, SpecialFile kind, const juce::File& outside = {},
                              const juce::String& outsideText = {})
{
    file.getParentDirectory().createDirectory();
    const auto path = file.getFullPathName();

    switch (kind)
    {
        case SpecialFile::fifo:
            return ::mkfifo (path.toRawUTF8(), 0600) == 0;

        case SpecialFile::deviceLink:
            return ::symlink ("/dev/zero", path.toRawUTF8()) == 0;

        case SpecialFile::sparse600MB:
        {
            const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            const bool sized = fd >= 0 && ::ftruncate (fd, (off_t) 600 * 1024 * 1024) == 0;

            if (fd >= 0)
                ::close (fd);

            return sized;
        }

        case SpecialFile::linkOutOfFolder:
            outside.getParentDirectory().createDirectory();
            return outside.replaceWithText (outsideText) && ::symlink (outside.getFullPathName().toRawUTF8(), path.toRawUTF8()) == 0;
    }

    return false;
}

inline constexpr SpecialFile allSpecialFiles[] { SpecialFile::fifo, SpecialFile::deviceLink, SpecialFile::sparse600MB,
                                                 SpecialFile::linkOutOfFolder };

/** The most memory this process has held so far, in MB. */
inline long peakMemoryMB()
{
    struct rusage usage {};
    ::getrusage (RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

} // namespace pelk::test
