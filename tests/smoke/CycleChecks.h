#pragma once

// What the editor-cycle hosts of the smoke tests share: how long each editor stays open, the
// count of the processes an editor leaves behind, and the verdict they print.

#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <sys/types.h>

namespace pelk::smoke
{

/** How long the editor of a cycle stays open: closed at once, while its page loads, or, every
    tenth cycle, once the page has loaded. */
std::chrono::milliseconds openTime (int cycle, std::mt19937& random);

/** The whole milliseconds since start. */
std::chrono::milliseconds elapsedSince (std::chrono::steady_clock::time_point start);

/** Makes this process the reaper of its orphaned descendants, so that WebKit's processes,
    orphaned when a helper ends, are counted here. Call before any editor opens. */
void adoptOrphans();

/** Our child processes (the helper) and orphans handed to us (its WebKit processes). */
std::vector<pid_t> childProcesses();

/** Reaps the children that end, calling pump between looks, until none is left or the time is
    up; gives those still running. */
std::vector<pid_t> waitForChildrenToEnd (const std::function<void()>& pump, std::chrono::milliseconds timeout);

/** Prints "FAIL: text" and gives the program's failing exit status. */
int fail (const std::string& text);

/** Checks that no process is left and prints the verdict of cycles of the format's editor, the
    longest taking longest; gives the program's exit status. */
int verdict (const std::string& format, int cycles, std::chrono::milliseconds longest,
             const std::function<void()>& pump);

} // namespace pelk::smoke
