// Times of the state restore: accepted states of growing size (the cost per byte should stay
// flat), and hostile ones that are refused (a 64 MiB blob, nesting 100,000 deep); and of the
// save, which checks its bytes with the restore's decoding, of a real state and of one whose
// unknown attribute makes it write the state again without it.
// Run by hand: build/tests/state_benchmark

#include "ModelWriter.h"
#include "PluginProcessor.h"
#include "PluginResources.h"
#include "TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
    juce::MemoryBlock wrap (const std::string& text)
    {
        juce::MemoryOutputStream out;
        out.write ("VC2!", 4);
        out.writeInt ((int) text.size());
        out.write (text.data(), text.size());
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    // A version-3 state whose root holds `children` parameters, most of them unknown.
    std::string stateWithChildren (int children)
    {
        std::string text = R"(<?xml version="1.0" encoding="UTF-8"?> <Halcyra stateVersion="3" scaleRoot="2" scaleMask="1709" grooveSeed="-42">)";
        text += R"(<PARAM id="velocitylo" value="33"/><PARAM id="continuity" value="0.42"/>)";

        for (int i = 2; i < children; ++i)
            text += R"(<PARAM id="x)" + std::to_string (i) + R"(" value="0.5"/>)";

        return text + "</Halcyra>";
    }

    std::string deeplyNested()
    {
        std::string text = R"(<Halcyra stateVersion="3" grooveSeed="5">)";
        for (int i = 0; i < 100000; ++i)
            text += "<a>";
        for (int i = 0; i < 100000; ++i)
            text += "</a>";
        return text + "</Halcyra>";
    }

    struct Harness
    {
        Harness()
        {
            pelk::modelfile::Node root;
            root.at ({ 1 }).entries = { { 1.0f, 1 } };
            folder.write ("drums_bass.bin", pelk::modelfile::writeVersion1 (root));
        }

        const juce::ScopedJuceInitialiser_GUI juce;
        const pelk::test::TemporaryFolder folder;
        const pelk::ScopedPluginResourceDirectory resources { folder.get() };
        HalcyraAudioProcessor processor;
    };

    void restoreBytes (benchmark::State& state, const juce::MemoryBlock& bytes)
    {
        Harness harness;

        for (auto _ : state)
            harness.processor.setStateInformation (bytes.getData(), (int) bytes.getSize());

        state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) bytes.getSize());
    }

    void restoreState (benchmark::State& state)
    {
        restoreBytes (state, wrap (stateWithChildren ((int) state.range (0))));
    }

    void refuseBlob (benchmark::State& state)
    {
        restoreBytes (state, wrap (R"(<Halcyra grooveSeed="5">)" + std::string (64 << 20, 'x') + "</Halcyra>"));
    }

    void refuseDeepNesting (benchmark::State& state)
    {
        restoreBytes (state, wrap (deeplyNested()));
    }

    void saveBytes (benchmark::State& state, const std::string& restored)
    {
        Harness harness;
        harness.processor.setStateInformation (wrap (restored).getData(), (int) wrap (restored).getSize());

        for (auto _ : state)
        {
            juce::MemoryBlock saved;
            harness.processor.getStateInformation (saved);
            benchmark::DoNotOptimize (saved.getData());
        }
    }

    void saveState (benchmark::State& state)
    {
        saveBytes (state, stateWithChildren (50));
    }

    void saveStateWithoutWhatItDoesNotKnow (benchmark::State& state)
    {
        saveBytes (state, R"(<Halcyra stateVersion="3" extra=")" + std::string (15000, '^') + R"("><PARAM id="topp" value="0.5"/></Halcyra>)");
    }
}

// 50 parameters are a real state (about 3 KB); 1,700 come near the longest text accepted.
BENCHMARK (restoreState)->Arg (50)->Arg (200)->Arg (800)->Arg (1700)->Unit (benchmark::kMicrosecond);
BENCHMARK (refuseBlob)->Unit (benchmark::kMicrosecond);
BENCHMARK (refuseDeepNesting)->Unit (benchmark::kMicrosecond);
BENCHMARK (saveState)->Unit (benchmark::kMicrosecond);
BENCHMARK (saveStateWithoutWhatItDoesNotKnow)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
