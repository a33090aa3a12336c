/*
 * Reads a processor's parameters into plain descriptions, converting normalised values to each
 * parameter's own range. Its ID check tells the caller whether those descriptions can be written
 * as URIs unchanged.
 */
#include "Lv2Description.h"

namespace pelk::lv2
{

namespace
{
    // JUCE's client lists no scale points for parameters with this many steps or more.
    constexpr int scalePointStepLimit = 1000;

    std::vector<ScalePoint> scalePointsOf (const juce::RangedAudioParameter& parameter)
    {
        const int steps = parameter.getNumSteps();

        // Fewer than two steps would also make the divisor below zero.
        if (! parameter.isDiscrete() || steps < 2 || steps >= scalePointStepLimit)
            return {};

        std::vector<ScalePoint> points;
        for (int i = 0; i < steps; ++i)
        {
            // Spreads the steps evenly over 0 to 1: three steps give 0, 0.5 and 1.
            const float normalised = (float) i / (float) (steps - 1);
            points.push_back ({ parameter.getText (normalised, 1024), parameter.convertFrom0to1 (normalised) });
        }

        return points;
    }
}

std::vector<ParameterDescription> describeParameters (juce::AudioProcessor& processor)
{
    std::vector<ParameterDescription> result;

    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        // Parameters without a range are left out, so the result can be shorter than the
        // processor's list; a caller can compare the counts to notice.
        if (ranged == nullptr)
            continue;

        const auto& range = ranged->getNormalisableRange();

        result.push_back ({ ranged->getParameterID(),
                            ranged->getName (1024),
                            ranged->convertFrom0to1 (ranged->getDefaultValue()),
                            range.start,
                            range.end,
                            scalePointsOf (*ranged) });
    }

    return result;
}

bool isPlainParameterId (const juce::String& id)
{
    return id.isNotEmpty() && id.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
}

} // namespace pelk::lv2
