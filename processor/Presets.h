#pragma once

#include "../engine/ModelInfo.h"

#include <vector>

namespace pelk
{

/** One parameter value of a preset, in the parameter's own range. */
struct PresetValue
{
    const char* parameterId;
    float value;

    bool operator== (const PresetValue& other) const
    {
        return juce::String (parameterId) == other.parameterId && value == other.value;
    }
};

/** The values that suit a model's output voice, in the order they are set: the voice's own
    row (nothing for a voice outside the four), then density 1 and No Rest off.
    Pure; any thread; allocates. */
std::vector<PresetValue> presetFor (const ModelInfo& model);

} // namespace pelk
