#include "ParameterListener.h"

namespace pelk
{

ParameterListener::ParameterListener (juce::RangedAudioParameter& p, Callback c)
    : parameter (p),
      callback (std::move (c)),
      previousValue (p.convertFrom0to1 (p.getValue())),
      currentValue (previousValue.load())
{
    parameter.addListener (this);
}

ParameterListener::~ParameterListener()
{
    parameter.removeListener (this);
    callback = nullptr;
    cancelPendingUpdate();
}

void ParameterListener::parameterValueChanged (int, float newValue)
{
    const float value = parameter.convertFrom0to1 (newValue);

    if (value == currentValue.load())
        return;

    previousValue.store (currentValue.exchange (value));

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        cancelPendingUpdate();
        handleAsyncUpdate();
    }
    else
    {
        triggerAsyncUpdate();
    }
}

void ParameterListener::handleAsyncUpdate()
{
    if (callback)
        callback (currentValue.load());
}

} // namespace pelk
