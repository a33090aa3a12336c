#pragma once

#include <juce_core/juce_core.h>

#include <functional>

#include <sys/types.h>

namespace pelk
{

/** How a process ended: its exit status, or the signal that ended it. */
struct ProcessEnd
{
    int exitStatus = -1;   // -1 when a signal ended it
    int signal = 0;        // 0 with no exit status: another reaped it, so its end is unknown

    /** "exited with status 4", "ended by signal 9". */
    juce::String describe() const;

    bool operator== (const ProcessEnd&) const = default;
};

/** One helper process of ours. It is signalled through a pidfd, which cannot reach another
    process once ours has gone, and reaped without waiting for it: its end is collected on the
    message thread when it comes (through the message loop's watch of the pidfd), so that a
    helper that ends on its own leaves no zombie and closing never blocks.

    Message thread only. */
class HelperProcess
{
public:
    /** pid 0 stands for no process of ours (a test's stand-in helper): nothing is watched.
        onEnd is called once, on the message thread, should the process end while this
        object lives. */
    HelperProcess (pid_t pid, std::function<void (ProcessEnd)> onEnd);

    /** Kills the process if it still runs; it is reaped once it has ended, later if need be. */
    ~HelperProcess();

    pid_t getPid() const { return pid; }

    /** Ends the process at once (SIGKILL); its end still reaches onEnd. */
    void kill();

    /** Processes killed and not yet reaped, process-wide. */
    static int countUnreaped();

private:
    void ended();

    const pid_t pid;
    const int pidfd;
    std::function<void (ProcessEnd)> onEnd;
    bool reaped = false;

    JUCE_DECLARE_NON_COPYABLE (HelperProcess)
};

} // namespace pelk
