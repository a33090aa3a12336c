/*
 * Tests the LV2 description at both ends: the values describeParameters takes from a real
 * processor, and the Turtle text written from a description. The processor tests first set up a
 * ModelFolder, so that the models on offer are known. The Turtle tests need no processor: they
 * compare exact text, made from plain strings, numbers or the small fixed description of
 * smallPlugin.
 */
#include "Lv2Description.h"
#include "Lv2Turtle.h"
#include "ModelFolder.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

using namespace pelk::lv2;

namespace
{
    // Returns a reference into the caller's vector, so the vector must stay alive and unchanged
    // while the result is in use.
    const ParameterDescription& find (const std::vector<ParameterDescription>& parameters, const char* id)
    {
        const auto it = std::find_if (parameters.begin(), parameters.end(), [id] (const auto& p) { return p.id == id; });
        EXPECT_NE (it, parameters.end()) << id;
        return *it;
    }

    PluginDescription smallPlugin()
    {
        PluginDescription plugin;
        plugin.uri = "https://example.org/p";
        plugin.name = "P";
        plugin.version = "1.2.3";
        plugin.binary = "P.so";
        plugin.hasEditor = true;
        // One program without a name: the preset test relies on this to see the label Default
        // written in its place.
        plugin.programNames = { "" };
        plugin.parameters = { { "mode", "Mode", 1.0f, 0.0f, 2.0f, { { "A", 0.0f }, { "B", 1.0f }, { "C", 2.0f } } } };
        return plugin;
    }
}

