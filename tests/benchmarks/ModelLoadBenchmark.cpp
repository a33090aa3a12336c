// Load and validation times of a large model (several MB), for the three model formats.
// Run by hand: build/tests/model_load_benchmark

#include "HalcyraModel.h"
#include "ModelWriter.h"

#include <benchmark/benchmark.h>

using namespace pelk::modelfile;

namespace
{
    // 256 x 64 x 4 contexts with 8 outcomes at every level: about 5 MB of trie.
    Node largeTree (uint32_t symbolsPerLevel = 256)
    {
        Node root;
        // With the default, the loops make 256 * 64 * 4 = 65,536 deepest nodes of 8 outcomes each,
        // 524,288 in all; the nodes above them get one outcome each.
        for (uint32_t a = 0; a < symbolsPerLevel; ++a)
        {
            auto& first = root.child (a);
            for (uint32_t b = 0; b < 64; ++b)
            {
                auto& second = first.child (b);
                for (uint32_t c = 0; c < 4; ++c)
                {
                    auto& third = second.child (c);
                    // Weights run from 1 to 8 and the symbols depend on a alone: a = 3 gives 24 to
                    // 31, and the largest is 255 * 8 + 7 = 2047.
                    for (uint32_t e = 0; e < 8; ++e)
                        third.entries.push_back ({ 1.0f + (float) e, a * 8 + e });
                }
                second.entries = { { 1.0f, b } };
            }
            first.entries = { { 1.0f, a } };
        }
        return root;
    }

    std::vector<Style> largeStyles()
    {
        std::vector<Style> styles (2);
        styles[0].name = "acid";
        styles[1].name = "4/4";
        // b takes 16 values, so there are 256 * 16 = 4096 overrides; even a go to the first style
        // and odd a to the second, 2048 each. Each context {a, b} is also a path in largeTree().
        for (uint32_t a = 0; a < 256; ++a)
            for (uint32_t b = 0; b < 64; b += 4)
                styles[a % 2].overrides.push_back ({ { a, b }, { { 2.0f, a }, { 1.0f, b } } });
        return styles;
    }

    // Built on the first call and kept until the process ends, so the reference stays valid and
    // later callers pay nothing for the writing.
    const juce::MemoryBlock& version2File()
    {
        static const auto file = writeVersion2 (largeTree(), largeStyles());
        return file;
    }

    const juce::MemoryBlock& legacyFile()
    {
        static const auto file = writeLegacy (largeTree());
        return file;
    }

    void loadModel (benchmark::State& state, const juce::MemoryBlock& file)
    {
        for (auto _ : state)
        {
            // The model leaves scope within the iteration, so the time covers releasing it as well
            // as loading it.
            auto model = HalcyraModel::fromData ({}, file);
            benchmark::DoNotOptimize (model.get());
        }

        state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) file.getSize());
        state.counters["file MB"] = (double) file.getSize() / 1.0e6;
    }
}

static void LoadVersion2 (benchmark::State& state) { loadModel (state, version2File()); }
static void LoadLegacy (benchmark::State& state) { loadModel (state, legacyFile()); }

static void ValidateTrie (benchmark::State& state)
{
    // Written before the loop, so only the validation is timed.
    const auto trie = writeTrie (largeTree());

    for (auto _ : state)
        benchmark::DoNotOptimize (pelk::isValidTrie (trie.getData(), trie.getSize()));

    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) trie.getSize());
    state.counters["trie MB"] = (double) trie.getSize() / 1.0e6;
}

static void LoadFromDisk (benchmark::State& state)
{
    const auto file = juce::File::createTempFile (".bin");
    // Written just before it is read, so the loop normally measures reads from the system's file
    // cache, not from the drive.
    file.replaceWithData (version2File().getData(), version2File().getSize());

    for (auto _ : state)
    {
        // A fresh block each time, as its bytes are moved into fromData() below.
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        auto model = HalcyraModel::fromData ({}, std::move (bytes));
        benchmark::DoNotOptimize (model.get());
    }

    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) version2File().getSize());
    file.deleteFile();
}

BENCHMARK (LoadVersion2)->Unit (benchmark::kMillisecond);
BENCHMARK (LoadLegacy)->Unit (benchmark::kMillisecond);
BENCHMARK (ValidateTrie)->Unit (benchmark::kMillisecond);
BENCHMARK (LoadFromDisk)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
