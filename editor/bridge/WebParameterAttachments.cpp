/*
 * Ties page controls to parameters, one class each for sliders, toggles and combo boxes. A page
 * event arrives through the relay's listener call and goes to the follower, which sets the
 * parameter; the follower's callback sends the resulting value back through the relay. The three
 * differ in what crosses to the page: plain values for sliders, on or off for toggles, and a
 * normalised position for combo boxes. Each constructor registers with its relay and then sends
 * the properties and the current value.
 */
#include "WebParameterAttachments.h"

namespace pelk
{
namespace
{
    // Returns a fresh object on each call, so callers can add their own properties to it without
    // affecting another control.
    juce::DynamicObject::Ptr commonProperties (const juce::RangedAudioParameter& parameter)
    {
        juce::DynamicObject::Ptr properties = new juce::DynamicObject();
        properties->setProperty ("name", parameter.getName (100));
        properties->setProperty ("parameterIndex", parameter.getParameterIndex());
        return properties;
    }
} // namespace

WebSliderParameterAttachment::WebSliderParameterAttachment (juce::RangedAudioParameter& p, WebSliderRelay& r,
                                                            juce::UndoManager* undoManager)
    : relay (r),
      parameter (p),
      attachment (p, [this] (float value) { relay.setValue (value); }, undoManager)
{
    relay.addListener (this);
    sendInitialUpdate();
}

WebSliderParameterAttachment::~WebSliderParameterAttachment()
{
    // Unregistered first, so that no page event can reach the attachment while it is being taken
    // apart.
    relay.removeListener (this);

    // A page that goes away in the middle of a drag never sends its end, and the host would be
    // left with an open gesture.
    if (dragging)
        attachment.endGesture();
}

void WebSliderParameterAttachment::sendInitialUpdate()
{
    const auto& range = parameter.getNormalisableRange();
    auto properties = commonProperties (parameter);
    properties->setProperty ("start", range.start);
    properties->setProperty ("end", range.end);
    properties->setProperty ("skew", range.skew);
    properties->setProperty ("label", parameter.getLabel());
    properties->setProperty ("numSteps", parameter.getNumSteps());
    properties->setProperty ("interval", range.interval);
    relay.setProperties (juce::var (properties.get()));
    attachment.sendInitialUpdate();
}

void WebSliderParameterAttachment::sliderValueChanged (float newValue)
{
    // Inside a drag the page opened, or bare: the page sends no gesture of its own, and a
    // gesture per value would make hosts record every step of a drag as an undo point.
    attachment.setValueAsPartOfGesture (newValue);
}

void WebSliderParameterAttachment::sliderDragStarted()
{
    // A second start without an end between them is ignored, so the parameter sees begin and end
    // strictly in pairs.
    if (std::exchange (dragging, true))
        return;

    attachment.beginGesture();
}

void WebSliderParameterAttachment::sliderDragEnded()
{
    // An end without a start is dropped for the same reason; the flag is cleared before the
    // gesture is closed.
    if (! std::exchange (dragging, false))
        return;

    attachment.endGesture();
}

//==============================================================================
WebToggleButtonParameterAttachment::WebToggleButtonParameterAttachment (juce::RangedAudioParameter& p,
                                                                        WebToggleButtonRelay& r,
                                                                        juce::UndoManager* undoManager)
    : relay (r),
      parameter (p),
      attachment (p, [this] (float value) { relay.setToggleState (value >= 0.5f); }, undoManager)
{
    relay.addListener (this);
    sendInitialUpdate();
}

WebToggleButtonParameterAttachment::~WebToggleButtonParameterAttachment()
{
    relay.removeListener (this);
}

void WebToggleButtonParameterAttachment::sendInitialUpdate()
{
    relay.setProperties (juce::var (commonProperties (parameter).get()));
    attachment.sendInitialUpdate();
}

void WebToggleButtonParameterAttachment::toggleStateChanged (bool newState)
{
    // A toggle has no drag events, so each change is wrapped in a gesture of its own, unlike a
    // slider's values.
    attachment.setValueAsCompleteGesture (newState ? 1.0f : 0.0f);
}

//==============================================================================
WebComboBoxParameterAttachment::WebComboBoxParameterAttachment (juce::RangedAudioParameter& p, WebComboBoxRelay& r,
                                                                juce::UndoManager* undoManager)
    : relay (r),
      parameter (p),
      attachment (p, [this] (float value) { relay.setValue (toPageValue (value)); }, undoManager)
{
    relay.addListener (this);
    sendInitialUpdate();
}

WebComboBoxParameterAttachment::~WebComboBoxParameterAttachment()
{
    relay.removeListener (this);
}

void WebComboBoxParameterAttachment::sendInitialUpdate()
{
    auto properties = commonProperties (parameter);

    // Other parameter types can be attached as well; their properties simply carry no "choices"
    // entry.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&parameter))
        properties->setProperty ("choices", choice->choices);

    relay.setProperties (juce::var (properties.get()));
    attachment.sendInitialUpdate();
}

// Turns the follower's plain value into the position the page works with: with three choices, a
// range of 0 to 2, index 1 becomes 0.5.
float WebComboBoxParameterAttachment::toPageValue (float parameterValue) const
{
    // A single-choice parameter has an empty range, whose normalised value is not a number.
    const auto& range = parameter.getNormalisableRange();
    return range.end > range.start ? parameter.convertTo0to1 (parameterValue) : 0.0f;
}

// The reverse of toPageValue: with three choices 0.5 becomes index 1. The relay passes on any
// finite number, so the position is clamped before the conversion; 1.7 counts as 1 and picks the
// last choice.
void WebComboBoxParameterAttachment::valueChanged (float newValue)
{
    const auto& range = parameter.getNormalisableRange();
    const auto value = range.end > range.start ? parameter.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, newValue))
                                               : range.start;
    attachment.setValueAsCompleteGesture (value);
}

} // namespace pelk
