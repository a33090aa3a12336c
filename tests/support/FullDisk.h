#pragma once

#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pelk::test
{

/** A folder where a write stops short once `room` more bytes are written: a tiny tmpfs
    mounted there (needs root and mount rights), or a limit on the size of any file written
    (RLIMIT_FSIZE with SIGXFSZ ignored, so that the write fails with EFBIG instead of ending
    the process). Files written with plain calls before writeWhenFull go in as usual.
    `room` is one page: the tmpfs has two, the previous file takes the first. */
class FullDisk
{
public:
    enum class Kind
    {
        tinyFileSystem,
        fileSizeLimit
    };

    static constexpr size_t room = 4096;

    explicit FullDisk (Kind diskKind) : kind (diskKind)
    {
        if (kind == Kind::tinyFileSystem)
            mounted = ::mount ("tmpfs", path(), "tmpfs", MS_NOSUID | MS_NODEV, "size=8k,mode=0700") == 0;
    }

    ~FullDisk()
    {
        if (mounted)
            ::umount2 (path(), MNT_DETACH);
    }

    /** False where a tmpfs cannot be mounted here. */
    bool available() const { return kind == Kind::fileSizeLimit || mounted; }

    const juce::File& get() const { return folder.get(); }

    /** Runs write in a child process with the disk full, so the limit never reaches this
        process, and returns what it returned; a child that dies counts as false. */
    bool writeWhenFull (const std::function<bool()>& write) const
    {
        const pid_t child = ::fork();

        if (child == 0)
        {
            if (kind == Kind::fileSizeLimit)
            {
                std::signal (SIGXFSZ, SIG_IGN);
                rlimit limit {};
                ::getrlimit (RLIMIT_FSIZE, &limit);
                limit.rlim_cur = room;
                ::setrlimit (RLIMIT_FSIZE, &limit);
            }

            ::_exit (write() ? 0 : 1);
        }

        int status = 0;
        return child > 0 && ::waitpid (child, &status, 0) == child && WIFEXITED (status) && WEXITSTATUS (status) == 0;
    }

private:
    const char* path() const { return folder.get().getFullPathName().toRawUTF8(); }

    Kind kind;
    TemporaryFolder folder;
    bool mounted = false;
};

/** Both kinds with their names, for INSTANTIATE_TEST_SUITE_P. */
inline auto fullDisks()
{
    return testing::Values (FullDisk::Kind::tinyFileSystem, FullDisk::Kind::fileSizeLimit);
}

inline std::string fullDiskName (const testing::TestParamInfo<FullDisk::Kind>& test)
{
    return test.param == FullDisk::Kind::tinyFileSystem ? "TinyFileSystem" : "FileSizeLimit";
}

} // namespace pelk::test
