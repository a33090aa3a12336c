// Time of one generated step on a large model: sixteen matched contexts of 63 outcomes and
// the position node, blended, reweighted and drawn. Also counts the allocations made while
// stepping, which must stay at zero. Run by hand: build/tests/step_benchmark

#include "AllocationCounter.h"
#include "Blending.h"
#include "HalcyraModel.h"
#include "ModelWriter.h"
#include "Reweighting.h"
#include "Sampling.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>


namespace
{
    using namespace pelk;

    // Input keys of a pitched input: values 1..25 with their position classes.
    std::vector<uint32_t> history()
    {
        // The start symbol comes first, then 40 steps, so the list holds 41 keys and the sixteen
        // newest that largeModel takes are all real steps.
        std::vector<uint32_t> keys { startSymbol };
        // The value sits in the low six bits and the step's position class, 0 to 3, in the two
        // bits above. Step 39 gives 1 + 195 % 25 = 21 with class 3, so 21 | 192 = 213.
        for (uint32_t step = 0; step < 40; ++step)
            keys.push_back ((1 + (step * 5) % 25) | ((step & 3) << 6));
        return keys;
    }

    std::vector<modelfile::Entry> outcomes (uint32_t level)
    {
        // As 13 and 63 share no factor, the first numbers run through 1 to 63 once each, in mixed
        // order. The second numbers are all distinct too: for level 1, i = 2 gives 28 and 3 << 8 |
        // 7 = 0x307.
        std::vector<modelfile::Entry> list;
        for (uint32_t i = 0; i < 63; ++i)
            list.push_back ({ 1.0f + (float) ((i * 13 + level) % 63), (1 + i % 8) << 8 | ((i + level * 5) % 25) });
        return list;
    }

    // The newest sixteen keys of the history matched context by context, a few thousand
    // other contexts around them, and a position node for every step.
    std::unique_ptr<HalcyraModel> largeModel (const std::vector<uint32_t>& keys)
    {
        modelfile::Node root;
        std::vector<uint32_t> path;

        for (uint32_t level = 0; level < 16; ++level)
        {
            // The path grows backwards from the newest key: level 0 is that key alone, level 15
            // the sixteen newest.
            path.push_back (keys[keys.size() - 1 - level]);
            root.at (path).entries = outcomes (level);

            for (uint32_t other = 0; other < 200; ++other)
            {
                auto sibling = path;
                // Only the last key is replaced, by one above any that history() makes, so the
                // 3,200 siblings add bulk without ever matching.
                sibling.back() = 0x1000 + other;
                root.at (sibling).entries = outcomes (other);
            }
        }

        for (int step = 0; step < 16; ++step)
            root.child (positionSymbol (step)).entries = outcomes (100 + (uint32_t) step);

        return HalcyraModel::fromData ({}, modelfile::writeVersion1 (root));
    }

    void generatedStep (benchmark::State& state)
    {
        const auto keys = history();
        const auto model = largeModel (keys);

        std::vector<TrieContext> contexts;
        // Reserved before the counter starts, so that filling these buffers does not show up as
        // allocations of the step.
        contexts.reserve (64);
        std::vector<TrieEntry> buffer;
        buffer.reserve (maxBlendEntries);
        StepDistributions distributions {};
        CandidateList blended {}, repeated {};
        RepeatHistory repeats {};
        for (int i = 0; i < 32; ++i)
            repeats[(size_t) i] = { i, 0x20C, 60 + i % 7 };

        const DrawSettings settings { 1.0f, 0.9f, false, TokenPath::modelPitched };
        uint64_t seed = 0x9E3779B97F4A7C15ull;
        // Carries on after the repeat history, which was filled for 0 to 31.
        int64_t step = 32;
        int matched = 0;

        // Made after the set-up, and read before the results are stored below, as adding to
        // benchmark's counters map allocates by itself.
        const pelk::test::AllocationCounter counter;

        for (auto _ : state)
        {
            contextPath (model->trieRoot, keys, (int) keys.size(), maxContexts, contexts, &model->rootChildren);

            TrieDistribution position;
            if (const auto* node = findPositionNode (model->rootChildren, (int) (step & 15)))
                position = model->distribution (node, -1, -1);

            const int count = gatherDistributions (contexts, [&] (const TrieNode* node) { return model->distribution (node, -1, -1); },
                                                   false, TokenPath::modelPitched, position, false, distributions);
            matched = count;

            auto list = blendContexts (distributions.data(), count, 0.9f, buffer, blended);
            if (const auto token = rememberedToken (repeats, step, 62))
                list = repeatPhrase (list, 0.4f, *token, repeated);

            // The step is mixed into the seed, so iterations draw differently while every run
            // repeats the same draws.
            benchmark::DoNotOptimize (seededDraw (list, seed ^ (uint64_t) step, settings));
            ++step;
        }

        const long allocated = counter.count();

        state.counters["distributions"] = matched;
        state.counters["allocations"] = (double) allocated;

        // A model that matched less would give a flattering time, so the run reports an error
        // instead.
        if (matched != maxContexts + 1)
            state.SkipWithError ("the model did not match sixteen contexts and the position node");
        else if (allocated != 0)
            state.SkipWithError ("a generated step allocated");
    }
}

BENCHMARK (generatedStep);

BENCHMARK_MAIN();
