#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <optional>

namespace pelk
{

/** "90%": the value times 100 in single precision, rounded half to even. */
juce::String percentToText (float value, int maximumLength);

/** The number at the start of the text divided by 100; no number gives 0. */
float textToPercent (const juce::String& text);

/** Note names 0..127: "C-2" .. "G8", with C3 = 60. The index of a name is its note number. */
const juce::StringArray& noteNames();

extern const juce::StringArray exportBarChoices;
extern const juce::StringArray scaleModeChoices;
extern const juce::StringArray learnModeChoices;
extern const juce::StringArray scaleRootChoices;

/** The "model" choice. With a single choice JUCE's choice range is 0..0, which turns every
    normalised value into NaN; a single choice is mapped to 0 for every normalised value
    instead. Any thread, like any parameter; never allocates after construction. */
class ModelChoiceParameter : public juce::AudioParameterChoice
{
public:
    ModelChoiceParameter (const juce::ParameterID& parameterId, const juce::String& parameterName, const juce::StringArray& modelChoices);

    const juce::NormalisableRange<float>& getNormalisableRange() const override;
    float getDefaultValue() const override;

private:
    // Set only for a single choice; JUCE's own range serves every longer list.
    std::optional<juce::NormalisableRange<float>> singleChoiceRange;
};

/** The 50 parameters in host order; the "model" choices are the given display names,
    or the single choice "No models" when there are none. Message thread. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout (const juce::StringArray& modelNames);

/** One typed pointer per parameter, looked up once; the audio thread reads values only
    through these, never by id. The tree owns the objects. */
struct ParameterCache
{
    explicit ParameterCache (juce::AudioProcessorValueTreeState& tree);

    juce::AudioParameterChoice* model;
    juce::AudioParameterChoice* minnote;
    juce::AudioParameterChoice* maxnote;
    juce::AudioParameterInt* velocitylo;
    juce::AudioParameterInt* velocitymid;
    juce::AudioParameterInt* velocityhi;
    juce::AudioParameterFloat* continuity;
    juce::AudioParameterInt* minduration;
    juce::AudioParameterInt* maxduration;
    juce::AudioParameterFloat* temperature;
    juce::AudioParameterFloat* topp;
    juce::AudioParameterFloat* variation;
    juce::AudioParameterBool* barboundary;
    juce::AudioParameterBool* keepbars;
    juce::AudioParameterChoice* drumkit;
    juce::AudioParameterFloat* lock;
    juce::AudioParameterFloat* repeat;
    juce::AudioParameterFloat* density;
    std::array<juce::AudioParameterInt*, 6> minvel;
    std::array<juce::AudioParameterInt*, 11> note;
    juce::AudioParameterInt* maxpoly;
    juce::AudioParameterInt* inversion;
    juce::AudioParameterBool* chordhold;
    juce::AudioParameterBool* norest;
    juce::AudioParameterBool* fourfloor;
    juce::AudioParameterBool* fourstyle;
    juce::AudioParameterBool* acidstyle;
    juce::AudioParameterInt* playeverybar;
    juce::AudioParameterInt* shiftbar;
    juce::AudioParameterChoice* exportbars;
    juce::AudioParameterChoice* scalemode;
    juce::AudioParameterInt* learnchannel;
    juce::AudioParameterChoice* learnmode;
    juce::AudioParameterChoice* scaleroot;
    juce::AudioParameterChoice* scale;
};

} // namespace pelk
