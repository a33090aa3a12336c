/*
 * Checks and reads files in folders that other programs may write to. Both public functions
 * resolve the links of the file and of its parent folder, and go on only when the first still lies
 * under the second. The check then asks stat about the resolved path, while the read opens that
 * path, tests the open descriptor and collects the bytes through readAll. No state is kept between
 * calls.
 */
#include "FolderFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace pelk
{

namespace
{
    std::optional<std::string> resolvedPath (const juce::File& file)
    {
        // With a null buffer realpath allocates the result itself, so it must be given back with
        // free; a missing file or a dangling link gives null.
        char* resolved = ::realpath (file.getFullPathName().toRawUTF8(), nullptr);

        if (resolved == nullptr)
            return std::nullopt;

        std::string path (resolved);
        std::free (resolved);
        return path;
    }

    /** Where file's links lead, when that lies inside the folder that holds file. */
    std::optional<std::string> resolvedInsideItsFolder (const juce::File& file)
    {
        const auto folder = resolvedPath (file.getParentDirectory());
        const auto target = resolvedPath (file);

        if (! folder || ! target)
            return std::nullopt;

        // The closing slash keeps siblings out: for the folder /a/themes, the target /a/themes2/x
        // does not start with /a/themes/.
        const auto prefix = folder->ends_with ('/') ? *folder : *folder + "/";

        if (target->size() <= prefix.size() || ! target->starts_with (prefix))
            return std::nullopt;

        return target;
    }

    // Closes its descriptor at the end of the scope, whichever return is taken; a copy would close
    // the same number twice.
    class Descriptor
    {
    public:
        explicit Descriptor (int descriptor) : fd (descriptor) {}
        ~Descriptor()
        {
            if (fd >= 0)
                ::close (fd);
        }

        Descriptor (const Descriptor&) = delete;
        Descriptor& operator= (const Descriptor&) = delete;

        const int fd;
    };

    bool readAll (int fd, size_t expected, size_t maxBytes, juce::MemoryBlock& bytes)
    {
        // One byte more than expected, to notice a file that grew.
        bytes.setSize (std::min (expected, maxBytes) + 1);
        size_t got = 0;

        for (;;)
        {
            // A file of 100 bytes under a limit of 1000 gets a buffer of 101: after 100 bytes the
            // next read finds the end. If the file has grown and fills all 101, the buffer goes to
            // 1001, one past the limit, so that an excess shows.
            if (got == bytes.getSize())
            {
                if (got > maxBytes)
                    return false;

                bytes.setSize (std::min (std::max (got * 2, (size_t) 4096), maxBytes + 1));
            }

            const auto read = ::read (fd, static_cast<char*> (bytes.getData()) + got, bytes.getSize() - got);

            if (read < 0 && errno == EINTR)
                continue;

            if (read < 0)
                return false;

            if (read == 0)
                break;

            got += (size_t) read;

            if (got > maxBytes)
                return false;
        }

        bytes.setSize (got);
        return true;
    }
} // namespace

bool isPlainFileInItsFolder (const juce::File& file, size_t maxBytes)
{
    const auto target = resolvedInsideItsFolder (file);
    struct stat info {};
    return target && ::stat (target->c_str(), &info) == 0 && S_ISREG (info.st_mode) && info.st_size >= 0
           && (juce::uint64) info.st_size <= (juce::uint64) maxBytes;
}

std::optional<juce::MemoryBlock> readPlainFileInItsFolder (const juce::File& file, size_t maxBytes)
{
    const auto target = resolvedInsideItsFolder (file);

    if (! target)
        return std::nullopt;

    // Without waiting: a FIFO's open would wait for a writer, for ever.
    const Descriptor handle (::open (target->c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    struct stat info {};

    if (handle.fd < 0 || ::fstat (handle.fd, &info) != 0 || ! S_ISREG (info.st_mode) || info.st_size < 0
        || (juce::uint64) info.st_size > (juce::uint64) maxBytes)
        return std::nullopt;

    juce::MemoryBlock bytes;

    if (! readAll (handle.fd, (size_t) info.st_size, maxBytes, bytes))
        return std::nullopt;

    return bytes;
}

} // namespace pelk
