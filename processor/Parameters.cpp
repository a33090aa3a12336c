/*
 * Defines the plug-in's parameters and looks them up again. createParameterLayout() builds the
 * list for the value tree, filling ids, names and defaults partly from tables of drum lanes, drum
 * outputs and scales; ParameterCache then finds each parameter by id and type. The two must agree
 * on both, since a mismatch shows up only at run time, in find(). ModelChoiceParameter covers a
 * model list with a single entry, where the framework's own range gives NaN.
 */
#include "Parameters.h"

#include "../engine/DrumLanes.h"
#include "../engine/Scales.h"

#include <cmath>

namespace pelk
{

// The parameter's value is the index, so the order here must fit midiexport::barCount(): index 2
// is "4" and gives 1 << 2 = 4 bars.
const juce::StringArray exportBarChoices { "1", "2", "4", "8", "16" };
const juce::StringArray scaleModeChoices { "Select", "Edit", "Auto", "Learn" };
const juce::StringArray learnModeChoices { "Auto", "Edit" };
const juce::StringArray scaleRootChoices { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

juce::String percentToText (float value, int)
{
    const float percent = value * 100.0f;
    return juce::String ((long long) std::nearbyint (percent)) + "%";
}

// Reads the leading number and stops at the percent sign: "30%" gives 0.3. Text without a number
// gives 0.
float textToPercent (const juce::String& text)
{
    return (float) text.getDoubleValue() / 100.0f;
}

// An index into the list is itself a MIDI note number. The list is built on the first call from
// scaleRootChoices, so that call must not come before this file's globals are initialised.
const juce::StringArray& noteNames()
{
    static const juce::StringArray names = []
    {
        juce::StringArray result;
        // Note 0 is C-2, 48 is C2 and 127 is G8: 127 % 12 = 7 picks G, and 127 / 12 - 2 = 8.
        for (int note = 0; note < 128; ++note)
            result.add (scaleRootChoices[note % 12] + juce::String (note / 12 - 2));
        return result;
    }();
    return names;
}

namespace
{
    // All three functions, from normalised, to normalised and snapping, answer 0, so no division
    // by the range's length takes place. The bounds 0 and 1 keep the range from being empty.
    juce::NormalisableRange<float> alwaysZero()
    {
        const auto zero = [] (float, float, float) { return 0.0f; };
        return { 0.0f, 1.0f, zero, zero, zero };
    }
}

ModelChoiceParameter::ModelChoiceParameter (const juce::ParameterID& parameterId, const juce::String& parameterName,
                                            const juce::StringArray& modelChoices)
    : juce::AudioParameterChoice (parameterId, parameterName, modelChoices, 0)
{
    // The base class is already built with its own range here; with two or more choices the
    // optional stays empty and that range stays in use.
    if (modelChoices.size() < 2)
        singleChoiceRange = alwaysZero();
}

const juce::NormalisableRange<float>& ModelChoiceParameter::getNormalisableRange() const
{
    return singleChoiceRange.has_value() ? *singleChoiceRange : juce::AudioParameterChoice::getNormalisableRange();
}

float ModelChoiceParameter::getDefaultValue() const
{
    // The base computed its default through its own range, NaN for a single choice.
    return convertTo0to1 (0.0f);
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout (const juce::StringArray& modelNames)
{
    using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
    using juce::ParameterID;

    const auto& notes = noteNames();
    // An empty list becomes one entry, which then takes the single-choice path of
    // ModelChoiceParameter.
    const auto modelChoices = modelNames.isEmpty() ? juce::StringArray { "No models" } : modelNames;

    const auto percent = juce::AudioParameterFloatAttributes()
                             .withStringFromValueFunction (percentToText)
                             .withValueFromStringFunction (textToPercent);

    const auto integer = [] (const char* id, const char* name, int lo, int hi, int defaultValue)
    { return std::make_unique<juce::AudioParameterInt> (ParameterID { id, 0 }, name, lo, hi, defaultValue); };

    const auto toggle = [] (const char* id, const char* name, bool defaultValue)
    { return std::make_unique<juce::AudioParameterBool> (ParameterID { id, 0 }, name, defaultValue); };

    const auto choice = [] (const char* id, const char* name, const juce::StringArray& choices, int defaultIndex)
    { return std::make_unique<juce::AudioParameterChoice> (ParameterID { id, 0 }, name, choices, defaultIndex); };

    const auto stepped = [] (const char* id, const char* name, float lo, float hi, float defaultValue)
    { return std::make_unique<juce::AudioParameterFloat> (ParameterID { id, 0 }, name, juce::NormalisableRange<float> (lo, hi, 0.01f), defaultValue); };

    // percent is captured by reference, so this lambda is good only inside this function. The
    // range has no step, unlike the 0.01 grid of stepped.
    const auto percentage = [&percent] (const char* id, const char* name, float defaultValue)
    { return std::make_unique<juce::AudioParameterFloat> (ParameterID { id, 0 }, name, juce::NormalisableRange<float> (0.0f, 1.0f), defaultValue, percent); };

    Layout layout;
    layout.add (std::make_unique<ModelChoiceParameter> (ParameterID { "model", 0 }, "Model", modelChoices),
                integer ("velocitylo", "Velocity Low", 0, 127, 64),
                integer ("velocitymid", "Velocity Mid", 0, 127, 100),
                integer ("velocityhi", "Velocity High", 0, 127, 127),
                percentage ("continuity", "Continuity", 0.9f),
                integer ("minduration", "Duration Min", 1, 16, 1),
                integer ("maxduration", "Duration Max", 1, 16, 16),
                stepped ("temperature", "Chaos", 0.1f, 2.0f, 1.0f),
                stepped ("topp", "Focus", 0.1f, 1.0f, 1.0f),
                percentage ("variation", "Variation", 0.3f),
                toggle ("barboundary", "Bar Boundary", true),
                toggle ("keepbars", "Keep Bars", false),
                choice ("drumkit", "Kit", { "General", "House", "Breaks" }, 0),
                stepped ("lock", "Lock", -1.0f, 1.0f, 0.0f),
                stepped ("repeat", "Repeat", -1.0f, 1.0f, 0.0f),
                choice ("minnote", "Note Range Min", notes, 48),
                choice ("maxnote", "Note Range Max", notes, 72),
                percentage ("density", "Density", 1.0f));

    // The temporary strings live until the end of the full expression, and the parameter has
    // copied the text by then; keeping these raw pointers any longer would leave them dangling.
    for (const auto* lane : drumLaneIds)
        layout.add (integer (("minvel" + juce::String (lane)).toRawUTF8(),
                             (juce::String (lane).toUpperCase() + " Threshold").toRawUTF8(), 0, 127, 0));

    // One index reads drumOutputIds, drumOutputNames and drumOutputNotes, so the three must keep
    // the same order, and the last two must be at least as long as the first.
    for (size_t k = 0; k < drumOutputIds.size(); ++k)
        layout.add (integer (("note" + juce::String (drumOutputIds[k])).toRawUTF8(),
                             (juce::String (drumOutputNames[k]) + " Note").toRawUTF8(), 0, 127, drumOutputNotes[k]));

    juce::StringArray scaleChoices;
    for (const auto& row : scale::known)
        scaleChoices.add (row.name);
    // "Custom" comes last, so its index is the number of known scales and moves when a scale is
    // added there.
    scaleChoices.add ("Custom");

    layout.add (integer ("maxpoly", "Voices", 1, 10, 1),
                integer ("inversion", "Inversion", 0, 3, 0),
                toggle ("chordhold", "Hold", true),
                toggle ("norest", "No Rest", false),
                toggle ("fourfloor", "Force 4/4", false),
                toggle ("fourstyle", "4/4 Style", false),
                toggle ("acidstyle", "Acid", false),
                integer ("playeverybar", "Every Bar", 1, 8, 1),
                integer ("shiftbar", "Bar Offset", 0, 8, 0),
                choice ("exportbars", "Export Bars", exportBarChoices, 2),
                choice ("scalemode", "Scale Mode", scaleModeChoices, 0),
                integer ("learnchannel", "Learn Channel", 1, 16, 16),
                choice ("learnmode", "Learn Mode", learnModeChoices, 0),
                choice ("scaleroot", "Scale Root", scaleRootChoices, 0),
                choice ("scale", "Scale", scaleChoices, 0));

    return layout;
}

namespace
{
    // Gives null when the id is absent or the parameter has another type; the assertion stops only
    // debug builds. "model" is found as a plain choice because ModelChoiceParameter derives from
    // it.
    template <typename Parameter>
    Parameter* find (juce::AudioProcessorValueTreeState& tree, const juce::String& id)
    {
        auto* parameter = dynamic_cast<Parameter*> (tree.getParameter (id));
        jassert (parameter != nullptr);
        return parameter;
    }
}

// The tree must already hold the parameters of createParameterLayout(). The lookup hands over no
// ownership, so the parameters must outlive the cache.
ParameterCache::ParameterCache (juce::AudioProcessorValueTreeState& tree)
    : model (find<juce::AudioParameterChoice> (tree, "model")),
      minnote (find<juce::AudioParameterChoice> (tree, "minnote")),
      maxnote (find<juce::AudioParameterChoice> (tree, "maxnote")),
      velocitylo (find<juce::AudioParameterInt> (tree, "velocitylo")),
      velocitymid (find<juce::AudioParameterInt> (tree, "velocitymid")),
      velocityhi (find<juce::AudioParameterInt> (tree, "velocityhi")),
      continuity (find<juce::AudioParameterFloat> (tree, "continuity")),
      minduration (find<juce::AudioParameterInt> (tree, "minduration")),
      maxduration (find<juce::AudioParameterInt> (tree, "maxduration")),
      temperature (find<juce::AudioParameterFloat> (tree, "temperature")),
      topp (find<juce::AudioParameterFloat> (tree, "topp")),
      variation (find<juce::AudioParameterFloat> (tree, "variation")),
      barboundary (find<juce::AudioParameterBool> (tree, "barboundary")),
      keepbars (find<juce::AudioParameterBool> (tree, "keepbars")),
      drumkit (find<juce::AudioParameterChoice> (tree, "drumkit")),
      lock (find<juce::AudioParameterFloat> (tree, "lock")),
      repeat (find<juce::AudioParameterFloat> (tree, "repeat")),
      density (find<juce::AudioParameterFloat> (tree, "density")),
      minvel (),
      note (),
      maxpoly (find<juce::AudioParameterInt> (tree, "maxpoly")),
      inversion (find<juce::AudioParameterInt> (tree, "inversion")),
      chordhold (find<juce::AudioParameterBool> (tree, "chordhold")),
      norest (find<juce::AudioParameterBool> (tree, "norest")),
      fourfloor (find<juce::AudioParameterBool> (tree, "fourfloor")),
      fourstyle (find<juce::AudioParameterBool> (tree, "fourstyle")),
      acidstyle (find<juce::AudioParameterBool> (tree, "acidstyle")),
      playeverybar (find<juce::AudioParameterInt> (tree, "playeverybar")),
      shiftbar (find<juce::AudioParameterInt> (tree, "shiftbar")),
      exportbars (find<juce::AudioParameterChoice> (tree, "exportbars")),
      scalemode (find<juce::AudioParameterChoice> (tree, "scalemode")),
      learnchannel (find<juce::AudioParameterInt> (tree, "learnchannel")),
      learnmode (find<juce::AudioParameterChoice> (tree, "learnmode")),
      scaleroot (find<juce::AudioParameterChoice> (tree, "scaleroot")),
      scale (find<juce::AudioParameterChoice> (tree, "scale"))
{
    // Both arrays start out null and are filled in table order, so minvel[i] belongs to
    // drumLaneIds[i] and note[i] to drumOutputIds[i].
    for (size_t i = 0; i < drumLaneIds.size(); ++i)
        minvel[i] = find<juce::AudioParameterInt> (tree, "minvel" + juce::String (drumLaneIds[i]));

    for (size_t i = 0; i < drumOutputIds.size(); ++i)
        note[i] = find<juce::AudioParameterInt> (tree, "note" + juce::String (drumOutputIds[i]));
}

} // namespace pelk
