/*
 * Builds small model and drum-kit files in memory, loads them with fromData and hands the results
 * to rehearseStep; one kit is default-made and comes from no file. Nothing is asserted about what
 * a rehearsal yields: a model case fails if its file is refused, and beyond that a run only has to
 * finish without a sanitizer report.
 */
#include "ModelWriter.h"
#include "StepModels.h"
#include "StepRehearsal.h"

#include <gtest/gtest.h>

#include <functional>

using namespace pelk::modelfile;

// A rehearsal runs on whatever trie was accepted, however little it holds; under the
// sanitizers, a read outside a trie's bytes or a list shows.
TEST (StepRehearsal, RunsOnAnyAcceptedTrie)
{
    const auto zeroWeights = []
    {
        Node root;
        // Both weights are 0, so the node has entries but their total is 0, and no share can be
        // worked out by dividing by it.
        root.at ({ pelk::startSymbol }).entries = { { 0.0f, 0x101 }, { 0.0f, 0x102 } };
        return root;
    };

    const struct
    {
        const char* name;
        std::function<juce::MemoryBlock()> model;
    } models[] = {
        { "root alone", [] { return writeVersion1 ({}); } },
        { "a drum input trie", [] { return writeVersion1 (pelk::test::drumInputTrie (63)); } },
        { "only zero weights", [&] { return writeVersion1 (zeroWeights()); } },
        { "legacy", [] { Node root; root.at ({ 1, 2 }).entries = { { 1.0f, 0x101 } }; return writeLegacy (root); } },
        { "styles", [] { return writeVersion2 (pelk::test::drumInputTrie (4), { { "acid", { { { pelk::startSymbol }, { { 5.0f, 0x105 } } } } } }); } },
    };

    for (const auto& c : models)
    {
        SCOPED_TRACE (c.name);
        const auto model = HalcyraModel::fromData ({}, c.model());
        // A refused file ends the test here, because the rehearsal below dereferences the model.
        ASSERT_NE (model, nullptr);
        pelk::rehearseStep (*model);
    }

    const struct
    {
        const char* name;
        std::function<pelk::DrumKit()> kit;
    } kits[] = {
        { "no kit file", [] { return pelk::DrumKit {}; } },
        { "root alone", [] { return std::move (*pelk::DrumKit::fromData (writeDrumKit ({}, false))); } },
        { "a kit", [] { return std::move (*pelk::DrumKit::fromData (writeDrumKit (pelk::test::drumKitTrie(), true))); } },
    };

    for (const auto& c : kits)
    {
        SCOPED_TRACE (c.name);
        pelk::rehearseStep (c.kit());
    }
}
