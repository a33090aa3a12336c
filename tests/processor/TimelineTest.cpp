// How hosts really move their timeline, through the test host: loops, jumps, tempo changes,
// pre-roll and blocks longer than a step. The voice keeps playing, every step starts once on
// the host's grid, and every note that starts also ends.

#include "PluginResources.h"
#include "ProcessorProbe.h"
#include "StepModels.h"
#include "TemporaryFolder.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace pelk::test;
using namespace pelk::modelfile;

namespace
{
    bool isNoteOn (const TimedMidi& m) { return (m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] > 0; }
    bool isNoteOff (const TimedMidi& m) { return (m.bytes[0] & 0xF0) == 0x80 || ((m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] == 0); }

    /** Note-ons less note-offs, per channel and note. */
    class NoteBalance
    {
    public:
        void add (const std::vector<TimedMidi>& output)
        {
            for (const auto& m : output)
                if (isNoteOn (m) || isNoteOff (m))
                    open[{ m.bytes[0] & 0x0F, m.bytes[1] }] += isNoteOn (m) ? 1 : -1;
        }

        /** The keys whose note-ons and note-offs do not match; empty when every note ended. */
        std::map<std::pair<int, int>, int> unmatched() const
        {
            std::map<std::pair<int, int>, int> result;
            for (const auto& [key, count] : open)
                if (count != 0)
                    result[key] = count;
            return result;
        }

    private:
        std::map<std::pair<int, int>, int> open;
    };

    /** A host over a resource folder holding one model and a kit. */
    struct Rig
    {
        Rig (const juce::String& modelName, const juce::MemoryBlock& model, double sampleRate, int blockSize,
             const Node& kit = drumKitTrie())
        {
            folder.write (modelName, model);
            folder.write ("kit_general.bin", writeDrumKit (kit, false));
            host = std::make_unique<TestHost> (sampleRate, blockSize);
        }

        HalcyraProcessorProbe probe() const { return HalcyraProcessorProbe (host->processor); }

        /** Stops the transport and returns what the stop sends. */
        std::vector<TimedMidi> stop()
        {
            host->playHead.playing = false;
            return host->runBlock (64);
        }

        TemporaryFolder folder;
        pelk::ScopedPluginResourceDirectory resources { folder.get() };
        std::unique_ptr<TestHost> host;
    };

    /** A melody answering a drum input. */
    Rig melodyRig (double sampleRate, int blockSize)
    {
        return Rig ("drums_melody.bin", writeVersion1 (drumInputTrie (63)), sampleRate, blockSize);
    }

    /** A drum voice whose kit hits the bass drum at every step: one note-on per step started. */
    Rig everyStepRig (double sampleRate, int blockSize)
    {
        return Rig ("drums_drums.bin", writeVersion1 (drumInputTrie (63)), sampleRate, blockSize, drumKitTrie ({ { 1.0f, 0x3 } }));
    }

    /** A bass drum on every beat of the first quarterNotes, at the host's samples. */
    std::vector<TimedMidi> kickOnEveryBeat (double samplesPerQuarter, int quarterNotes)
    {
        std::vector<TimedMidi> input;
        for (int beat = 0; beat < quarterNotes; ++beat)
            input.push_back (noteOn ((juce::int64) std::llround (beat * samplesPerQuarter) + 10, 36));
        return input;
    }

    /** The note-ons of one pass: sample from the pass start, and note. */
    std::vector<std::pair<juce::int64, int>> noteOnsFrom (const std::vector<TimedMidi>& output, juce::int64 passStart)
    {
        std::vector<std::pair<juce::int64, int>> notes;
        for (const auto& m : output)
            if (isNoteOn (m))
                notes.emplace_back (m.sample - passStart, m.bytes[1]);
        return notes;
    }

    /** The steps the output capture holds, in the order they were played. */
    std::vector<juce::int64> capturedSteps (const TestHost& host)
    {
        std::vector<juce::int64> steps;
        for (const auto& note : host.processor.outputCapture.getNotes (-1.0e9, 1.0e9))
            steps.push_back ((juce::int64) note.start);
        return steps;
    }
}

struct HostLoopCase
{
    double sampleRate;
    int blockSize;
    double bpm;
};

void PrintTo (const HostLoopCase& c, std::ostream* os)
{
    *os << c.sampleRate << " Hz, blocks of " << c.blockSize << ", " << c.bpm << " bpm";
}

class HostLoop : public testing::TestWithParam<HostLoopCase> {};

