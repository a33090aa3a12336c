// How soon an instance is ready, and what its first playing block costs against the blocks
// that follow. Both are costs of the first time in a process, so every run is a process of its
// own: the program starts itself once per run and model and prints the medians over the runs.
//
// Columns: the construction of the first instance in the process and of a second one (ms);
// the first playing block after the model was put in force; the median and 99th percentile of
// the blocks that start a step over 20 s of play; the median of all blocks; a later start right
// after a stop; and a later start after 64 MB of other memory traffic, which leaves the caches
// as cold as a user's pause does (all in microseconds).
//
// Run by hand on a quiet machine: build/tests/start_benchmark [runs]

#include "PluginProcessor.h"
#include "PluginResources.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace
{
    using Clock = std::chrono::steady_clock;

    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 64;
    constexpr juce::int64 samplesPerStep = 6000;   // 120 beats per minute at 48 kHz
    constexpr int playedBlocks = (int) (sampleRate * 20) / blockSize;

    double microsecondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double, std::micro> (Clock::now() - start).count();
    }

    double percentile (std::vector<double> values, double fraction)
    {
        if (values.empty())
            return 0.0;

        std::sort (values.begin(), values.end());
        return values[(size_t) std::min ((double) values.size() - 1, fraction * (double) values.size())];
    }

    struct Transport : juce::AudioPlayHead
    {
        juce::int64 time = 0;
        bool playing = false;

        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (120.0);
            info.setTimeInSamples (time);
            info.setIsPlaying (playing);
            return info;
        }
    };

    // Writes and reads far more memory than the caches and the translation buffers hold.
    void sweepCaches()
    {
        static std::vector<std::uint64_t> other (64 * 1024 * 1024 / sizeof (std::uint64_t));
        std::uint64_t sum = 0;

        for (auto& word : other)
            sum += ++word;

        static std::atomic<std::uint64_t> sink;
        sink = sum;
    }

    // The input: a note at every step, held for half of it.
    void addInput (juce::MidiBuffer& midi, juce::int64 blockStart, int note)
    {
        for (juce::int64 sample = blockStart; sample < blockStart + blockSize; ++sample)
        {
            if (sample % samplesPerStep == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), (int) (sample - blockStart));
            else if (sample % samplesPerStep == samplesPerStep / 2)
                midi.addEvent (juce::MidiMessage::noteOff (1, note), (int) (sample - blockStart));
        }
    }

    bool startsStep (juce::int64 blockStart)
    {
        return blockStart == 0 || (blockStart + blockSize) / samplesPerStep > blockStart / samplesPerStep;
    }

    // One run in this process: prints the instance's start in milliseconds and the blocks' costs in microseconds.
    int runOnce (const juce::File& models, const juce::String& modelFile)
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        const pelk::ScopedPluginResourceDirectory resources (models);

        const auto constructing = Clock::now();
        auto processor = std::make_unique<HalcyraAudioProcessor>();
        const double startMilliseconds = microsecondsSince (constructing) / 1000.0;

        const auto secondConstructing = Clock::now();
        std::make_unique<HalcyraAudioProcessor>().reset();
        const double secondStartMilliseconds = microsecondsSince (secondConstructing) / 1000.0;

        int modelIndex = -1;
        for (size_t i = 0; i < processor->models.size(); ++i)
            if (processor->models[i].sourceFile.getFileName() == modelFile)
                modelIndex = (int) i;

        if (modelIndex < 0)
        {
            std::fprintf (stderr, "no model %s\n", modelFile.toRawUTF8());
            return 1;
        }

        auto& model = *processor->params.model;
        model.setValueNotifyingHost (model.convertTo0to1 ((float) modelIndex));
        const int note = processor->models[(size_t) modelIndex].inputVoice == Voice::Drums ? 36 : 48;

        Transport transport;
        processor->setPlayHead (&transport);
        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);

        juce::AudioBuffer<float> audio (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);

        const auto block = [&]
        {
            midi.clear();
            if (transport.playing)
                addInput (midi, transport.time, note);

            const auto started = Clock::now();
            processor->processBlock (audio, midi);
            const double cost = microsecondsSince (started);

            if (transport.playing)
                transport.time += blockSize;

            return cost;
        };

        for (int i = 0; i < 100; ++i)
            block();   // stopped, as a host runs the plug-in before play

        transport.playing = true;
        const double firstBlock = block();

        std::vector<double> steps, all;
        for (int i = 0; i < playedBlocks; ++i)
        {
            const bool step = startsStep (transport.time);
            const double cost = block();
            all.push_back (cost);

            if (step)
                steps.push_back (cost);
        }

        const auto restart = [&]
        {
            transport.playing = false;
            block();
            transport.time = 0;
            transport.playing = true;
            return block();
        };

        const double restartBlock = restart();

        // A later start as a user makes it, after other work has had the caches: what no
        // preparation can keep ready.
        for (int i = 0; i < 200; ++i)
            block();

        sweepCaches();
        const double coldRestartBlock = restart();

        std::printf ("%.3f %.3f %.2f %.2f %.2f %.2f %.2f %.2f\n", startMilliseconds, secondStartMilliseconds, firstBlock,
                     percentile (steps, 0.5), percentile (steps, 0.99), percentile (all, 0.5), restartBlock, coldRestartBlock);
        return 0;
    }

    std::vector<double> numbers (const juce::String& line)
    {
        std::vector<double> result;
        for (const auto& word : juce::StringArray::fromTokens (line, " ", ""))
            result.push_back (word.getDoubleValue());
        return result;
    }
}

