#pragma once

#include "ParameterFollower.h"
#include "WebRelays.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace pelk
{

/** Keeps a slider relay and a parameter in step: on creation and whenever the page asks, the
    properties (range, name, label, steps, index) and then the value go to the page; a value
    from the page sets the parameter, notifying the host, within the gesture the page opened if
    it opened one, and comes back to the page as the parameter took it; other changes reach the
    page within a tick of the followers' timer. Message thread; destroy before the relay. */
class WebSliderParameterAttachment : private WebSliderRelay::Listener
{
public:
    WebSliderParameterAttachment (juce::RangedAudioParameter& parameter, WebSliderRelay& relay,
                                  juce::UndoManager* undoManager = nullptr);
    ~WebSliderParameterAttachment() override;

    void sendInitialUpdate();

private:
    void sliderValueChanged (float newValue) override;
    void sliderDragStarted() override;
    void sliderDragEnded() override;
    void initialUpdateRequested() override { sendInitialUpdate(); }

    WebSliderRelay& relay;
    juce::RangedAudioParameter& parameter;
    ParameterFollower attachment;
    bool dragging = false;
};

/** Keeps a toggle relay and a parameter in step; a parameter is on from 0.5. Message thread;
    destroy before the relay. */
class WebToggleButtonParameterAttachment : private WebToggleButtonRelay::Listener
{
public:
    WebToggleButtonParameterAttachment (juce::RangedAudioParameter& parameter, WebToggleButtonRelay& relay,
                                        juce::UndoManager* undoManager = nullptr);
    ~WebToggleButtonParameterAttachment() override;

    void sendInitialUpdate();

private:
    void toggleStateChanged (bool newState) override;
    void initialUpdateRequested() override { sendInitialUpdate(); }

    WebToggleButtonRelay& relay;
    juce::RangedAudioParameter& parameter;
    ParameterFollower attachment;
};

/** Keeps a combo-box relay and a parameter in step; the properties carry the choice names
    of a choice parameter. Message thread; destroy before the relay. */
class WebComboBoxParameterAttachment : private WebComboBoxRelay::Listener
{
public:
    WebComboBoxParameterAttachment (juce::RangedAudioParameter& parameter, WebComboBoxRelay& relay,
                                    juce::UndoManager* undoManager = nullptr);
    ~WebComboBoxParameterAttachment() override;

    void sendInitialUpdate();

private:
    void valueChanged (float newValue) override;
    void initialUpdateRequested() override { sendInitialUpdate(); }
    float toPageValue (float parameterValue) const;

    WebComboBoxRelay& relay;
    juce::RangedAudioParameter& parameter;
    ParameterFollower attachment;
};

} // namespace pelk
