#pragma once

#include "Lv2Description.h"

namespace pelk::lv2
{

/** The bundle's manifest.ttl: the plug-in, its editor and one preset per program, with the
    property the presets' state uses. Pure; allocates. */
juce::String manifestTtl (const PluginDescription& plugin);

/** The bundle's dsp.ttl: the parameters, then the plug-in with its class, project data,
    features and ports. The ports are those of JUCE's LV2 client for a plug-in without audio
    channels. Pure; allocates. */
juce::String dspTtl (const PluginDescription& plugin);

/** The bundle's ui.ttl: the features and extension data of JUCE's LV2 editor. Pure; allocates. */
juce::String uiTtl (const PluginDescription& plugin);

/** text as a Turtle string literal, quoted and escaped. Pure. */
juce::String turtleString (const juce::String& text);

/** value as a Turtle decimal literal (always with a point, never an exponent). Pure. */
juce::String turtleDecimal (float value);

/** text as a Turtle IRI reference, with the characters an IRI may not hold escaped. Pure. */
juce::String turtleIri (const juce::String& text);

} // namespace pelk::lv2
