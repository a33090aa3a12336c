#include "AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelk
{

namespace
{
    bool writeAll (int fd, const char* bytes, size_t size) noexcept
    {
        while (size > 0)
        {
            const auto written = ::write (fd, bytes, size);

            if (written < 0 && errno == EINTR)
                continue;

            // A short write is followed by another try, which then names the error.
            if (written <= 0)
                return false;

            bytes += written;
            size -= (size_t) written;
        }

        return true;
    }

    bool hasSize (int fd, size_t size) noexcept
    {
        struct stat info {};
        return ::fstat (fd, &info) == 0 && info.st_size >= 0 && (juce::uint64) info.st_size == (juce::uint64) size;
    }

    // Hidden and short, whatever target's own name: a long name must not push it past the
    // file system's limit.
    juce::File temporaryBeside (const juce::File& target)
    {
        return target.getSiblingFile (".pelk-" + juce::String::toHexString (juce::Random().nextInt64()) + ".tmp");
    }
} // namespace

bool writeFileAtomically (const juce::File& target, const void* data, size_t size)
{
    if (target == juce::File() || (data == nullptr && size > 0))
        return false;

    const auto temporary = temporaryBeside (target);
    const auto* temporaryPath = temporary.getFullPathName().toRawUTF8();

    // O_EXCL: never into a file (or a link) that someone else placed under that name.
    const int fd = ::open (temporaryPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0)
        return false;

    bool complete = writeAll (fd, static_cast<const char*> (data), size) && hasSize (fd, size) && ::fsync (fd) == 0;
    complete = ::close (fd) == 0 && complete;

    if (complete && std::rename (temporaryPath, target.getFullPathName().toRawUTF8()) == 0)
        return true;

    ::unlink (temporaryPath);
    return false;
}

} // namespace pelk
