/*
 * Writes small model and drum-kit files into a temporary folder, points the plugin's resource
 * directory at it, and checks what a newly built processor finds, lists and loads. The folder has
 * to be filled before the processor is constructed, because discovery and the first load happen in
 * the constructor. After that setModel changes the model in force, and a probe reads the
 * processor's internal state to show which file it came from. Most checks rest on the model
 * pointer and modelGeneration, which must change together on a swap and stay as they were on a
 * refusal.
 */
#include "ModelWriter.h"
#include "PluginResources.h"
#include "ProcessorProbe.h"
#include "TemporaryFolder.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <optional>

using namespace pelk::modelfile;
using pelk::test::noteOn;

namespace
{
    // The expected names hold an arrow and a middle dot as UTF-8 bytes, which the plain char
    // constructor of juce::String would not decode.
    juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

    Node tree (uint32_t value)
    {
        Node root;
        root.at ({ 1 }).entries = { { 1.0f, value } };
        return root;
    }

    // Overwrites the four bytes at offset 4 of a well-formed kit with the number 3 and leaves the
    // rest intact, so that a refusal can only come from that field.
    juce::MemoryBlock badKitVersion()
    {
        auto bytes = writeDrumKit (tree (2), false);
        const uint32_t version = 3;
        bytes.copyFrom (&version, 4, 4);
        return bytes;
    }

    // A resource folder with models of every kind, a damaged one and the kits.
    struct ModelFolder
    {
        // The files expected to load carry different entry values, so one number tells which was
        // read. notes_bass.bin is well formed too, but its name keeps it out of the expected list.
        ModelFolder()
        {
            folder.write ("melody_bass_acid.bin", writeVersion2 (tree (3), { { "x", {} }, { "acid", {} } }));
            folder.write ("bass_drums.bin", writeVersion1 (tree (1)));
            folder.write ("drums_bass_old.bin", writeLegacy (tree (2)));
            folder.write ("bass_melody_broken.bin", juce::MemoryBlock (7, true));
            folder.write ("notes_bass.bin", writeVersion1 (tree (9)));
            folder.write ("kit_general.bin", writeDrumKit (tree (4), true));
            folder.write ("kit_house.bin", badKitVersion());
            folder.write ("KIT_BREAKS.BIN", writeDrumKit (tree (5), false));
        }

        pelk::test::TemporaryFolder folder;
        // Declared after the folder because it is initialised from folder.get(). It is therefore
        // destroyed first, while the folder still exists.
        pelk::ScopedPluginResourceDirectory resources { folder.get() };
    };

    uint32_t firstValue (const HalcyraModel* model)
    {
        return model->trieRoot->firstChild()->entries()[0].value;
    }
}

TEST (ModelLoading, ConstructionFindsSortsAndLoads)
{
    ModelFolder models;
    HalcyraAudioProcessor processor;
    const HalcyraProcessorProbe probe (processor);

    // The positions are the indices passed to setModel below and in the next tests. The damaged
    // 7-byte file is listed too, at index 2, and is refused only when it is set.
    const juce::StringArray expectedNames { utf8 ("Drums \xe2\x86\x92 Bass \xc2\xb7 Old"), utf8 ("Bass \xe2\x86\x92 Drums"),
                                            utf8 ("Bass \xe2\x86\x92 Melody \xc2\xb7 Broken"),
                                            utf8 ("Melody \xe2\x86\x92 Bass \xc2\xb7 Acid") };

    juce::StringArray names;
    for (const auto& info : processor.models)
        names.add (info.getDisplayName());

    EXPECT_EQ (names, expectedNames);
    EXPECT_EQ (processor.params.model->choices, expectedNames);
    EXPECT_EQ (processor.models[3].styleNames, juce::StringArray ({ "x", "acid" }));

    // The "model" parameter's default, 0, is loaded last in construction.
    const auto* model = probe.currentModel();
    ASSERT_NE (model, nullptr);
    EXPECT_TRUE (model->legacy);
    EXPECT_EQ (model->info.sourceFile.getFileName(), "drums_bass_old.bin");
    EXPECT_EQ (firstValue (model), 2u);
    // One install during construction, so the count starts at 1 for the tests that compare against
    // it.
    EXPECT_EQ (processor.modelGeneration.load(), 1);

    // The kits serve a drum voice: none is read until a model that plays drums is in force.
    EXPECT_FALSE (probe.drumKitsLoaded());
    // Index 1 is bass to drums, the one readable model here with a drum output.
    processor.setModel (1);
    ASSERT_EQ (probe.currentModel()->info.outputVoice, Voice::Drums);
    ASSERT_TRUE (probe.drumKitsLoaded());

    const auto& general = probe.drumKit (0);
    ASSERT_NE (general.trieRoot, nullptr);
    EXPECT_TRUE (general.foldLevels);
    EXPECT_EQ (general.trieRoot->firstChild()->entries()[0].value, 4u);

    EXPECT_EQ (probe.drumKit (1).trieRoot, nullptr) << "a House kit of version 3 stays empty";

    const auto& breaks = probe.drumKit (2);
    ASSERT_NE (breaks.trieRoot, nullptr) << "kit names match in any letter case";
    EXPECT_EQ (breaks.trieRoot->firstChild()->entries()[0].value, 5u);
}

