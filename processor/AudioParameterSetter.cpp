/*
 * Splits a parameter change in two: set stores the value and raises a flag on the calling thread,
 * and notify, run through the mailbox, turns raised flags into notifications.
 */
#include "AudioParameterSetter.h"

namespace pelk
{

AudioParameterSetter::AudioParameterSetter (const juce::AudioProcessor& processor, MessageThreadMailbox& m)
    : parameters (processor.getParameters().begin(), processor.getParameters().end()),
      changed (std::make_unique<std::atomic<bool>[]> (parameters.size())),
      mailbox (m),
      slot (mailbox.addSlot ([this] { notify(); }))
{
}

void AudioParameterSetter::set (juce::AudioProcessorParameter& parameter, float normalisedValue) noexcept
{
    const int index = parameter.getParameterIndex();

    if (index < 0 || (size_t) index >= parameters.size() || parameters[(size_t) index] != &parameter)
    {
        jassertfalse;   // not one of the processor's parameters
        return;
    }

    parameter.setValue (normalisedValue);
    // Flag after value, post after flag: notify then finds both in place.
    changed[(size_t) index].store (true);
    mailbox.post (slot);
}

void AudioParameterSetter::notify()
{
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        // Cleared before the value is read, so a set arriving meanwhile raises the flag again;
        // several sets before one run merge into one notification.
        if (! changed[i].exchange (false))
            continue;

        auto& parameter = *parameters[i];
        parameter.beginChangeGesture();
        parameter.sendValueChangedMessageToListeners (parameter.getValue());
        parameter.endChangeGesture();
    }
}

} // namespace pelk
