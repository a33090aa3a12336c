/*
 * Checks the processor's parameters as a host sees them: their order, names, defaults, text
 * conversion and rounding. Hosts work with normalised values from 0 to 1, so most checks convert
 * to plain units first. The processors are built without a folder of models, and the tests of the
 * model choice depend on that: its list then has a single placeholder entry. The note names and
 * percent helpers are tested directly, and the percent text once more through a parameter.
 */
#include "PluginProcessor.h"

#include <gtest/gtest.h>

TEST (Parameters, FiftyInHostOrder)
{
    HalcyraAudioProcessor processor;
    const auto& all = processor.getParameters();

    juce::StringArray ids;
    // The cast result is used unchecked, so a parameter without an ID would crash the test rather
    // than fail it.
    for (auto* parameter : all)
        ids.add (dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter)->paramID);

    // The comparison covers order as well as content, so inserting or moving a parameter fails
    // even if the set of IDs is right.
    const juce::StringArray expected {
        "model", "velocitylo", "velocitymid", "velocityhi", "continuity", "minduration", "maxduration",
        "temperature", "topp", "variation", "barboundary", "keepbars", "drumkit", "lock", "repeat",
        "minnote", "maxnote", "density",
        "minvelbd", "minvelsd", "minvelch", "minveloh", "minvelpc1", "minvelpc2",
        "notebd", "notesd", "notech", "noteoh", "notelt", "notemt", "noteht", "noters", "notecp", "notecb", "notecy",
        "maxpoly", "inversion", "chordhold", "norest", "fourfloor", "fourstyle", "acidstyle", "playeverybar",
        "shiftbar", "exportbars", "scalemode", "learnchannel", "learnmode", "scaleroot", "scale"
    };

    EXPECT_EQ (ids, expected);
}

TEST (Parameters, NamesAndDefaults)
{
    HalcyraAudioProcessor processor;
    const auto& p = processor.params;

    struct Case
    {
        // The common base type lets float, integer, choice and switch parameters share one table.
        // For a choice the default is its index, for a switch 0 or 1.
        juce::RangedAudioParameter* parameter;
        const char* name;
        float defaultValue;
    };

    // The array positions follow the ID order above: minvel[4] is "minvelpc1", note[7] is "noters"
    // and note[10] is "notecy".
    const Case cases[] = {
        { p.velocitymid, "Velocity Mid", 100.0f }, { p.continuity, "Continuity", 0.9f },
        { p.temperature, "Chaos", 1.0f }, { p.topp, "Focus", 1.0f }, { p.variation, "Variation", 0.3f },
        { p.barboundary, "Bar Boundary", 1.0f }, { p.keepbars, "Keep Bars", 0.0f }, { p.drumkit, "Kit", 0.0f },
        { p.minnote, "Note Range Min", 48.0f }, { p.maxnote, "Note Range Max", 72.0f },
        { p.minvel[4], "PC1 Threshold", 0.0f }, { p.note[10], "CY Note", 49.0f }, { p.note[7], "RS Note", 37.0f },
        { p.maxpoly, "Voices", 1.0f }, { p.chordhold, "Hold", 1.0f }, { p.fourfloor, "Force 4/4", 0.0f },
        { p.exportbars, "Export Bars", 2.0f }, { p.learnchannel, "Learn Channel", 16.0f },
        { p.scale, "Scale", 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.parameter->getName (100), c.name);
        // getDefaultValue is normalised, so it is converted back to plain units before it is
        // compared with, for example, note 48.
        EXPECT_FLOAT_EQ (c.parameter->convertFrom0to1 (c.parameter->getDefaultValue()), c.defaultValue);
    }

    EXPECT_EQ (p.scale->choices.size(), 39);
    EXPECT_EQ (p.scale->choices[0], "Chromatic");
    EXPECT_EQ (p.scale->choices[37], "Todi Raga");
    EXPECT_EQ (p.scale->choices[38], "Custom");
    EXPECT_EQ (p.scaleroot->choices.joinIntoString (" "), "C C# D D# E F F# G G# A A# B");
    EXPECT_EQ (p.drumkit->choices.joinIntoString (" "), "General House Breaks");
}

TEST (Parameters, WithoutModelsTheModelChoiceIsNoModels)
{
    HalcyraAudioProcessor processor;
    EXPECT_EQ (processor.params.model->choices, juce::StringArray { "No models" });
    EXPECT_EQ (processor.params.model->getIndex(), 0);
}