TEST (ModelLoading, SetModelSwapsOnlyValidModels)
{
    ModelFolder models;
    HalcyraAudioProcessor processor;
    const HalcyraProcessorProbe probe (processor);
    const auto* first = probe.currentModel();
    ASSERT_NE (first, nullptr);

    struct Case
    {
        // The file is the one expected in force after the call, so a refused call names the model
        // that was there before.
        const char* name;
        int index;
        bool swaps;
        const char* file;
    };

    // The cases share one processor and run in order, so each starts from the model the previous
    // one left. The list has four models, which makes index 4 the first one past its end.
    const Case cases[] = {
        { "index -1", -1, false, "drums_bass_old.bin" },
        { "index past the list", 4, false, "drums_bass_old.bin" },
        { "a 7-byte file", 2, false, "drums_bass_old.bin" },
        { "version 2 with styles", 3, true, "melody_bass_acid.bin" },
        { "the same index again installs a fresh copy", 3, true, "melody_bass_acid.bin" },
        { "version 1", 1, true, "bass_drums.bin" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Kept only to compare addresses. A successful call may free this model, so it must not be
        // dereferenced afterwards.
        const auto* before = probe.currentModel();
        const int generation = processor.modelGeneration.load();

        processor.setModel (c.index);

        EXPECT_EQ (processor.modelGeneration.load(), generation + (c.swaps ? 1 : 0));
        EXPECT_EQ (probe.currentModel() != before, c.swaps);
        EXPECT_EQ (probe.currentModel()->info.sourceFile.getFileName(), c.file);
    }

    // The styles were written as "x" and "acid", so acid has index 1. The other style is absent,
    // which gives -1.
    processor.setModel (3);
    EXPECT_EQ (probe.currentModel()->acidStyleIndex, 1);
    EXPECT_EQ (probe.currentModel()->fourFourStyleIndex, -1);
}

TEST (ModelLoading, AFileDamagedAfterDiscoveryKeepsTheModelInForce)
{
    ModelFolder models;
    HalcyraAudioProcessor processor;
    const HalcyraProcessorProbe probe (processor);
    const auto* before = probe.currentModel();

    // The list built at construction still holds both entries, so setModel accepts the indices and
    // has to fail while reading: one file is now four characters long, the other is gone.
    processor.models[1].sourceFile.replaceWithText ("PKHL");
    processor.setModel (1);
    processor.models[3].sourceFile.deleteFile();
    processor.setModel (3);

    EXPECT_EQ (probe.currentModel(), before);
    EXPECT_EQ (processor.modelGeneration.load(), 1);
}

TEST (ModelLoading, NoModelFiles)
{
    pelk::test::TemporaryFolder folder;
    const pelk::ScopedPluginResourceDirectory resources (folder.get());

    HalcyraAudioProcessor processor;
    const HalcyraProcessorProbe probe (processor);

    EXPECT_TRUE (processor.models.empty());
    EXPECT_EQ (processor.params.model->choices, juce::StringArray ({ "No models" }));
    EXPECT_EQ (probe.currentModel(), nullptr);
    EXPECT_EQ (processor.modelGeneration.load(), 0);

    for (size_t kit = 0; kit < 3; ++kit)
        EXPECT_EQ (probe.drumKit (kit).trieRoot, nullptr);

    // With an empty list even index 0 is out of range, so nothing is installed and the generation
    // stays 0.
    processor.setModel (0);
    EXPECT_EQ (processor.modelGeneration.load(), 0);
}

TEST (ModelLoading, InputCaptureLanesFollowTheModelsInputVoice)
{
    struct Case
    {
        const char* name;
        int modelIndex;   // -1: no model file, so no model in force
        std::vector<int> lanes;   // captured lanes of notes 20, 36 and 60
    };

    // Drum input yields two lanes for three notes, so a note without a drum lane is left out.
    // Pitched input keeps the three notes and marks them with lane -1.
    const Case cases[] = {
        { "drum input", 0, { 0, 4 } },
        { "pitched input", 1, { -1, -1, -1 } },
        { "no model in force: by drum lane", -1, { 0, 4 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Optionals let each case build just the folder it needs. They are declared before the
        // host, so the resource directory is set when its processor is constructed and outlives
        // it. The empty folder likewise comes before the object that refers to it.
        std::optional<ModelFolder> models;
        std::optional<pelk::test::TemporaryFolder> empty;
        std::optional<pelk::ScopedPluginResourceDirectory> emptyResources;

        if (c.modelIndex >= 0)
        {
            models.emplace();
        }
        else
        {
            empty.emplace();
            emptyResources.emplace (empty->get());
        }

        pelk::test::TestHost host;
        // For -1 this is a refused call that leaves no model in force.
        host.processor.setModel (c.modelIndex);
        host.playHead.playing = true;
        host.run (12000, { 512 }, { noteOn (1000, 20), noteOn (3000, 36), noteOn (5000, 60) });

        std::vector<int> lanes;
        for (const auto& note : host.processor.inputCapture.getNotes (-100, 100))
            lanes.push_back (note.lane);

        EXPECT_EQ (lanes, c.lanes);
    }
}
