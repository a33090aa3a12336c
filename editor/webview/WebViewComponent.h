#pragma once

#include "HelperProcess.h"
#include "PageBridge.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <optional>

#include <sys/types.h>

namespace pelk
{

/** The editor's web view on Linux: a page bridge, and the page shown by our helper program
    (a WebKitGTK view in a GtkPlug) in its own process, embedded with XEmbed once the helper
    has told its window. The helper is started with exec and a socket pair as its only open
    descriptor, sized with the component, and ended with it. Nothing here waits on the helper
    beyond a short bound: a helper that hangs is killed, and none is waited for on closing.

    The page is unloaded while the component is not showing and loaded anew when it shows.
    When the helper's web process ends, the page is loaded again; when the helper itself ends
    on its own, a new one is started into the same place. Either is given up after a few ends
    in a row that came before the page was back, so that a helper or a page that cannot run
    does not restart for ever.

    Message thread only. */
class WebViewComponent : public juce::Component
{
public:
    /** A started helper: this side's end of its channel (one socket, or a pair of pipes), and
        its process (0 when the other end is not a process of our own, as a test's is not). */
    struct Helper
    {
        int readFd = -1, writeFd = -1;
        pid_t pid = 0;
    };

    using HelperStarter = std::function<Helper()>;

    explicit WebViewComponent (const WebViewOptions& options, const HelperStarter& startHelper = getHelperStarter());
    ~WebViewComponent() override;

    /** Shows url, which must lie under the root. */
    void goToURL (const juce::String& url) { bridge->goToURL (url); }

    juce::String getResourceProviderRoot() const { return PageBridge::getResourceProviderRoot(); }
    void emitEventIfBrowserIsVisible (const juce::Identifier& eventId, const juce::var& payload);

    /** The colour shown where, and until, the page paints: this component's, and the helper's. */
    void setBackgroundColour (juce::Colour colour);

    /** What brought the page back after it was lost. */
    enum class Recovery
    {
        pageReloaded,      // the web process ended, and the page was loaded again
        helperRestarted,   // the helper ended, and a new one shows the page
    };

    /** Called once the page brought back has started (its script sends), to say so. */
    std::function<void (Recovery)> onPageRecovered;

    /** How the last helper that ended on its own ended, or nothing while none has. */
    std::optional<ProcessEnd> getLastHelperEnd() const { return lastHelperEnd; }

    /** Has the helper drag file out of the page; done learns whether a drag started. */
    void dragFileOut (const juce::File& file, std::function<void (bool started)> done);

    /** The helper's process id while it runs, else 0. */
    pid_t getHelperProcessId() const { return process != nullptr ? process->getPid() : 0; }

    /** Whether the helper's window is embedded. */
    bool isShowingHelperWindow() const { return embedded != nullptr; }

    /** Starts program with its end of a new socket pair as descriptor 3 and no other open
        descriptor but the standard three. A failed start gives no descriptor. */
    static Helper spawnHelper (const juce::File& program);

    /** "pelk_webview_helper" in the folder of the binary that holds this code. */
    static juce::File getDefaultHelper();

    /** What later web views start: the default helper, unless replaced by setHelperStarter. */
    static HelperStarter getHelperStarter();

    /** Replaces the helper of every later web view of the process (an empty function restores
        the default): the test suite's stand-in helper and the headless page host use it. */
    static void setHelperStarter (HelperStarter starter);

    void resized() override;
    void paint (juce::Graphics& g) override;

protected:
    /** Tells the helper where keys typed in the page go while no text field of the page has
        focus (an X window of the host's), and whether one has. */
    void setKeyForwarding (unsigned long hostWindow, bool textInputFocused) { bridge->setKeyForwarding (hostWindow, textInputFocused); }

    /** The page was unloaded (the component stopped showing) or lost; what it had focused is gone. */
    virtual void pageUnloaded() {}

private:
    class VisibilityWatcher;

    /** Ends in a row, each before the page was back, after which nothing is restarted. */
    static constexpr int maxFailedRecoveries = 3;

    void startHelper();
    void embed (unsigned long windowId);
    void channelClosed();
    void helperEnded (ProcessEnd end);
    void pageStopped();
    void pageStarted();
    void updateVisibility();

    HelperStarter starter;
    std::unique_ptr<HelperProcess> process;
    std::optional<PageBridge> bridge;   // reset first on closing, so that the helper sees its channel end
    std::unique_ptr<juce::XEmbedComponent> embedded;
    std::unique_ptr<VisibilityWatcher> visibilityWatcher;
    juce::Colour background { juce::Colours::black };

    std::optional<Recovery> recovering;   // until the page brought back has started
    int failedHelperStarts = 0;           // helpers that ended before their window came
    int failedReloads = 0;                // web-process ends before the reloaded page started
    std::optional<ProcessEnd> lastHelperEnd;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WebViewComponent)
};

} // namespace pelk
