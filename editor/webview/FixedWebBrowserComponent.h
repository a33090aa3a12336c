#pragma once

#include "WebViewComponent.h"

namespace pelk
{

/** The editor's web view, with the host's keys: keys typed in the page go on to the host (its
    transport on the space bar, its shortcuts) unless a text field of the page has focus, which
    the page reports through the native function setTextInputFocused. The helper holds those
    keys back from the page and sends them to the window the host gave the editor, once this
    component has told it the editor's window.

    Message thread only. */
class FixedWebBrowserComponent : public WebViewComponent
{
public:
    explicit FixedWebBrowserComponent (const WebViewOptions& options, const HelperStarter& startHelper = getHelperStarter());

    /** Stores the page's focus state and, once the editor's window is known, passes it on at once. */
    void setTextInputFocused (bool focused);
    bool isTextInputFocused() const { return textInputFocused; }

    /** The editor's X window as last found; 0 until the component has been on screen. */
    unsigned long getKeyView() const { return keyView; }

    void resized() override;

    /** Also when the editor is first put on screen, which need not change its size. */
    void parentHierarchyChanged() override;

private:
    void injectKeyForwardingIfNeeded();
    void pageUnloaded() override;

    unsigned long keyView = 0;
    bool textInputFocused = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FixedWebBrowserComponent)
};

} // namespace pelk
