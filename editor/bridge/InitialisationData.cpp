/*
 * Turns the bridge options into one object of named lists. The six lists the library expects are
 * created first, and the options then fill them in place, since getProperty() gives a reference to
 * the stored value. The returned var takes ownership of the object.
 */
#include "InitialisationData.h"

namespace pelk
{

juce::var makeInitialisationData (const WebViewOptions& options)
{
    auto* data = new juce::DynamicObject();

    // The library iterates these lists at load time, so each must exist even when empty.
    for (const auto* key : { "__juce__platform", "__juce__functions", "__juce__registeredGlobalEventIds",
                             "__juce__sliders", "__juce__toggles", "__juce__comboBoxes" })
        data->setProperty (key, juce::Array<juce::var>());

    data->getProperty ("__juce__platform").getArray()->add ("linux");

    for (const auto& [name, function] : options.getNativeFunctions())
        data->getProperty ("__juce__functions").getArray()->add (name);

    for (const auto& [eventId, listener] : options.getEventListeners())
        data->getProperty ("__juce__registeredGlobalEventIds").getArray()->addIfNotAlreadyThere (eventId.toString());

    for (const auto& [name, value] : options.getInitialisationData())
    {
        // Values that share a name gather in one list, so two sliders "a" and "b" give ["a", "b"].
        if (! data->hasProperty (name))
            data->setProperty (name, juce::Array<juce::var>());

        data->getProperty (name).getArray()->add (value);
    }

    return juce::var (data);
}

} // namespace pelk
