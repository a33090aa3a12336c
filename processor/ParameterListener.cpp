/*
 * Carries one parameter's changes to a callback, directly when the change comes on the mailbox's
 * delivery thread and otherwise through a mailbox slot.
 */
#include "ParameterListener.h"

namespace pelk
{

// currentValue is initialised from previousValue, so their declaration order matters.
ParameterListener::ParameterListener (juce::RangedAudioParameter& p, MessageThreadMailbox& m, Callback c)
    : parameter (p),
      mailbox (m),
      callback (std::move (c)),
      slot (mailbox.addSlot ([this] { handleAsyncUpdate(); })),
      previousValue (p.convertFrom0to1 (p.getValue())),
      currentValue (previousValue.load())
{
    parameter.addListener (this);
}

ParameterListener::~ParameterListener()
{
    parameter.removeListener (this);
    callback = nullptr;
    mailbox.cancel (slot);
}

void ParameterListener::parameterValueChanged (int, float newValue)
{
    const float value = parameter.convertFrom0to1 (newValue);

    if (value == currentValue.load())
        return;

    previousValue.store (currentValue.exchange (value));

    if (mailbox.isDeliveryThread())
    {
        // A post left from another thread would call back again with this same value, so it is
        // withdrawn first.
        mailbox.cancel (slot);
        handleAsyncUpdate();
    }
    else
    {
        mailbox.post (slot);
    }
}

void ParameterListener::handleAsyncUpdate()
{
    if (callback)
        callback (currentValue.load());
}

} // namespace pelk
