/*
 * Settings gather by copying: a call copies the options so far, changes the copy and returns it,
 * leaving its own object as it was, while withOptionsFrom leaves that work to a builder.
 */
#include "WebViewOptions.h"

namespace pelk
{

WebViewOptions WebViewOptions::withNativeIntegrationEnabled (bool enabled) const
{
    auto copy = *this;
    copy.nativeIntegration = enabled;
    return copy;
}

WebViewOptions WebViewOptions::withNativeFunction (const juce::Identifier& name, NativeFunction function) const
{
    auto copy = *this;
    // Keyed by the name's text, so a second function under the same name replaces the first.
    copy.nativeFunctions[name.toString()] = std::move (function);
    return copy;
}

WebViewOptions WebViewOptions::withEventListener (const juce::Identifier& eventId, NativeEventListener listener) const
{
    auto copy = *this;
    copy.eventListeners.emplace_back (eventId, std::move (listener));
    return copy;
}

WebViewOptions WebViewOptions::withResourceProvider (ResourceProvider provider) const
{
    auto copy = *this;
    copy.resourceProvider = std::move (provider);
    return copy;
}

WebViewOptions WebViewOptions::withInitialisationData (const juce::String& name, const juce::var& value) const
{
    auto copy = *this;
    copy.initialisationData.emplace_back (name, value);
    return copy;
}

WebViewOptions WebViewOptions::withWebViewLifetimeListener (WebViewLifetimeListener* listener) const
{
    auto copy = *this;
    copy.lifetimeListeners.push_back (listener);
    return copy;
}

WebViewOptions WebViewOptions::withOptionsFrom (OptionsBuilder<WebViewOptions>& builder) const
{
    // The builder's result stands alone, so a builder must start from the options it is given or
    // the earlier settings are lost.
    return builder.buildOptions (*this);
}

} // namespace pelk
