#include "WebViewComponent.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pelk
{
namespace
{
    // The descriptor the helper finds its end of the channel on.
    constexpr int helperChannelFd = 3;

    WebViewComponent::HelperStarter& replacedStarter()
    {
        static WebViewComponent::HelperStarter starter;
        return starter;
    }

    // glibc 2.36's header for pidfd_open misses C++ linkage, so the calls are made directly.
    int openProcess (pid_t pid)
    {
        return pid > 0 ? (int) syscall (SYS_pidfd_open, pid, 0) : -1;
    }

    void killProcess (int pidfd)
    {
        if (pidfd >= 0)
            syscall (SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
    }
} // namespace

class WebViewComponent::VisibilityWatcher : public juce::ComponentMovementWatcher
{
public:
    explicit VisibilityWatcher (WebViewComponent& o) : juce::ComponentMovementWatcher (&o), owner (o) {}

    void componentMovedOrResized (bool, bool) override {}
    void componentPeerChanged() override { owner.updateVisibility(); }
    void componentVisibilityChanged() override { owner.updateVisibility(); }

    using juce::ComponentMovementWatcher::componentVisibilityChanged;

private:
    WebViewComponent& owner;
};

//==============================================================================
WebViewComponent::WebViewComponent (const WebViewOptions& options, const HelperStarter& startHelper)
    : helper (startHelper()),
      helperPid (helper.pid),
      helperProcess (openProcess (helper.pid))
{
    bridge.emplace (options, helper.readFd, helper.writeFd);
    bridge->onWindow = [this] (unsigned long windowId) { embed (windowId); };
    bridge->onClosed = [this] { helperGone(); };
    visibilityWatcher = std::make_unique<VisibilityWatcher> (*this);
    updateVisibility();
}

WebViewComponent::~WebViewComponent()
{
    visibilityWatcher.reset();
    embedded.reset();
    bridge.reset();
    endHelper();
}

WebViewComponent::Helper WebViewComponent::spawnHelper (const juce::File& program)
{
    int pair[2];

    if (socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return {};

    // dup2 onto itself would keep close-on-exec set.
    if (pair[1] == helperChannelFd)
    {
        const auto moved = fcntl (pair[1], F_DUPFD_CLOEXEC, helperChannelFd + 1);
        close (pair[1]);
        pair[1] = moved;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, pair[1], helperChannelFd);
    // Nothing else of the host's reaches the helper, whether marked close-on-exec or not.
    posix_spawn_file_actions_addclosefrom_np (&actions, helperChannelFd + 1);

    // The host may block or ignore signals on its message thread; the helper starts clean.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t none, all;
    sigemptyset (&none);
    sigfillset (&all);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setsigdefault (&attributes, &all);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const auto path = program.getFullPathName().toStdString();
    char* argv[] = { const_cast<char*> (path.c_str()), nullptr };
    pid_t pid = 0;
    const auto spawned = pair[1] >= 0 && posix_spawn (&pid, path.c_str(), &actions, &attributes, argv, environ) == 0;

    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);

    if (pair[1] >= 0)
        close (pair[1]);

    if (! spawned)
    {
        close (pair[0]);
        return {};
    }

    return { pair[0], pair[0], pid };
}

juce::File WebViewComponent::getDefaultHelper()
{
    Dl_info info {};

    if (dladdr (reinterpret_cast<void*> (&WebViewComponent::getDefaultHelper), &info) == 0 || info.dli_fname == nullptr)
        return {};

    return juce::File (info.dli_fname).getSiblingFile ("pelk_webview_helper");
}

WebViewComponent::HelperStarter WebViewComponent::getHelperStarter()
{
    if (replacedStarter())
        return replacedStarter();

    return [] { return spawnHelper (getDefaultHelper()); };
}

void WebViewComponent::setHelperStarter (HelperStarter starter)
{
    replacedStarter() = std::move (starter);
}

//==============================================================================
void WebViewComponent::embed (unsigned long windowId)
{
    if (windowId == 0 || embedded != nullptr)
        return;

    embedded = std::make_unique<juce::XEmbedComponent> (windowId, true, false);
    addAndMakeVisible (*embedded);
    resized();
}

void WebViewComponent::helperGone()
{
    embedded.reset();

    // A helper cut off for garbage may still run; it is reaped with the component.
    if (helperProcess >= 0)
        killProcess (helperProcess);
}

void WebViewComponent::endHelper()
{
    if (helperPid <= 0)
        return;

    // The helper has nothing to keep and its WebKit processes end with it, so it is not asked
    // to quit but ended at once: the only wait is the system's for a killed process. Signalled
    // through its pidfd, which cannot reach another process should the host have reaped ours.
    if (helperProcess >= 0)
        killProcess (helperProcess);
    else
        kill (helperPid, SIGKILL);

    waitpid (helperPid, nullptr, 0);

    if (helperProcess >= 0)
        close (helperProcess);

    helperPid = 0;
}

void WebViewComponent::updateVisibility()
{
    bridge->setBrowserVisible (isShowing());
}

void WebViewComponent::emitEventIfBrowserIsVisible (const juce::Identifier& eventId, const juce::var& payload)
{
    updateVisibility();
    bridge->emitEventIfBrowserIsVisible (eventId, payload);
}

void WebViewComponent::dragFileOut (const juce::File& file, std::function<void (bool)> done)
{
    bridge->dragFileOut (file, std::move (done));
}

void WebViewComponent::resized()
{
    if (embedded != nullptr)
        embedded->setBounds (getLocalBounds());
}

} // namespace pelk