int main (int argc, char** argv)
{
    const juce::File models (PELK_SHIPPED_MODELS_DIR);

    if (argc >= 3 && juce::String (argv[1]) == "--once")
        return runOnce (models, argv[2]);

    const int runs = argc >= 2 ? std::max (1, std::atoi (argv[1])) : 15;
    // JUCE's own idea of the executable is the binary it lives in: the shared JUCE runtime here.
    const auto self = juce::File ("/proc/self/exe").getLinkedTarget().getFullPathName();

    std::printf ("%d runs per model, each a process of its own; medians. Blocks of %d samples at 48 kHz.\n", runs, blockSize);
    std::printf ("%-22s %8s %8s %9s %9s %9s %9s %9s %9s %11s %11s\n", "model", "start ms", "2nd ms", "first us",
                 "step med", "step p99", "block med", "restart", "cold rest", "first/step", "first/cold");

    std::vector<double> allStarts;

    for (const auto& file : models.findChildFiles (juce::File::findFiles, false, "*.bin"))
    {
        if (file.getFileName().startsWith ("kit_"))
            continue;

        std::vector<std::vector<double>> columns (8);

        for (int run = 0; run < runs; ++run)
        {
            juce::ChildProcess child;
            if (! child.start (juce::StringArray { self, "--once", file.getFileName() }))
                return 1;

            const auto values = numbers (child.readAllProcessOutput().trim());
            if (values.size() != columns.size())
                return 1;

            for (size_t c = 0; c < columns.size(); ++c)
                columns[c].push_back (values[c]);
        }

        allStarts.insert (allStarts.end(), columns[0].begin(), columns[0].end());
        const auto median = [&] (size_t c) { return percentile (columns[c], 0.5); };
        std::printf ("%-22s %8.2f %8.2f %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f %11.2f %11.2f\n", file.getFileName().toRawUTF8(),
                     median (0), median (1), median (2), median (3), median (4), median (5), median (6), median (7),
                     median (2) / median (3), median (2) / median (7));
    }

    std::printf ("instance start over all runs: median %.2f ms, 90th percentile %.2f ms\n", percentile (allStarts, 0.5),
                 percentile (allStarts, 0.9));
    return 0;
}
