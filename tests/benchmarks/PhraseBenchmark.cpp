// Time of the heaviest blocks: each starts a generated step that draws a note every step
// with "maxpoly" 10 and chord hold, so that it plays a new ten-voice chord (releasing the
// one held) or a melody note over the held chord. Reports the notes per block and counts
// the allocations made while playing, which must stay at zero.
// Run by hand: build/tests/phrase_benchmark

#include "AllocationCounter.h"
#include "PluginProcessor.h"
#include "PluginResources.h"
#include "ModelWriter.h"
#include "TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>


namespace
{
    constexpr int samplesPerStep = 6000;   // 48 kHz at 120 bpm

    struct PlayHead : juce::AudioPlayHead
    {
        juce::int64 time = 0;

        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setTimeInSamples (time);
            info.setBpm (120.0);
            info.setIsPlaying (true);
            return info;
        }
    };

    // A melody model whose every step is a one-step note a few scale steps from the last,
    // so that each step draws, and moves the melody off the chord now and then.
    pelk::modelfile::Node melodyTrie()
    {
        pelk::modelfile::Node root;
        std::vector<pelk::modelfile::Entry> notes;
        for (uint32_t i = 0; i < 8; ++i)
            notes.push_back ({ 1.0f + (float) i, 0x100u | (5 + 2 * i) });

        root.child (pelk::startSymbol).entries = notes;
        for (int step = 0; step < 16; ++step)
            root.child (pelk::positionSymbol (step)).entries = notes;

        return root;
    }

    void setPlain (juce::RangedAudioParameter* parameter, float value)
    {
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    void chordStep (benchmark::State& state)
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        pelk::test::TemporaryFolder folder;
        folder.write ("drums_melody.bin", pelk::modelfile::writeVersion1 (melodyTrie()));
        const pelk::ScopedPluginResourceDirectory resources (folder.get());

        HalcyraAudioProcessor processor;
        processor.setRateAndBufferSizeDetails (48000.0, 512);
        processor.prepareToPlay (48000.0, 512);
        auto& params = processor.params;
        setPlain (params.maxpoly, 10);
        setPlain (params.chordhold, 1.0f);
        setPlain (params.minnote, 24);
        setPlain (params.maxnote, 108);
        setPlain (params.minduration, 1);
        setPlain (params.maxduration, 1);
        setPlain (params.playeverybar, 1);
        processor.scaleMask.store (0xAB5);

        PlayHead playHead;
        processor.setPlayHead (&playHead);

        juce::AudioBuffer<float> audio (2, 512);
        juce::MidiBuffer midi;
        midi.ensureSize (8192);

        long blocks = 0, notes = 0;

        const auto block = [&]
        {
            midi.clear();
            processor.processBlock (audio, midi);
            for (const auto m : midi)
                notes += (m.data[0] & 0xF0) == 0x90 ? 1 : 0;
            playHead.time += samplesPerStep;   // the next block starts the next step
            ++blocks;
        };

        for (int i = 0; i < 64; ++i)
            block();   // warm-up: play start and a few bars

        notes = 0;
        blocks = 0;
        const pelk::test::AllocationCounter counter;

        for (auto _ : state)
            block();

        const long allocated = counter.count();

        state.counters["notesPerBlock"] = blocks > 0 ? (double) notes / (double) blocks : 0.0;
        state.counters["allocations"] = (double) allocated;

        if (allocated != 0)
            state.SkipWithError ("a block allocated");
        else if (notes < blocks)
            state.SkipWithError ("the steps did not play");
    }
}

BENCHMARK (chordStep);

BENCHMARK_MAIN();
