#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace pelk
{

/** Follows a parameter for a control on the page, as juce::ParameterAttachment does, without
    listening to it: a parameter moved on the audio thread (host automation, a MIDI controller)
    must not make that thread post to the message queue. A timer on the message thread, one for
    all followers, reads each parameter's value and reports a change; a value set through the
    follower is reported at once, as the parameter took it. Message thread only; allocates. */
class ParameterFollower
{
public:
    /** onChange receives the parameter's plain value. */
    ParameterFollower (juce::RangedAudioParameter& parameter, std::function<void (float)> onChange,
                       juce::UndoManager* undoManager = nullptr);
    ~ParameterFollower();

    /** Reports the current value, changed or not. */
    void sendInitialUpdate();

    /** Each takes a plain value and does nothing when the parameter holds it already. */
    void setValueAsCompleteGesture (float plainValue);
    void setValueAsPartOfGesture (float plainValue);

    void beginGesture();
    void endGesture();

private:
    class Clock;

    void setValue (float plainValue, bool ownGesture);
    void reportChange();
    void report (float normalisedValue);

    juce::RangedAudioParameter& parameter;
    const std::function<void (float)> onChange;
    juce::UndoManager* const undoManager;
    float reported = 0.0f;
    juce::SharedResourcePointer<Clock> clock;
};

} // namespace pelk
