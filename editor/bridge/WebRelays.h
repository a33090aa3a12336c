#pragma once

#include "PageBridge.h"

#include <algorithm>
#include <vector>

namespace pelk
{

/** A relay's listeners. (JUCE's ListenerList trips GCC's dangling-pointer warning.) A
    listener may remove itself while being called. */
template <typename Listener>
class RelayListeners
{
public:
    void add (Listener* l) { listeners.push_back (l); }
    void remove (Listener* l) { std::erase (listeners, l); }

    template <typename Callback>
    void call (Callback&& callback)
    {
        const auto current = listeners;

        for (auto* l : current)
            if (std::find (listeners.begin(), listeners.end(), l) != listeners.end())
                callback (*l);
    }

private:
    std::vector<Listener*> listeners;
};

/** What the three relays share: a name the page knows them by, an event id
    (prefix + name) the page and the relay talk on, and the bridge to emit through while one
    exists. A value from the page that is no finite number (for a toggle: no boolean either)
    changes nothing; the relay sends its own value back instead. Everything runs on the
    message thread. */
class WebControlRelay : public WebViewOptions::OptionsBuilder<WebViewOptions>,
                        private WebViewLifetimeListener
{
public:
    WebViewOptions buildOptions (const WebViewOptions& initialOptions) override;

    const juce::String& getName() const { return name; }

    /** Sends the control's properties ("propertiesChanged") to the connected pages. */
    void setProperties (const juce::var& properties);

protected:
    WebControlRelay (const juce::String& name, const juce::String& eventPrefix, const juce::String& listName);

    void emitValue (const juce::var& value);
    virtual void handlePageEvent (const juce::String& eventType, const juce::var& event) = 0;

private:
    void webViewConstructed (PageBridge& newBridge) override { bridge = &newBridge; }
    void webViewDestructed (PageBridge&) override { bridge = nullptr; }
    void emit (juce::DynamicObject::Ptr event);

    const juce::String name;
    const juce::Identifier eventId;
    const juce::String listName;
    PageBridge* bridge = nullptr;
};

/** A page slider: a value in the parameter's own range, and drag gestures. */
class WebSliderRelay : public WebControlRelay
{
public:
    explicit WebSliderRelay (const juce::String& name);

    struct Listener
    {
        virtual ~Listener() = default;
        virtual void sliderValueChanged (float newValue) = 0;
        virtual void sliderDragStarted() = 0;
        virtual void sliderDragEnded() = 0;
        virtual void initialUpdateRequested() = 0;
    };

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    void setValue (float newValue);
    float getValue() const { return value; }

private:
    void handlePageEvent (const juce::String& eventType, const juce::var& event) override;

    float value = 0.0f;
    RelayListeners<Listener> listeners;
};

/** A page toggle: on or off. */
class WebToggleButtonRelay : public WebControlRelay
{
public:
    explicit WebToggleButtonRelay (const juce::String& name);

    struct Listener
    {
        virtual ~Listener() = default;
        virtual void toggleStateChanged (bool newState) = 0;
        virtual void initialUpdateRequested() = 0;
    };

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    void setToggleState (bool newState);
    bool getToggleState() const { return state; }

private:
    void handlePageEvent (const juce::String& eventType, const juce::var& event) override;

    bool state = false;
    RelayListeners<Listener> listeners;
};

/** A page choice list: the choice as a value 0..1 (index / (choices - 1)), as the page's
    library counts it. */
class WebComboBoxRelay : public WebControlRelay
{
public:
    explicit WebComboBoxRelay (const juce::String& name);

    struct Listener
    {
        virtual ~Listener() = default;
        virtual void valueChanged (float newValue) = 0;
        virtual void initialUpdateRequested() = 0;
    };

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    void setValue (float newValue);
    float getValue() const { return value; }

private:
    void handlePageEvent (const juce::String& eventType, const juce::var& event) override;

    float value = 0.0f;
    RelayListeners<Listener> listeners;
};

} // namespace pelk
