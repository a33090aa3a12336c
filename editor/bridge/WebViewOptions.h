#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace pelk
{

class PageBridge;

/** Answer of a resource provider: the body's bytes and its MIME type. */
struct WebResource
{
    std::vector<std::byte> data;
    juce::String mimeType;
};

/** Told when the bridge built from a set of options starts and stops: relays emit their
    events through it in between. Message thread. */
class WebViewLifetimeListener
{
public:
    virtual ~WebViewLifetimeListener() = default;
    virtual void webViewConstructed (PageBridge& bridge) = 0;
    virtual void webViewDestructed (PageBridge& bridge) = 0;
};

/** What the page may reach: native functions, event listeners, a resource provider and the
    data the page finds in window.__JUCE__.initialisationData. A value type; each with…
    call returns an extended copy. Build it on the message thread. */
class WebViewOptions
{
public:
    /** Must be called exactly once with the reply; the bridge answers null for a completion
        dropped unanswered. Any thread. */
    using NativeFunctionCompletion = std::function<void (juce::var)>;
    using NativeFunction = std::function<void (const juce::Array<juce::var>&, NativeFunctionCompletion)>;
    using NativeEventListener = std::function<void (juce::var)>;

    /** Path after the root, starting with "/", still escaped, query kept; nullopt gives 404. */
    using ResourceProvider = std::function<std::optional<WebResource> (const juce::String&)>;

    /** Something that contributes to the options, such as a relay. */
    template <typename OptionsType>
    class OptionsBuilder
    {
    public:
        virtual ~OptionsBuilder() = default;
        virtual OptionsType buildOptions (const OptionsType& initialOptions) = 0;
    };

    [[nodiscard]] WebViewOptions withNativeIntegrationEnabled (bool enabled = true) const;
    [[nodiscard]] WebViewOptions withNativeFunction (const juce::Identifier& name, NativeFunction function) const;
    [[nodiscard]] WebViewOptions withEventListener (const juce::Identifier& eventId, NativeEventListener listener) const;
    [[nodiscard]] WebViewOptions withResourceProvider (ResourceProvider provider) const;

    /** Appends value to the list the page sees under name. */
    [[nodiscard]] WebViewOptions withInitialisationData (const juce::String& name, const juce::var& value) const;

    [[nodiscard]] WebViewOptions withWebViewLifetimeListener (WebViewLifetimeListener* listener) const;
    [[nodiscard]] WebViewOptions withOptionsFrom (OptionsBuilder<WebViewOptions>& builder) const;

    bool isNativeIntegrationEnabled() const { return nativeIntegration; }
    const std::map<juce::String, NativeFunction>& getNativeFunctions() const { return nativeFunctions; }
    const std::vector<std::pair<juce::Identifier, NativeEventListener>>& getEventListeners() const { return eventListeners; }
    const ResourceProvider& getResourceProvider() const { return resourceProvider; }
    const std::vector<std::pair<juce::String, juce::var>>& getInitialisationData() const { return initialisationData; }
    const std::vector<WebViewLifetimeListener*>& getLifetimeListeners() const { return lifetimeListeners; }

private:
    bool nativeIntegration = false;
    std::map<juce::String, NativeFunction> nativeFunctions;
    std::vector<std::pair<juce::Identifier, NativeEventListener>> eventListeners;
    ResourceProvider resourceProvider;
    std::vector<std::pair<juce::String, juce::var>> initialisationData;
    std::vector<WebViewLifetimeListener*> lifetimeListeners;
};

} // namespace pelk
