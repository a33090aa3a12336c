#pragma once

#include "MessageThreadMailbox.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

namespace pelk
{

/** Watches one parameter and hands its changes to the message thread, dropping repeats.
    Changes made on the message thread call back at once; changes from any other thread
    (host automation on the audio thread) go through the mailbox and coalesce into one later
    callback with the latest value. The mailbox tells the message thread apart, so that a
    change on the audio thread takes no lock. */
class ParameterListener : private juce::AudioProcessorParameter::Listener
{
public:
    using Callback = std::function<void (float)>;

    /** Starts watching at once. The parameter and the mailbox must outlive the listener.
        Message thread, or the thread that builds the owner; allocates. */
    ParameterListener (juce::RangedAudioParameter& parameter, MessageThreadMailbox& mailbox, Callback callback);

    /** Stops watching; a callback still posted does not run. No delivery of the mailbox may
        be under way. */
    ~ParameterListener() override;

    /** The parameter's value in its own range before and after the last change.
        Any thread; lock-free. */
    float getPreviousValue() const noexcept { return previousValue.load(); }
    float getCurrentValue() const noexcept { return currentValue.load(); }

private:
    // Any thread; never allocates, never blocks.
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

    // Message thread.
    void handleAsyncUpdate();

    juce::RangedAudioParameter& parameter;
    MessageThreadMailbox& mailbox;
    Callback callback;
    const int slot;
    std::atomic<float> previousValue;
    std::atomic<float> currentValue;

    JUCE_DECLARE_NON_COPYABLE (ParameterListener)
};

} // namespace pelk
