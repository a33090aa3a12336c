/*
 * Turns MIDI controller values into parameter changes or an action. makeControllerMap spreads the
 * table's rows over an array indexed by controller number, and apply then acts on one entry,
 * passing parameter values to the setter. Each entry remembers whether its last value was on,
 * which the trigger needs to find a rising edge.
 */
#include "ControllerMap.h"

void CcMapping::apply (int value, pelk::AudioParameterSetter& setter)
{
    if (parameter == nullptr && ! action)
        return;

    const bool on = value >= 64;

    switch (kind)
    {
        case Continuous:
            if (parameter != nullptr)
                setter.set (*parameter, (float) value / 127.0f);
            break;

        case Switch:
            if (parameter != nullptr)
                setter.set (*parameter, on ? 1.0f : 0.0f);
            break;

        case Trigger:
            // Values 0, 70, 90, 10, 64 run the action twice, at 70 and at 64; 90 finds lastOn
            // still set.
            if (on && ! lastOn && action)
                action();
            break;

        default:
            break;
    }

    // Updated after the switch, as the trigger compares with the previous value.
    lastOn = on;
}

namespace pelk
{

const std::array<ControllerAssignment, 29> controllerAssignments { {
    { 20, "continuity", CcMapping::Continuous },
    { 21, "topp", CcMapping::Continuous },
    { 22, "temperature", CcMapping::Continuous },
    { 23, "model", CcMapping::Continuous },
    { 24, "drumkit", CcMapping::Continuous },
    { 25, "lock", CcMapping::Continuous },
    { 26, "repeat", CcMapping::Continuous },
    { 27, "variation", CcMapping::Continuous },
    { 28, "maxpoly", CcMapping::Continuous },
    { 29, "inversion", CcMapping::Continuous },
    { 30, "playeverybar", CcMapping::Continuous },
    { 31, "density", CcMapping::Continuous },
    { 85, "chordhold", CcMapping::Switch },
    { 86, "fourfloor", CcMapping::Switch },
    { 87, "norest", CcMapping::Switch },
    { 88, "acidstyle", CcMapping::Switch },
    { 89, nullptr, CcMapping::Trigger },
    { 90, "barboundary", CcMapping::Switch },
    { 91, "keepbars", CcMapping::Switch },
    { 102, "minduration", CcMapping::Continuous },
    { 103, "maxduration", CcMapping::Continuous },
    { 104, "minnote", CcMapping::Continuous },
    { 105, "maxnote", CcMapping::Continuous },
    { 106, "velocitylo", CcMapping::Continuous },
    { 107, "velocitymid", CcMapping::Continuous },
    { 108, "velocityhi", CcMapping::Continuous },
    { 109, "shiftbar", CcMapping::Continuous },
    { 110, "scaleroot", CcMapping::Continuous },
    { 111, "scale", CcMapping::Continuous },
} };

std::array<CcMapping, 128> makeControllerMap (juce::AudioProcessorValueTreeState& tree, std::function<void()> newGroove)
{
    // Entries without a row keep no parameter and no action, so apply returns at once for them.
    std::array<CcMapping, 128> map;

    for (const auto& row : controllerAssignments)
    {
        // The controller number is the index, so it must stay within 0 to 127, and a second row
        // for one number would overwrite the first one's kind.
        auto& entry = map[(size_t) row.controller];
        entry.kind = row.kind;

        if (row.parameterId != nullptr)
            entry.parameter = tree.getParameter (row.parameterId);
        else
            entry.action = newGroove;
    }

    return map;
}

} // namespace pelk
