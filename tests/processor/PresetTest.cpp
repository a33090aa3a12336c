/*
 * Checks that a change of the "model" parameter writes a preset, picked by the model's output
 * voice, into the other parameters. Each case sets up model files, builds a processor, moves some
 * parameters away from the expected values, switches the model and reads the values back. The
 * model files must be in place before the processor is built, because its construction already
 * applies the first model's preset.
 */
#include "ModelFolder.h"
#include "Presets.h"
#include "ProcessorProbe.h"

#include <gtest/gtest.h>

#include <map>

using pelk::test::ModelFolder;

namespace
{
    // Sorted by input voice, then name: one model per output voice, drums twice.
    ModelFolder presetModels()
    {
        return ModelFolder { "drums_bass.bin", "drums_drums.bin", "drums_drums_4otf.bin", "drums_fx.bin", "drums_melody.bin" };
    }

    // Positions in the sorted model list, used both as "model" values and as indices into
    // processor.models. They must follow the names in presetModels(): drums_drums.bin is 1 and
    // drums_drums_4otf.bin is 2.
    enum ModelIndex { bassOut, drumsOut, drumsFourOut, fxOut, melodyOut };

    // getValue() is normalised to 0 to 1, so it is converted back to the parameter's own range
    // before it is compared with a value such as 28. The id must name an existing parameter.
    float plain (HalcyraAudioProcessor& processor, const char* id)
    {
        auto* parameter = processor.parameters.getParameter (id);
        return parameter->convertFrom0to1 (parameter->getValue());
    }

    // Takes a value in the parameter's own range and tells the listeners about the change, which a
    // bare setValue would not do.
    void set (HalcyraAudioProcessor& processor, const char* id, float value)
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    void chooseModel (HalcyraAudioProcessor& processor, int index) { set (processor, "model", (float) index); }
}

TEST (Presets, ChoosingAModelAppliesItsOutputVoicesPreset)
{
    using Values = std::map<std::string, float>;

    const Values drumNotes { { "notebd", 36 }, { "notesd", 38 }, { "notech", 42 }, { "noteoh", 46 }, { "notelt", 43 },
                             { "notemt", 47 }, { "noteht", 50 }, { "noters", 37 }, { "notecp", 39 }, { "notecb", 56 },
                             { "notecy", 49 } };

    // The first map is taken by value, so drumNotes stays intact for the second drums case. insert
    // keeps an existing key, so for an id in both maps the first map's value would win.
    const auto with = [] (Values values, const Values& more)
    {
        values.insert (more.begin(), more.end());
        return values;
    };

    struct Case
    {
        const char* name;
        int before, chosen;
        Values expected;
    };

    // Some expected values are ones the preset must leave alone. Bass keeps the notebd of 20 and
    // the fourfloor of 1 set by the test; plain drums keep the melody range of 60 to 84, and the
    // test's maxpoly of 5 and continuity of 0.25.
    const Case cases[] = {
        { "bass after melody", melodyOut, bassOut,
          { { "minnote", 28 }, { "maxnote", 52 }, { "maxpoly", 1 }, { "minduration", 1 }, { "maxduration", 8 },
            { "velocitylo", 80 }, { "velocitymid", 100 }, { "velocityhi", 120 }, { "density", 1 }, { "norest", 0 },
            { "notebd", 20 }, { "fourfloor", 1 } } },
        { "melody after bass", bassOut, melodyOut,
          { { "minnote", 60 }, { "maxnote", 84 }, { "maxpoly", 1 }, { "minduration", 1 }, { "maxduration", 8 },
            { "velocitylo", 70 }, { "velocitymid", 95 }, { "velocityhi", 115 }, { "density", 1 }, { "norest", 0 } } },
        { "FX after bass", bassOut, fxOut,
          { { "minnote", 48 }, { "maxnote", 84 }, { "maxpoly", 3 }, { "minduration", 2 }, { "maxduration", 16 },
            { "velocitylo", 60 }, { "velocitymid", 85 }, { "velocityhi", 105 }, { "density", 1 }, { "norest", 0 } } },
        { "drums without 4otf after melody keep the note range", melodyOut, drumsOut,
          with (drumNotes, { { "fourfloor", 0 }, { "velocitylo", 80 }, { "velocitymid", 105 }, { "velocityhi", 127 },
                             { "density", 1 }, { "norest", 0 }, { "minnote", 60 }, { "maxnote", 84 }, { "maxpoly", 5 },
                             { "continuity", 0.25f } }) },
        { "drums with 4otf", melodyOut, drumsFourOut, with (drumNotes, { { "fourfloor", 1 } }) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto models = presetModels();
        HalcyraAudioProcessor processor;
        ASSERT_EQ (processor.models.size(), 5u);
        // Must come before the values below, since this model's own preset would put density back
        // to 1 and norest to 0.
        chooseModel (processor, c.before);

        // Values that every preset must overwrite or leave, away from what it sets.
        set (processor, "density", 0.5f);
        set (processor, "norest", 1.0f);
        set (processor, "notebd", 20.0f);
        // The opposite of what a drum model must give: 1 before plain drums, which have to end at
        // 0, and 0 before the 4otf model, which has to end at 1.
        set (processor, "fourfloor", c.chosen == drumsOut ? 1.0f : 0.0f);
        set (processor, "maxpoly", 5.0f);
        set (processor, "continuity", 0.25f);
        if (c.chosen == bassOut)
            set (processor, "fourfloor", 1.0f);

        chooseModel (processor, c.chosen);

        for (const auto& [id, value] : c.expected)
            EXPECT_FLOAT_EQ (plain (processor, id.c_str()), value) << id;

        EXPECT_EQ (HalcyraProcessorProbe (processor).currentModel()->info.sourceFile,
                   processor.models[(size_t) c.chosen].sourceFile);
    }
}

TEST (Presets, ConstructionAppliesTheFirstModelsPreset)
{
    {
        const auto models = presetModels();
        HalcyraAudioProcessor processor;
        EXPECT_FLOAT_EQ (plain (processor, "minnote"), 28.0f) << "the bass preset of model 0";
        EXPECT_FLOAT_EQ (plain (processor, "velocitylo"), 80.0f);
    }

    // Without models nothing is applied: the parameters keep their defaults.
    pelk::test::TemporaryFolder empty;
    // Must precede the processor, which looks for models while it is constructed.
    const pelk::ScopedPluginResourceDirectory resources (empty.get());
    HalcyraAudioProcessor processor;
    // These differ from the bass preset's 28, 80 and 8, so a preset applied by mistake would show.
    EXPECT_FLOAT_EQ (plain (processor, "minnote"), 48.0f);
    EXPECT_FLOAT_EQ (plain (processor, "velocitylo"), 64.0f);
    EXPECT_FLOAT_EQ (plain (processor, "maxduration"), 16.0f);
}

TEST (Presets, AVoiceOutsideTheFourSetsOnlyDensityAndNoRest)
{
    ModelInfo info;
    info.outputVoice = static_cast<Voice> (7);
    // The vectors are compared in order, so density has to come before norest and nothing may
    // follow.
    EXPECT_EQ (pelk::presetFor (info), (std::vector<pelk::PresetValue> { { "density", 1.0f }, { "norest", 0.0f } }));
}
