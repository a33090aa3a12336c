/*
 * Counts the processes still attached to this one by reading /proc and turns what is left into a
 * printed line and an exit status. verdict waits through waitForChildrenToEnd, which reaps the
 * children that have ended and rescans with childProcesses until none is left or the time is up.
 * The random generator and the pump belong to the caller, so hosts with different event loops can
 * use the same checks.
 */
#include "CycleChecks.h"

#include <dirent.h>
#include <fstream>
#include <iostream>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pelk::smoke
{
namespace
{
    /** The parent's id in /proc/<pid>/stat, whose second field (the name) may hold spaces and
        parentheses; -1 when the process has gone. */
    pid_t parentOf (pid_t pid)
    {
        std::ifstream file ("/proc/" + std::to_string (pid) + "/stat");
        const std::string stat ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
        const auto nameEnd = stat.rfind (')');

        if (nameEnd == std::string::npos)
            return -1;

        // What follows the last parenthesis is the state and then the parent: "42 (a (b) c) S 7"
        // leaves " S 7" and gives 7.
        std::istringstream fields (stat.substr (nameEnd + 1));
        std::string state;
        pid_t parent = -1;
        fields >> state >> parent;
        return parent;
    }
} // namespace

std::chrono::milliseconds openTime (int cycle, std::mt19937& random)
{
    if (cycle % 10 == 9)
        return std::chrono::milliseconds (1500);

    return std::chrono::milliseconds (std::uniform_int_distribution (0, 299) (random));
}

std::chrono::milliseconds elapsedSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start);
}

void adoptOrphans()
{
    prctl (PR_SET_CHILD_SUBREAPER, 1);
}

std::vector<pid_t> childProcesses()
{
    std::vector<pid_t> found;
    const auto self = getpid();

    if (auto* dir = opendir ("/proc"))
    {
        while (auto* entry = readdir (dir))
        {
            // Names that are not numbers, such as "self", give 0 and are skipped.
            const auto pid = (pid_t) std::atoi (entry->d_name);

            if (pid > 0 && parentOf (pid) == self)
                found.push_back (pid);
        }

        closedir (dir);
    }

    return found;
}

std::vector<pid_t> waitForChildrenToEnd (const std::function<void()>& pump, std::chrono::milliseconds timeout)
{
    const auto until = std::chrono::steady_clock::now() + timeout;

    for (;;)
    {
        // An ended child keeps its /proc entry until it is reaped, so it would count as still
        // running if the scan came first.
        while (waitpid (-1, nullptr, WNOHANG) > 0) {}

        auto left = childProcesses();

        // The time is checked after a scan, so even a zero timeout looks once.
        if (left.empty() || std::chrono::steady_clock::now() > until)
            return left;

        pump();
    }
}

int fail (const std::string& text)
{
    std::cout << "FAIL: " << text << std::endl;
    return 1;
}

int verdict (const std::string& format, int cycles, std::chrono::milliseconds longest,
             const std::function<void()>& pump)
{
    if (const auto left = waitForChildrenToEnd (pump, std::chrono::seconds (10)); ! left.empty())
        return fail (std::to_string (left.size()) + " processes left, the first " + std::to_string (left[0]));

    std::cout << "PASS: " << format << " editor opened and closed " << cycles << " times while playing (longest cycle "
              << longest.count() << " ms); no process left" << std::endl;
    return 0;
}

} // namespace pelk::smoke