TEST (Parameters, ASingleModelChoiceKeepsFiniteNormalisedValues)
{
    HalcyraAudioProcessor processor;
    juce::AudioParameterChoice& choice = *processor.params.model;
    // AudioParameterChoice keeps some of these virtual functions private, so they are called
    // through the base class.
    juce::RangedAudioParameter& model = choice;
    ASSERT_EQ (choice.choices.size(), 1);

    EXPECT_EQ (model.getValue(), 0.0f);
    EXPECT_EQ (model.getDefaultValue(), 0.0f);

    // With one choice the index range runs from 0 to 0, and plain scaling would divide by its zero
    // width and give NaN. Each normalised value must land on index 0 instead, and read back as 0.
    for (const float normalised : { 0.0f, 0.5f, 1.0f })
    {
        SCOPED_TRACE (normalised);
        model.setValueNotifyingHost (normalised);
        EXPECT_EQ (model.getValue(), 0.0f);
        EXPECT_EQ (choice.getIndex(), 0);
        EXPECT_EQ (model.convertFrom0to1 (normalised), 0.0f);
        EXPECT_EQ (model.getCurrentValueAsText(), "No models");
    }

    EXPECT_EQ (model.convertTo0to1 (0.0f), 0.0f);
    // An index beyond the single entry must give 0 as well, not infinity.
    EXPECT_EQ (model.convertTo0to1 (3.0f), 0.0f);
}

TEST (Parameters, NoteNames)
{
    const auto& names = pelk::noteNames();
    ASSERT_EQ (names.size(), 128);

    // The octave is note / 12 - 2, so 60 gives C3. The top note 127 is 10 * 12 + 7, which gives
    // G8.
    const std::pair<int, const char*> cases[] = { { 0, "C-2" }, { 11, "B-2" }, { 12, "C-1" }, { 23, "B-1" },
                                                  { 24, "C0" }, { 48, "C2" }, { 60, "C3" }, { 72, "C4" }, { 127, "G8" } };
    for (const auto& [note, name] : cases)
        EXPECT_EQ (names[note], name) << note;
}

TEST (Parameters, PercentText)
{
    // Halves round to the even number: 12.5 becomes 12 and 37.5 becomes 38. The second argument
    // does not cut the text, since "100%" is longer than 3 characters.
    const std::pair<float, const char*> toText[] = { { 0.9f, "90%" }, { 0.004f, "0%" }, { 0.125f, "12%" },
                                                     { 0.375f, "38%" }, { 1.0f, "100%" } };
    for (const auto& [value, text] : toText)
        EXPECT_EQ (pelk::percentToText (value, 3), text) << value;

    // A leading space and a missing percent sign are accepted, and text without a number gives 0.
    // Values above 100 are not limited here, so "150" is 1.5.
    const std::pair<const char*, float> toValue[] = { { "45%", 0.45f }, { " 45", 0.45f }, { "abc", 0.0f },
                                                      { "150", 1.5f }, { "12.5%", 0.125f } };
    for (const auto& [text, value] : toValue)
        EXPECT_FLOAT_EQ (pelk::textToPercent (text), value) << text;

    HalcyraAudioProcessor processor;
    juce::AudioProcessorParameter* density = processor.params.density;
    EXPECT_EQ (density->getText (0.5f, 10), "50%");
    // Unlike the helper, the parameter limits the result to its normalised range, so 1.5 becomes
    // 1.
    EXPECT_FLOAT_EQ (density->getValueForText ("150"), 1.0f);
}

TEST (Parameters, SteppedAndContinuousFloats)
{
    HalcyraAudioProcessor processor;
    auto& p = processor.params;

    *p.temperature = 1.234f;
    // Chaos snaps to hundredths. The 0.004 that is dropped is far larger than the tolerance, so an
    // unrounded value would fail.
    EXPECT_NEAR (p.temperature->get(), 1.23f, 1.0e-5f);

    *p.continuity = 0.4567f;
    // Continuity has no such step and must keep its four decimals.
    EXPECT_NEAR (p.continuity->get(), 0.4567f, 1.0e-6f);

    *p.lock = -0.554f;
    // Rounding goes to the nearest hundredth below zero too: -0.554 becomes -0.55.
    EXPECT_NEAR (p.lock->get(), -0.55f, 1.0e-5f);
}