TEST (Lv2Description, ScalePointsAreThePlainValuesThePluginReads)
{
    // Must come before the processor, which finds its models in this folder. The three files
    // account for the three entries expected of the model parameter.
    pelk::test::ModelFolder models { "bass_drums.bin", "drums_bass.bin", "melody_fx.bin" };
    HalcyraAudioProcessor processor;
    const auto parameters = describeParameters (processor);

    ASSERT_EQ (parameters.size(), (size_t) processor.getParameters().size());

    // One row per parameter. Zero points means that it must have no scale points, and an index of
    // -1 skips the label check.
    struct Case
    {
        const char* id;
        float minimum, maximum, defaultValue;
        size_t points;
        int index;   // a scale point and the label it must carry
        const char* label;
        float value;
    };

    // A point's value is the position of its entry, even where the label is itself a number: in
    // exportbars the label 16 belongs to the value 4. The ranges include both ends, so minnote
    // from 0 to 127 has 128 points.
    const Case cases[] {
        { "model", 0.0f, 2.0f, 0.0f, 3, 1, "Bass \xe2\x86\x92 Drums", 1.0f },
        { "scale", 0.0f, 38.0f, 0.0f, 39, 38, "Custom", 38.0f },
        { "minnote", 0.0f, 127.0f, 48.0f, 128, 60, "C3", 60.0f },
        { "exportbars", 0.0f, 4.0f, 2.0f, 5, 4, "16", 4.0f },
        { "learnchannel", 1.0f, 16.0f, 16.0f, 0, -1, "", 0.0f },
        { "keepbars", 0.0f, 1.0f, 0.0f, 2, 1, "On", 1.0f },
        { "continuity", 0.0f, 1.0f, 0.9f, 0, -1, "", 0.0f },
        { "temperature", 0.1f, 2.0f, 1.0f, 0, -1, "", 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        const auto& p = find (parameters, c.id);
        EXPECT_FLOAT_EQ (p.minimum, c.minimum);
        EXPECT_FLOAT_EQ (p.maximum, c.maximum);
        EXPECT_FLOAT_EQ (p.defaultValue, c.defaultValue);
        ASSERT_EQ (p.scalePoints.size(), c.points);

        if (c.index >= 0)
        {
            EXPECT_EQ (p.scalePoints[(size_t) c.index].label, juce::String::fromUTF8 (c.label));
            EXPECT_FLOAT_EQ (p.scalePoints[(size_t) c.index].value, c.value);
        }
    }
}

TEST (Lv2Description, WithoutModelsEveryValueIsANumber)
{
    // An empty folder leaves the model parameter nothing to list, yet it must still be described,
    // with a default of 0 and no scale points.
    pelk::test::ModelFolder noModels {};
    HalcyraAudioProcessor processor;
    PluginDescription plugin = smallPlugin();
    // Replaces the sample parameter with the processor's own and keeps the rest of the small
    // description, which dspTtl needs as well.
    plugin.parameters = describeParameters (processor);

    const auto& model = find (plugin.parameters, "model");
    EXPECT_EQ (model.defaultValue, 0.0f);
    EXPECT_TRUE (model.scalePoints.empty());

    juce::StringArray lines;
    lines.addLines (dspTtl (plugin));
    for (const auto& line : lines)
    {
        const auto words = juce::StringArray::fromTokens (line, " \t;", "");
        if (words.size() >= 2 && juce::StringArray { "lv2:default", "lv2:minimum", "lv2:maximum" }.contains (words[0]))
        {
            EXPECT_TRUE (words[1].containsOnly ("-0123456789.") && words[1].containsChar ('.')) << line;
        }
    }
}

TEST (Lv2Description, ParameterIdsThatNeedNoEscaping)
{
    for (const auto* id : { "model", "minvelpc1", "a_B9" })
        EXPECT_TRUE (isPlainParameterId (id)) << id;

    // Refused are the empty ID, a space, the colon and hash that have a meaning of their own in a
    // URI, and a letter outside ASCII.
    for (const auto* id : { "", "a b", "a:b", "a#b", "\xc3\xa4" })
        EXPECT_FALSE (isPlainParameterId (juce::String::fromUTF8 (id))) << id;
}

TEST (Lv2Turtle, TextFromOutsideCannotBreakOutOfItsLiteral)
{
    struct Case
    {
        const char* text;
        const char* expected;
    };

    // A bare quote would end the literal early, a bare backslash would start an escape, and a
    // short Turtle literal may not hold a raw line break. Other control characters become a
    // numbered escape, while the arrow passes through as UTF-8.
    const Case strings[] {
        { "Bass \xe2\x86\x92 Drums", "\"Bass \xe2\x86\x92 Drums\"" },
        { "a\"b", "\"a\\\"b\"" },
        { "back\\slash", "\"back\\\\slash\"" },
        { "two\nlines\r\tx", "\"two\\nlines\\r\\tx\"" },
        { "bell\x07", "\"bell\\u0007\"" },
    };

    for (const auto& c : strings)
        EXPECT_EQ (turtleString (juce::String::fromUTF8 (c.text)), juce::String::fromUTF8 (c.expected)) << c.text;

    // Characters that may not stand in an IRI are percent-encoded, so a space becomes %20. The
    // percent sign itself becomes %25, or it would read as the start of an escape; colons and
    // slashes stay, so a full URI comes out unchanged.
    const Case iris[] {
        { "Pelk Halcyra.so", "<Pelk%20Halcyra.so>" },
        { "a>b<c\"d", "<a%3Eb%3Cc%22d>" },
        { "https://x.org/p:q", "<https://x.org/p:q>" },
        { "100%", "<100%25>" },
    };

    for (const auto& c : iris)
        EXPECT_EQ (turtleIri (c.text), juce::String (c.expected)) << c.text;
}

TEST (Lv2Turtle, NumbersAreDecimals)
{
    // Turtle reads 127 as an integer and 1e7 as a double; only digits with a point and no exponent
    // are a decimal. The value 0.9f is not exactly 0.9 in binary, yet must be written in the short
    // form.
    const std::pair<float, const char*> cases[] {
        { 0.0f, "0.0" }, { 127.0f, "127.0" }, { 0.9f, "0.9" }, { -1.0f, "-1.0" }, { 1e-5f, "0.00001" }, { 1e7f, "10000000.0" },
    };

    for (const auto& [value, expected] : cases)
        EXPECT_EQ (turtleDecimal (value), juce::String (expected)) << value;
}

TEST (Lv2Turtle, PresetsHaveALabelAndADeclaredStateProperty)
{
    const auto manifest = manifestTtl (smallPlugin());

    // Presets are numbered from 1 but programs from 0, so preset1 stores program 0. The last check
    // wants the Program property, used as the key of that state, declared too.
    EXPECT_TRUE (manifest.contains ("<https://example.org/p:preset1>\n\ta pset:Preset ;"));
    EXPECT_TRUE (manifest.contains ("rdfs:label \"Default\" ;"));
    EXPECT_TRUE (manifest.contains ("state:state [ <https://example.org/p:Program> \"0\"^^xsd:int ]"));
    EXPECT_TRUE (manifest.contains ("<https://example.org/p:Program>\n\ta rdf:Property ;"));
}

TEST (Lv2Turtle, MaintainerOnlyWhenKnown)
{
    auto plugin = smallPlugin();
    EXPECT_FALSE (dspTtl (plugin).contains ("doap:maintainer"));

    // A name alone is enough for a maintainer entry; the homepage and mailbox, still unset, must
    // be left out rather than written empty.
    plugin.maintainerName = "Pelk";
    const auto dsp = dspTtl (plugin);
    EXPECT_TRUE (dsp.contains ("foaf:name \"Pelk\""));
    EXPECT_FALSE (dsp.contains ("foaf:homepage"));
    EXPECT_FALSE (dsp.contains ("foaf:mbox"));
}
