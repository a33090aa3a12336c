/*
 * Translates between page events and typed calls for three kinds of control. Going out, a relay
 * remembers the value it is given and emits it under an event id made of the control type's prefix
 * and the control's name. Coming in, buildOptions routes events with that id to handlePageEvent,
 * which checks the value, stores it and calls the listeners. A value that fails the check changes
 * nothing; the stored one is emitted again so that the page falls back to it.
 */
#include "WebRelays.h"

#include <cmath>
#include <limits>
#include <optional>

namespace pelk
{

namespace
{
    /** A value from the page as a number the parameter can take: text, null, and what is no
        finite float (JSON can still write 1e999) are none. */
    std::optional<float> toFiniteNumber (const juce::var& value)
    {
        // A bool does not pass as a number here; the toggle relay tests for one itself.
        if (! (value.isInt() || value.isInt64() || value.isDouble()))
            return std::nullopt;

        const auto number = (double) value;

        // The size is checked while the number is still a double: 1e300 is finite there but far
        // beyond the largest float, about 3.4e38, and converting it would be undefined.
        if (! std::isfinite (number) || std::abs (number) > (double) std::numeric_limits<float>::max())
            return std::nullopt;

        return (float) number;
    }
} // namespace

WebControlRelay::WebControlRelay (const juce::String& n, const juce::String& eventPrefix, const juce::String& list)
    : name (n), eventId (eventPrefix + n), listName (list)
{
}

// The event handler and the lifetime listener both hold this relay's address, so the relay must
// stay in place for as long as a browser built from the returned options can use them.
WebViewOptions WebControlRelay::buildOptions (const WebViewOptions& initialOptions)
{
    return initialOptions
        .withEventListener (eventId, [this] (const juce::var& event)
                            { handlePageEvent (event.getProperty ("eventType", {}).toString(), event); })
        .withInitialisationData (listName, name)
        .withWebViewLifetimeListener (this);
}

void WebControlRelay::setProperties (const juce::var& properties)
{
    juce::DynamicObject::Ptr event = new juce::DynamicObject();
    event->setProperty ("eventType", "propertiesChanged");

    // The properties are copied next to eventType at the top level of the event, not nested, so
    // one that is itself called "eventType" would replace it. Anything but an object adds nothing.
    if (auto* object = properties.getDynamicObject())
        for (const auto& property : object->getProperties())
            event->setProperty (property.name, property.value);

    emit (event);
}

void WebControlRelay::emitValue (const juce::var& value)
{
    juce::DynamicObject::Ptr event = new juce::DynamicObject();
    event->setProperty ("eventType", "valueChanged");
    event->setProperty ("value", value);
    emit (event);
}

void WebControlRelay::emit (juce::DynamicObject::Ptr event)
{
    // With no bridge the event is dropped, not queued; a page gets the current state by sending
    // requestInitialUpdate.
    if (bridge != nullptr)
        bridge->emitEventIfBrowserIsVisible (eventId, juce::var (event.get()));
}

//==============================================================================
WebSliderRelay::WebSliderRelay (const juce::String& n) : WebControlRelay (n, "__juce__slider", "__juce__sliders") {}

void WebSliderRelay::setValue (float newValue)
{
    value = newValue;
    emitValue (newValue);
}

void WebSliderRelay::handlePageEvent (const juce::String& eventType, const juce::var& event)
{
    if (eventType == "valueChanged")
    {
        const auto newValue = toFiniteNumber (event.getProperty ("value", {}));

        // Refused: the page's control goes back to the value in force.
        if (! newValue)
            return emitValue (value);

        // Stored before the listeners run: one of them may call setValue with an adjusted value,
        // and that later value has to be the one that stays.
        value = *newValue;
        listeners.call ([this] (Listener& l) { l.sliderValueChanged (value); });
    }
    else if (eventType == "sliderDragStarted")
    {
        listeners.call ([] (Listener& l) { l.sliderDragStarted(); });
    }
    else if (eventType == "sliderDragEnded")
    {
        listeners.call ([] (Listener& l) { l.sliderDragEnded(); });
    }
    else if (eventType == "requestInitialUpdate")
    {
        listeners.call ([] (Listener& l) { l.initialUpdateRequested(); });
    }
}

//==============================================================================
WebToggleButtonRelay::WebToggleButtonRelay (const juce::String& n) : WebControlRelay (n, "__juce__toggle", "__juce__toggles") {}

// Only records and emits. The listeners are not called, so a change coming from the parameter is
// not sent back to it.
void WebToggleButtonRelay::setToggleState (bool newState)
{
    state = newState;
    emitValue (newState);
}

void WebToggleButtonRelay::handlePageEvent (const juce::String& eventType, const juce::var& event)
{
    if (eventType == "valueChanged")
    {
        const auto& newState = event.getProperty ("value", {});
        const auto number = toFiniteNumber (newState);

        // Text such as "true", null and a missing value are all refused.
        if (! newState.isBool() && ! number)
            return emitValue (state);

        // Any number but zero means on, so 0.3 switches the toggle on although a parameter value
        // of 0.3 shows as off. Listeners receive just the bool.
        state = newState.isBool() ? (bool) newState : *number != 0.0f;
        listeners.call ([this] (Listener& l) { l.toggleStateChanged (state); });
    }
    else if (eventType == "requestInitialUpdate")
    {
        listeners.call ([] (Listener& l) { l.initialUpdateRequested(); });
    }
}

//==============================================================================
WebComboBoxRelay::WebComboBoxRelay (const juce::String& n) : WebControlRelay (n, "__juce__comboBox", "__juce__comboBoxes") {}

void WebComboBoxRelay::setValue (float newValue)
{
    value = newValue;
    emitValue (newValue);
}

void WebComboBoxRelay::handlePageEvent (const juce::String& eventType, const juce::var& event)
{
    if (eventType == "valueChanged")
    {
        const auto newValue = toFiniteNumber (event.getProperty ("value", {}));

        if (! newValue)
            return emitValue (value);

        // Kept and passed on as the page sent it, with no limit to 0 to 1; a listener that needs
        // that range has to clamp it.
        value = *newValue;
        listeners.call ([this] (Listener& l) { l.valueChanged (value); });
    }
    else if (eventType == "requestInitialUpdate")
    {
        listeners.call ([] (Listener& l) { l.initialUpdateRequested(); });
    }
}

} // namespace pelk
