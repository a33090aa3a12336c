#pragma once

#include "PageBridge.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <sys/types.h>

namespace pelk
{

/** The editor's web view on Linux: a page bridge, and the page shown by our helper program
    (a WebKitGTK view in a GtkPlug) in its own process, embedded with XEmbed. The helper is
    started with exec, sized with the component and ended with it.

    Message thread only. */
class WebViewComponent : public juce::Component
{
public:
    /** helper: the helper program; by default the one beside the plug-in binary. */
    explicit WebViewComponent (const WebViewOptions& options, const juce::File& helper = getDefaultHelper());
    ~WebViewComponent() override;

    /** Shows url, which must lie under the root; the first call starts the helper. */
    void goToURL (const juce::String& url);

    juce::String getResourceProviderRoot() const { return bridge.getResourceProviderRoot(); }
    void emitEventIfBrowserIsVisible (const juce::Identifier& eventId, const juce::var& payload);

    /** The helper's process id while it runs, else 0. */
    pid_t getHelperProcessId() const { return helperPid; }

    /** "pelk_webview_helper" in the folder of the binary that holds this code. */
    static juce::File getDefaultHelper();

    void resized() override;

private:
    bool startHelper (const juce::String& url);
    void stopHelper();

    PageBridge bridge;
    const juce::File helperFile;
    pid_t helperPid = 0;
    int helperInput = -1;
    std::unique_ptr<juce::XEmbedComponent> embedded;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WebViewComponent)
};

} // namespace pelk
