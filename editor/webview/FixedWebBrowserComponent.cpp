/*
 * Keeps the page's text focus and the editor's X window, and passes both to setKeyForwarding when
 * the page's focus is reported, the size changes or the parents change.
 */
#include "FixedWebBrowserComponent.h"

namespace pelk
{

FixedWebBrowserComponent::FixedWebBrowserComponent (const WebViewOptions& options, const HelperStarter& startHelper)
    : WebViewComponent (options, startHelper)
{
}

void FixedWebBrowserComponent::setTextInputFocused (bool focused)
{
    textInputFocused = focused;

    // Until a window is known the state is only stored; injectKeyForwardingIfNeeded sends it
    // later.
    if (keyView != 0)
        setKeyForwarding (keyView, textInputFocused);
}

void FixedWebBrowserComponent::resized()
{
    WebViewComponent::resized();
    injectKeyForwardingIfNeeded();
}

void FixedWebBrowserComponent::parentHierarchyChanged()
{
    WebViewComponent::parentHierarchyChanged();
    injectKeyForwardingIfNeeded();
}

void FixedWebBrowserComponent::injectKeyForwardingIfNeeded()
{
    // The host may have put the editor into another window since the last look.
    auto* peer = getPeer();

    if (peer == nullptr || peer->getNativeHandle() == nullptr)
        return;

    keyView = (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle();
    setKeyForwarding (keyView, textInputFocused);
}

void FixedWebBrowserComponent::pageUnloaded()
{
    // A page that is gone cannot report losing focus, and a state left true would keep keys from
    // the host.
    setTextInputFocused (false);
}

} // namespace pelk
