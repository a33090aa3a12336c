#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace pelk::tools
{

/** Answers a test's "set ID VALUE" or "get ID" line for one parameter (null when the ID is
    unknown): "ok", the value in the parameter's own range, or an error line. */
juce::String parameterCommand (juce::RangedAudioParameter* parameter, const juce::StringArray& words);

} // namespace pelk::tools
