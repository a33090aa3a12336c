#include "HelperProcess.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <optional>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace pelk
{
namespace
{
    // glibc 2.36 names neither pidfd_open nor P_PIDFD for C++, so both are spelt out.
    constexpr auto byPidfd = (idtype_t) 3;

    int openProcess (pid_t pid)
    {
        return pid > 0 ? (int) syscall (SYS_pidfd_open, pid, 0) : -1;
    }

    /** The process's end once it has ended, reaping it; nothing while it runs. A host that
        reaps every child (or ignores SIGCHLD) may have taken it: then its end is unknown. */
    std::optional<ProcessEnd> reap (int pidfd)
    {
        siginfo_t info {};

        if (waitid (byPidfd, (id_t) pidfd, &info, WEXITED | WNOHANG) != 0)
            return errno == ECHILD ? std::optional (ProcessEnd {}) : std::nullopt;

        if (info.si_pid == 0)
            return std::nullopt;

        if (info.si_code == CLD_EXITED)
            return ProcessEnd { info.si_status, 0 };

        return ProcessEnd { -1, info.si_status };
    }

    /** The pidfds of helpers killed before they were reaped. Each is reaped by the message loop
        when it turns readable; what is left when the library goes is waited for then, briefly,
        since nothing of ours may run after. */
    class Reaper
    {
    public:
        ~Reaper()
        {
            for (const auto pidfd : pending)
            {
                juce::LinuxEventLoop::unregisterFdCallback (pidfd);
                pollfd readable { pidfd, POLLIN, 0 };
                poll (&readable, 1, 1000);
                reap (pidfd);
                close (pidfd);
            }
        }

        void adopt (int pidfd)
        {
            pending.push_back (pidfd);
            juce::LinuxEventLoop::registerFdCallback (pidfd, [this] (int fd) { collect (fd); });
        }

        int count() const { return (int) pending.size(); }

    private:
        void collect (int pidfd)
        {
            if (! reap (pidfd))
                return;

            juce::LinuxEventLoop::unregisterFdCallback (pidfd);
            close (pidfd);
            pending.erase (std::find (pending.begin(), pending.end(), pidfd));
        }

        std::vector<int> pending;
    };

    Reaper& reaper()
    {
        static Reaper instance;
        return instance;
    }
} // namespace

juce::String ProcessEnd::describe() const
{
    if (exitStatus >= 0)
        return "exited with status " + juce::String (exitStatus);

    return signal != 0 ? "ended by signal " + juce::String (signal) : juce::String ("ended, reaped by another");
}

HelperProcess::HelperProcess (pid_t p, std::function<void (ProcessEnd)> callback)
    : pid (p), pidfd (openProcess (p)), onEnd (std::move (callback))
{
    if (pidfd >= 0)
        juce::LinuxEventLoop::registerFdCallback (pidfd, [this] (int) { ended(); });
}

HelperProcess::~HelperProcess()
{
    if (pidfd < 0)
        return;

    if (reaped)
    {
        close (pidfd);
        return;
    }

    juce::LinuxEventLoop::unregisterFdCallback (pidfd);
    kill();

    if (reap (pidfd))
        close (pidfd);
    else
        reaper().adopt (pidfd);
}

void HelperProcess::kill()
{
    if (pidfd >= 0 && ! reaped)
        syscall (SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
}

int HelperProcess::countUnreaped()
{
    return reaper().count();
}

void HelperProcess::ended()
{
    const auto end = reap (pidfd);

    if (! end)
        return;

    // Once: the pidfd stays readable.
    reaped = true;
    juce::LinuxEventLoop::unregisterFdCallback (pidfd);

    if (onEnd)
        onEnd (*end);
}

} // namespace pelk
