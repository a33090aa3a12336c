/*
 * Sets or reads one parameter, converting between its own range and the 0 to 1 the host uses.
 */
#include "ParameterCommand.h"

namespace pelk::tools
{

juce::String parameterCommand (juce::RangedAudioParameter* parameter, const juce::StringArray& words)
{
    if (parameter == nullptr)
        return "error unknown parameter";

    if (words[0] == "set")
    {
        parameter->beginChangeGesture();
        // convertTo0to1 snaps an out-of-range VALUE to a legal one; a missing VALUE reads as 0.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (words[2].getFloatValue()));
        parameter->endChangeGesture();
        return "ok";
    }

    if (words[0] == "get")
        return words[1] + " " + juce::String (parameter->convertFrom0to1 (parameter->getValue()));

    return "error unknown command";
}

} // namespace pelk::tools
