#include "WebViewComponent.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pelk
{
namespace
{
    constexpr int windowIdTimeoutMs = 10000;
    constexpr int exitTimeoutMs = 2000;

    /** Reads the helper's first line, its plug's window id; 0 when none comes in time. */
    unsigned long readWindowId (int fd)
    {
        std::string line;
        const auto deadline = juce::Time::getMillisecondCounter() + windowIdTimeoutMs;

        while (line.find ('\n') == std::string::npos)
        {
            const auto left = (int) (deadline - juce::Time::getMillisecondCounter());
            pollfd p { fd, POLLIN, 0 };

            if (left <= 0 || poll (&p, 1, left) <= 0)
                return 0;

            char buffer[64];
            const auto got = read (fd, buffer, sizeof (buffer));

            if (got <= 0)
                return 0;

            line.append (buffer, (size_t) got);
        }

        return std::strtoul (line.c_str(), nullptr, 10);
    }

    bool waitForExit (pid_t pid, int timeoutMs)
    {
        for (int waited = 0; waited <= timeoutMs; waited += 10)
        {
            if (waitpid (pid, nullptr, WNOHANG) == pid)
                return true;

            juce::Thread::sleep (10);
        }

        return false;
    }
} // namespace

WebViewComponent::WebViewComponent (const WebViewOptions& options, const juce::File& helper)
    : bridge (options), helperFile (helper)
{
}

WebViewComponent::~WebViewComponent()
{
    stopHelper();
}

juce::File WebViewComponent::getDefaultHelper()
{
    Dl_info info {};

    if (dladdr (reinterpret_cast<void*> (&WebViewComponent::getDefaultHelper), &info) == 0 || info.dli_fname == nullptr)
        return {};

    return juce::File (info.dli_fname).getSiblingFile ("pelk_webview_helper");
}

void WebViewComponent::goToURL (const juce::String& url)
{
    if (helperPid == 0)
    {
        startHelper (url);
        return;
    }

    const auto line = (url + "\n").toStdString();
    [[maybe_unused]] const auto written = write (helperInput, line.data(), line.size());
}

bool WebViewComponent::startHelper (const juce::String& url)
{
    int toHelper[2], fromHelper[2];

    if (pipe2 (toHelper, O_CLOEXEC) != 0)
        return false;

    if (pipe2 (fromHelper, O_CLOEXEC) != 0)
    {
        close (toHelper[0]);
        close (toHelper[1]);
        return false;
    }

    // posix_spawn execs at once: the host's process is never forked and left running.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, toHelper[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, fromHelper[1], STDOUT_FILENO);

    const auto path = helperFile.getFullPathName().toStdString();
    const auto root = bridge.getResourceProviderRoot().toStdString();
    char* argv[] = { const_cast<char*> (path.c_str()), const_cast<char*> (root.c_str()), nullptr };

    pid_t pid = 0;
    const auto spawned = posix_spawn (&pid, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy (&actions);
    close (toHelper[0]);
    close (fromHelper[1]);

    if (spawned != 0)
    {
        close (toHelper[1]);
        close (fromHelper[0]);
        return false;
    }

    helperPid = pid;
    helperInput = toHelper[1];
    const auto windowId = readWindowId (fromHelper[0]);
    close (fromHelper[0]);

    if (windowId == 0)
    {
        stopHelper();
        return false;
    }

    embedded = std::make_unique<juce::XEmbedComponent> (windowId, true, false);
    addAndMakeVisible (*embedded);
    resized();

    if (url != bridge.getResourceProviderRoot())
        goToURL (url);

    return true;
}

void WebViewComponent::stopHelper()
{
    embedded.reset();

    if (helperInput >= 0)
        close (std::exchange (helperInput, -1));

    if (helperPid == 0)
        return;

    // Closing its input asks the helper to quit; one that does not is made to.
    if (! waitForExit (helperPid, exitTimeoutMs))
    {
        kill (helperPid, SIGKILL);
        waitpid (helperPid, nullptr, 0);
    }

    helperPid = 0;
}

void WebViewComponent::emitEventIfBrowserIsVisible (const juce::Identifier& eventId, const juce::var& payload)
{
    bridge.setBrowserVisible (isShowing());
    bridge.emitEventIfBrowserIsVisible (eventId, payload);
}

void WebViewComponent::resized()
{
    if (embedded != nullptr)
        embedded->setBounds (getLocalBounds());
}

} // namespace pelk