TEST_P (HostLoop, EveryPassPlaysAlike)
{
    const auto c = GetParam();

    // Two bars played again at Variation 0 give the same notes; four bars at the default
    // Variation may replay remembered bars. Hosts that tell the musical position and the
    // loop points, and hosts that tell only a time.
    const struct { double start, end; bool keepBars, musical; } loops[] = {
        { 0.0, 8.0, false, true }, { 4.0, 12.0, false, true }, { 0.0, 16.0, true, true }, { 4.0, 20.0, true, true },
        { 0.0, 8.0, false, false }, { 4.0, 12.0, false, false }, { 0.0, 16.0, true, false }, { 4.0, 20.0, true, false },
    };

    for (const auto& loop : loops)
    {
        const bool keepBars = loop.keepBars, musical = loop.musical;
        SCOPED_TRACE (testing::Message() << "loop " << loop.start << " to " << loop.end << (musical ? ", musical" : ", time only")
                                         << (keepBars ? ", keeping bars" : ""));

        auto rig = melodyRig (c.sampleRate, c.blockSize);
        setPlain (rig.host->processor.params.keepbars, keepBars ? 1.0f : 0.0f);
        if (! keepBars)
            setPlain (rig.host->processor.params.variation, 0.0f);

        auto& playHead = rig.host->playHead;
        playHead.bpm = c.bpm;
        playHead.musical = musical;
        playHead.loop = juce::AudioPlayHead::LoopPoints { loop.start, loop.end };
        playHead.jumpTo (loop.start);
        playHead.playing = true;

        const auto input = kickOnEveryBeat (playHead.samplesPerQuarter(), 20);
        const int barsPerPass = (int) (loop.end - loop.start) / 4;
        NoteBalance balance;
        std::vector<std::vector<std::pair<juce::int64, int>>> passes;

        for (int pass = 0; pass < 4; ++pass)
        {
            const auto passStart = *playHead.timeInSamples;
            const auto passLength = *playHead.samplesToLoopEnd();

            auto output = rig.host->run (std::min<juce::int64> (c.blockSize, passLength), { c.blockSize }, input);
            EXPECT_EQ (rig.probe().barCounter(), pass * barsPerPass) << "bars started, pass " << pass;

            const auto rest = rig.host->run (passLength - c.blockSize, { c.blockSize }, input);
            output.insert (output.end(), rest.begin(), rest.end());

            balance.add (output);
            passes.push_back (noteOnsFrom (output, passStart));
            EXPECT_EQ (*playHead.timeInSamples, passStart) << "the host looped, pass " << pass;
        }

        balance.add (rig.stop());

        EXPECT_GE (passes[0].size(), (size_t) (3 * barsPerPass)) << "the voice plays";
        for (size_t pass = 1; pass < passes.size(); ++pass)
        {
            if (keepBars)
                EXPECT_NEAR ((double) passes[pass].size(), (double) passes[0].size(), 0.1 * (double) passes[0].size()) << "pass " << pass;
            else
                EXPECT_EQ (passes[pass], passes[0]) << "pass " << pass;
        }

        EXPECT_TRUE (balance.unmatched().empty());
    }
}

// Every sample rate and block size, the tempi in turn, and a tempo whose bars are not whole
// samples.
INSTANTIATE_TEST_SUITE_P (RatesBlocksAndTempi, HostLoop,
                          testing::Values (HostLoopCase { 44100.0, 32, 90.0 }, HostLoopCase { 44100.0, 512, 120.0 },
                                           HostLoopCase { 44100.0, 4096, 174.0 }, HostLoopCase { 44100.0, 8192, 90.0 },
                                           HostLoopCase { 48000.0, 32, 120.0 }, HostLoopCase { 48000.0, 512, 174.0 },
                                           HostLoopCase { 48000.0, 4096, 90.0 }, HostLoopCase { 48000.0, 8192, 120.0 },
                                           HostLoopCase { 96000.0, 32, 174.0 }, HostLoopCase { 96000.0, 512, 90.0 },
                                           HostLoopCase { 96000.0, 4096, 120.0 }, HostLoopCase { 96000.0, 8192, 174.0 },
                                           HostLoopCase { 48000.0, 32, 130.0 }, HostLoopCase { 48000.0, 512, 130.0 },
                                           HostLoopCase { 48000.0, 4096, 130.0 }, HostLoopCase { 48000.0, 8192, 130.0 }),
                          [] (const testing::TestParamInfo<HostLoopCase>& param)
                          {
                              const auto& c = param.param;
                              return std::to_string ((int) c.sampleRate) + "Hz_blocksOf" + std::to_string (c.blockSize) + "_"
                                   + std::to_string ((int) c.bpm) + "bpm";
                          });

