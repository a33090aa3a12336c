// Prints the processor's parameters as the host sees them, as JSON: id, kind, range, step,
// default and choices. The page's markup is checked against this list.
#include "PluginProcessor.h"

#include <iostream>

namespace
{
    // Goes by the parameter's JUCE class. The three tested classes do not derive from one another,
    // so the order of the tests does not matter; whatever matches none of them is reported as a
    // float.
    juce::String kindOf (const juce::RangedAudioParameter& parameter)
    {
        if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
            return "switch";
        if (dynamic_cast<const juce::AudioParameterChoice*> (&parameter) != nullptr)
            return "choice";
        if (dynamic_cast<const juce::AudioParameterInt*> (&parameter) != nullptr)
            return "integer";
        return "float";
    }

    juce::var describe (const juce::RangedAudioParameter& parameter)
    {
        const auto& range = parameter.getNormalisableRange();
        // Reference counted: the var made by the return statement takes ownership.
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("id", parameter.getParameterID());
        entry->setProperty ("kind", kindOf (parameter));
        entry->setProperty ("min", range.start);
        entry->setProperty ("max", range.end);
        entry->setProperty ("step", range.interval);
        // getDefaultValue is normalised to 0..1, so it is converted to the units of min and max.
        // For three choices with the second as default, 0.5 becomes 1.
        entry->setProperty ("default", parameter.convertFrom0to1 (parameter.getDefaultValue()));

        if (const auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
        {
            // Listed in index order, so a choice's value is its position in this array.
            juce::Array<juce::var> choices;
            for (const auto& name : choice->choices)
                choices.add (name);
            entry->setProperty ("choices", choices);
        }
        return entry;
    }
} // namespace

int main()
{
    // Declared before the processor so that JUCE is still initialised while the processor is
    // destroyed.
    const juce::ScopedJuceInitialiser_GUI juce;
    HalcyraAudioProcessor processor;

    juce::Array<juce::var> parameters;
    for (const auto* parameter : processor.getParameters())
        if (const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (parameter))
            parameters.add (describe (*ranged));

    std::cout << juce::JSON::toString (parameters, true).toStdString() << std::endl;
    return 0;
}
