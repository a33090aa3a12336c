#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** A new instance of the plug-in as hosts load it: the processor with its editor. JUCE's
    format wrappers call it, and so do the tools that describe the plug-in. */
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();