TEST (Timeline, TempoChangesKeepEveryStepOnTheHostsGrid)
{
    struct Case
    {
        const char* name;
        std::function<double (double)> tempoAt;
        double endQuarter;
    };

    const Case cases[] = {
        { "a ramp from 120 to 90 bpm over bars 2 to 10", [] (double q) { return 120.0 - 30.0 * std::clamp ((q - 8.0) / 32.0, 0.0, 1.0); }, 48.0 },
        { "120 to 100 bpm at bar 30", [] (double q) { return q < 120.0 ? 120.0 : 100.0; }, 136.0 },
    };

    for (const auto& c : cases)
        for (const bool musical : { true, false })
            for (const int blockSize : { 511, 4096 })
            {
                SCOPED_TRACE (testing::Message() << c.name << (musical ? ", musical" : ", time only") << ", blocks of " << blockSize);
                auto rig = everyStepRig (48000.0, blockSize);
                auto& playHead = rig.host->playHead;
                playHead.musical = musical;
                playHead.tempoAt = c.tempoAt;
                playHead.bpm = c.tempoAt (0.0);
                playHead.playing = true;

                NoteBalance balance;
                std::vector<double> barLines;   // the host's, in samples
                std::vector<TimedMidi> noteOns;

                while (playHead.ppq < c.endQuarter)
                {
                    // The host's bar lines in this block, at its tempo.
                    const double start = (double) *playHead.timeInSamples, ppq = playHead.ppq, perQuarter = playHead.samplesPerQuarter();
                    for (double bar = std::ceil (ppq / 4.0) * 4.0; (bar - ppq) * perQuarter < blockSize; bar += 4.0)
                        barLines.push_back (start + (bar - ppq) * perQuarter);

                    const auto output = rig.host->runBlock (blockSize);
                    balance.add (output);
                    for (const auto& m : output)
                        if (isNoteOn (m))
                            noteOns.push_back (m);
                }

                balance.add (rig.stop());
                EXPECT_TRUE (balance.unmatched().empty());

                // One hit per step: each step once, in order, none left out.
                const auto steps = capturedSteps (*rig.host);
                ASSERT_EQ (steps.size(), noteOns.size());
                for (size_t i = 0; i < steps.size(); ++i)
                    ASSERT_EQ (steps[i], (juce::int64) i);

                EXPECT_GE (steps.size(), (size_t) (c.endQuarter * 4.0) - 1);

                // Also from the time alone: the steps ran on at each new tempo as the host did.
                for (size_t i = 0; i < steps.size(); i += 16)
                    EXPECT_NEAR ((double) noteOns[i].sample, barLines[i / 16], 1.0) << "bar " << i / 16;
            }
}

TEST (Timeline, LongBlocksStartEveryStepInOrder)
{
    // 22,050 Hz at 174 bpm: a step is 1,900.86 samples, so a block of 4096 holds two or three.
    auto rig = everyStepRig (22050.0, 4096);
    auto& playHead = rig.host->playHead;
    playHead.bpm = 174.0;
    playHead.playing = true;

    const double samplesPerStep = playHead.samplesPerQuarter() / 4.0;
    NoteBalance balance;
    const auto output = rig.host->run ((juce::int64) (128 * samplesPerStep), { 4096 });
    balance.add (output);
    balance.add (rig.stop());
    EXPECT_TRUE (balance.unmatched().empty());

    std::vector<juce::int64> noteOnSamples;
    for (const auto& m : output)
        if (isNoteOn (m))
            noteOnSamples.push_back (m.sample);

    const auto steps = capturedSteps (*rig.host);
    ASSERT_EQ (steps.size(), 128u);
    ASSERT_EQ (noteOnSamples.size(), 128u);

    for (size_t i = 0; i < steps.size(); ++i)
    {
        EXPECT_EQ (steps[i], (juce::int64) i);
        EXPECT_NEAR ((double) noteOnSamples[i], (double) i * samplesPerStep, 1.0) << "step " << i;
    }

    EXPECT_EQ (rig.probe().barCounter(), 7);
}

TEST (Timeline, InputInALongBlockCountsForTheStepItFallsIn)
{
    // One block of four steps (6000 samples each); the bar's tokens show which step each
    // drum note was analysed for.
    const struct { const char* name; std::vector<TimedMidi> input; int step1; int step2; } cases[] = {
        { "a bass drum in step 1, a snare in step 2", { noteOn (7000, 36), noteOn (13000, 38) }, 0x101, 0x102 },
        { "a snare a sixth of a step early counts for step 2", { noteOn (7000, 36), noteOn (11000, 38) }, 0x101, 0x102 },
        { "both in step 1", { noteOn (7000, 36), noteOn (8000, 38) }, 0x103, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto rig = everyStepRig (48000.0, 24000);
        rig.host->playHead.playing = true;
        rig.host->run (24000, { 24000 }, c.input);

        ASSERT_EQ (rig.probe().currentStep(), 3) << "step 4 lies on the block's end: the next block's";
        const auto& tokens = rig.probe().barInput().barInputTokens;
        EXPECT_EQ (tokens[1], c.step1);
        EXPECT_EQ (tokens[2], c.step2);
    }
}

TEST (Timeline, APreRollThroughZeroCountsBarZeroOnce)
{
    for (const bool musical : { true, false })
        for (const int blockSize : { 512, 1000 })
        {
            SCOPED_TRACE (testing::Message() << (musical ? "musical" : "time only") << ", blocks of " << blockSize);
            auto rig = everyStepRig (48000.0, blockSize);
            auto& playHead = rig.host->playHead;
            playHead.musical = musical;
            playHead.jumpTo (-8.0);   // two bars of pre-roll
            playHead.playing = true;

            rig.host->run (3 * 96000 + 6000, { blockSize });

            // Bars -2, -1, 0 and 1.
            EXPECT_EQ (rig.probe().barCounter(), 3);
            const auto steps = capturedSteps (*rig.host);
            ASSERT_FALSE (steps.empty());
            EXPECT_EQ (steps.front(), -32);
            for (size_t i = 1; i < steps.size(); ++i)
                ASSERT_EQ (steps[i], steps[i - 1] + 1);
        }
}
