/*
 * Loads the model and drum kit files that ship with the plug-in through a real processor and
 * compares them with a fixed table. The resource folder is redirected to the shipped files before
 * the processor is built, so the processor finds them by its usual search. Each model is then
 * selected by index and inspected through the probe, and the kits are checked for content. A final
 * pass over the folder catches files that the table and the kit list do not name.
 */
#include "PluginResources.h"
#include "ProcessorProbe.h"

#include <gtest/gtest.h>

#include <iterator>

namespace
{
    // A plain const char* given to juce::String is taken as ASCII, so the names with escaped bytes
    // need the explicit UTF-8 pointer.
    juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }
}

// The files the plug-in ships, found and loaded as an instance does from its bundle.
TEST (ShippedModels, EveryFileIsFoundUnderItsNameAndLoads)
{
    const juce::File folder (PELK_SHIPPED_MODELS_DIR);
    // Must stand before the processor, which looks for its models while it is constructed; it is
    // also destroyed after it.
    pelk::ScopedPluginResourceDirectory resources (folder);
    HalcyraAudioProcessor processor;
    const HalcyraProcessorProbe probe (processor);

    // The order matters: a row's position is its index in processor.models and in the choices of
    // the model parameter.
    const struct { const char* file; const char* name; bool fourFourStyle; } expected[] = {
        { "drums_bass.bin", "Drums \xe2\x86\x92 Bass", true },
        { "bass_drums.bin", "Bass \xe2\x86\x92 Drums", true },
        { "bass_drums_4otf.bin", "Bass \xe2\x86\x92 Drums 4/4", false },
        { "bass_melody.bin", "Bass \xe2\x86\x92 Melody", true },
        { "melody_bass.bin", "Melody \xe2\x86\x92 Bass", true },
        { "melody_fx.bin", "Melody \xe2\x86\x92 FX", true },
        { "melody_melody.bin", "Melody \xe2\x86\x92 Melody", true },
    };

    // Stops here on a mismatch, because the loop below indexes models by the rows of the table.
    ASSERT_EQ (processor.models.size(), std::size (expected));
    for (int index = 0; index < (int) std::size (expected); ++index)
    {
        const auto& want = expected[index];
        SCOPED_TRACE (want.file);
        const auto& info = processor.models[(size_t) index];
        EXPECT_EQ (info.sourceFile.getFileName(), want.file);
        EXPECT_EQ (info.getDisplayName(), utf8 (want.name));
        EXPECT_EQ (processor.params.model->choices[index], utf8 (want.name));

        // The generation is compared instead of the pointer, so a refused file cannot pass by
        // leaving an earlier model in place.
        const auto generation = processor.modelGeneration.load();
        processor.setModel (index);
        ASSERT_EQ (processor.modelGeneration.load(), generation + 1) << "the file was refused";
        const auto* model = probe.currentModel();
        ASSERT_NE (model, nullptr);
        EXPECT_EQ (model->info.sourceFile.getFileName(), want.file);
        EXPECT_FALSE (model->legacy);
        // An index of -1 means the model lacks that style.
        EXPECT_EQ (model->fourFourStyleIndex >= 0, want.fourFourStyle);
        EXPECT_EQ (model->acidStyleIndex, -1);
        EXPECT_TRUE (model->trieRoot->hasChildren());
    }

    for (size_t kit = 0; kit < pelk::drumKitFiles.size(); ++kit)
    {
        SCOPED_TRACE (pelk::drumKitFiles[kit]);
        ASSERT_NE (probe.drumKit (kit).trieRoot, nullptr) << "the kit is missing or was refused";
        EXPECT_TRUE (probe.drumKit (kit).trieRoot->hasChildren());
    }

    // Nothing else is shipped: every file is a listed model or a kit.
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.bin"))
    {
        // The search does not enter subfolders and sees only names ending in .bin.
        const auto name = file.getFileName();
        const auto isKit = std::find (pelk::drumKitFiles.begin(), pelk::drumKitFiles.end(), name) != pelk::drumKitFiles.end();
        const auto isModel = std::any_of (std::begin (expected), std::end (expected), [&name] (const auto& e) { return name == e.file; });
        EXPECT_TRUE (isKit || isModel) << name;
    }
}
