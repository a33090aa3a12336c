#include "WebViewComponent.h"

#include "ClosedEmbeds.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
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

    std::string cssColour (juce::Colour colour)
    {
        return ("#" + colour.toDisplayString (false)).toLowerCase().toStdString();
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
    : starter (startHelper)
{
    setOpaque (true);
    const auto started = starter();
    process = std::make_unique<HelperProcess> (started.pid, [this] (ProcessEnd end) { helperEnded (end); });
    bridge.emplace (options, started.readFd, started.writeFd);
    bridge->onWindow = [this] (unsigned long windowId) { embed (windowId); };
    bridge->onClosed = [this] { channelClosed(); };
    bridge->onPageStopped = [this] (channel::WebProcessEnd) { pageStopped(); };
    bridge->onPageStarted = [this] { pageStarted(); };
    visibilityWatcher = std::make_unique<VisibilityWatcher> (*this);
    updateVisibility();
}

WebViewComponent::~WebViewComponent()
{
    visibilityWatcher.reset();
    ClosedEmbeds::close (std::move (embedded));
    bridge.reset();
    // Killed, and reaped when it has gone: nothing here waits for it.
    process.reset();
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

    // The host may block or ignore signals on its message thread; the helper starts clean. In a
    // session of its own, since what the host's terminal sends (Control+C to its process group,
    // the hang-up when it closes) is for the host, which may well ignore it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t none, all;
    sigemptyset (&none);
    sigfillset (&all);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setsigdefault (&attributes, &all);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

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
void WebViewComponent::startHelper()
{
    const auto started = starter();
    process = std::make_unique<HelperProcess> (started.pid, [this] (ProcessEnd end) { helperEnded (end); });
    bridge->reconnect (started.readFd, started.writeFd);
}

void WebViewComponent::embed (unsigned long windowId)
{
    if (windowId == 0 || embedded != nullptr)
        return;

    failedHelperStarts = 0;
    embedded = std::make_unique<juce::XEmbedComponent> (windowId, true, false);
    addAndMakeVisible (*embedded);
    resized();
}

void WebViewComponent::channelClosed()
{
    // A helper cut off for breaking the protocol may still run: its end comes once it is killed.
    ClosedEmbeds::close (std::move (embedded));
    process->kill();
}

void WebViewComponent::helperEnded (ProcessEnd end)
{
    lastHelperEnd = end;
    ClosedEmbeds::close (std::move (embedded));

    // Only a helper of our own comes here (a test's stand-in has no process to watch).
    if (++failedHelperStarts > maxFailedRecoveries)
        return;

    if (bridge->isBrowserVisible())
        recovering = Recovery::helperRestarted;

    pageUnloaded();
    startHelper();
}

void WebViewComponent::pageStopped()
{
    if (! bridge->isBrowserVisible())
        return;

    pageUnloaded();

    // Loaded again at once, unless the reloads of late have not even started.
    if (++failedReloads > maxFailedRecoveries)
        return;

    recovering = Recovery::pageReloaded;
    bridge->reload();
}

void WebViewComponent::pageStarted()
{
    failedReloads = 0;

    if (const auto recovered = std::exchange (recovering, std::nullopt); recovered && onPageRecovered)
        onPageRecovered (*recovered);
}

void WebViewComponent::setBackgroundColour (juce::Colour colour)
{
    background = colour.withAlpha (1.0f);
    bridge->setBackground (cssColour (background));
    repaint();
}

void WebViewComponent::paint (juce::Graphics& g)
{
    g.fillAll (background);
}

void WebViewComponent::updateVisibility()
{
    const auto showing = isShowing();

    if (showing == bridge->isBrowserVisible())
        return;

    bridge->setBrowserVisible (showing);

    if (! showing)
        pageUnloaded();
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
