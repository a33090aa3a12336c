/*
 * Checks what the engine does when a step begins: which histories it extends or restarts, which
 * contexts and kits it draws from, and when it stays silent. Rig writes small models to a
 * temporary folder and runs a host over them in blocks of 512 samples. Input notes fall inside a
 * step and are analysed when the next one starts, so many expectations lag one step behind the
 * steps begun. Tests read the histories, the drawn token and the active kit through the probe.
 * Those that compare runs fix the groove seed, so that equal settings give equal draws.
 */
#include "PluginResources.h"
#include "ProcessorProbe.h"
#include "StepModels.h"
#include "TemporaryFolder.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

using namespace pelk::test;
using namespace pelk::modelfile;

namespace
{
    // A beat is 24000 samples and a step a quarter of it; a bar has 16 steps, or 96000 samples.
    constexpr int samplesPerStep = 6000;   // 48 kHz at 120 bpm

    // A resource folder holding one model and the three kits, and a host over it.
    struct Rig
    {
        // The files are written before the host is made, since the processor looks for its models
        // during construction. The model's file name matters too: tests give the same trie under
        // different names to get different input and output voices. No file is written for the
        // Breaks kit.
        Rig (const juce::String& modelName, const juce::MemoryBlock& model, const Node& generalKit = drumKitTrie())
        {
            folder.write (modelName, model);
            folder.write ("kit_general.bin", writeDrumKit (generalKit, false));
            folder.write ("kit_house.bin", writeDrumKit (drumKitTrie(), true));
            host = std::make_unique<TestHost>();
            host->playHead.playing = true;
        }

        HalcyraProcessorProbe probe() const { return HalcyraProcessorProbe (host->processor); }
        const pelk::ParameterCache& params() const { return host->processor.params; }

        /** From play start, runs until steps steps have started, in blocks of 512 samples,
            which cross step boundaries as a host's blocks do. */
        void runSteps (int steps, const std::vector<TimedMidi>& input = {})
        {
            // steps counts from sample 0, not from the current position, so a later call needs a
            // larger number: runSteps (3) and then runSteps (5) begin steps 0 to 2 and then 3 and
            // 4. The target lies 1000 samples before the next boundary, more than one block, so
            // that step is not begun by accident.
            host->run ((juce::int64) steps * samplesPerStep - 1000 - *host->playHead.timeInSamples, { 512 }, input);
        }

        /** The token drawn at each of the next steps (0 for none). */
        std::vector<juce::uint32> drawSteps (int steps, const std::vector<TimedMidi>& input = {})
        {
            std::vector<juce::uint32> drawn;
            // Input positions count from this call, not from sample 0 of the song.
            const auto start = *host->playHead.timeInSamples;

            while ((int) drawn.size() < steps)
            {
                const auto blockStart = *host->playHead.timeInSamples;
                std::vector<TimedMidi> blockInput;
                // Hands each event to the one block that contains it, with its position made
                // relative to that block. An event at 6010 goes into the block that starts at
                // 5632, as sample 378.
                for (const auto& event : input)
                    if (event.sample >= blockStart - start && event.sample < blockStart - start + 512)
                        blockInput.push_back ({ event.sample - (blockStart - start), event.bytes });

                // A block is much shorter than a step, so at most one step begins in it, and a
                // changed liveStep marks that one.
                const int stepBefore = host->processor.liveStep.load();
                host->runBlock (512, blockInput);

                if (host->processor.liveStep.load() != stepBefore)
                    drawn.push_back (probe().drawnValue().value_or (0));
            }

            return drawn;
        }

        // The order of these members matters: the folder must exist before resources points to it,
        // and the host, built last, is destroyed first while both are still there.
        TemporaryFolder folder;
        pelk::ScopedPluginResourceDirectory resources { folder.get() };
        std::unique_ptr<TestHost> host;
    };

    Node smallTree()
    {
        Node root;
        root.at ({ 1 }).entries = { { 1.0f, 0x10C } };
        return root;
    }
}

TEST (StepStart, FirstStepBeginsTheHistories)
{
    // The two formats differ only in the input history: version 1 begins with the start symbol,
    // legacy with nothing. The own history begins with the symbol in both.
    const struct { const char* name; juce::MemoryBlock file; std::vector<uint32_t> inputHistory; } cases[] = {
        { "version 1", writeVersion1 (smallTree()), { pelk::startSymbol } },
        { "legacy", writeLegacy (smallTree()), {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig ("drums_bass.bin", c.file);
        rig.host->runBlock (512);

        EXPECT_EQ (rig.probe().inputHistory(), c.inputHistory);
        EXPECT_EQ (rig.probe().ownHistory(), std::vector<uint32_t> { pelk::startSymbol });

        // The next step appends the first step's key: no input, position class 0.
        rig.host->runBlock (samplesPerStep);
        // The blocks add up to 6512 samples, past step 1 at 6000 but short of step 2, so exactly
        // one key has been added.
        auto expected = c.inputHistory;
        expected.push_back (0);
        EXPECT_EQ (rig.probe().inputHistory(), expected);
    }
}

TEST (StepStart, InputKeysOfTheEndedStep)
{
    // The key has the position class from bit 6 up and the input below it; step 1 has class 1. The
    // bass drum gives 1 | 64 = 65. At velocity 5, under the threshold of 10 set below, only 64 is
    // left. For the melody, 73 - 60 is 13, stored as 14, so the key is 14 | 64 = 78.
    const struct { const char* name; const char* file; std::vector<TimedMidi> input; uint32_t key; int token; } cases[] = {
        { "a bass drum", "drums_bass.bin", { noteOn (samplesPerStep + 10, 36, 127) }, 1 | (1 << 6), 0x101 },
        { "a soft bass drum under its threshold", "drums_bass.bin", { noteOn (samplesPerStep + 10, 36, 5) }, 1 << 6, 0 },
        { "an octave and a semitone up", "bass_melody.bin",
          { noteOn (10, 60), noteOff (samplesPerStep - 2000, 60), noteOn (samplesPerStep + 10, 73) }, (13 + 1) | (1 << 6), 75 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (c.file, writeVersion1 (smallTree()));
        setPlain (rig.params().minvel[0], 10.0f);
        rig.runSteps (3, c.input);   // steps 0, 1 and 2: step 1 is analysed at step 2

        EXPECT_EQ (rig.probe().inputHistory().back(), c.key);
        EXPECT_EQ (rig.probe().barInput().barInputTokens[1], c.token);
    }
}

TEST (StepStart, KitsLoadedWithALaterDrumVoiceReachThePlayingEngine)
{
    // The first model plays bass, so construction reads no kit; a drum voice chosen while
    // playing brings the kits, and the engine takes the chosen one up although the choice
    // itself never changed.
    Rig rig ("drums_bass.bin", writeVersion1 (smallTree()));
    rig.folder.write ("drums_drums.bin", writeVersion1 (drumInputTrie (4)));
    // The second model was written after the first host had listed the folder, so a new host is
    // needed to find it.
    rig.host = std::make_unique<TestHost>();
    rig.host->playHead.playing = true;
    ASSERT_EQ (rig.host->processor.models.size(), 2u);

    rig.runSteps (3);
    EXPECT_FALSE (rig.probe().drumKitsLoaded());
    EXPECT_EQ (rig.probe().activeKitRoot(), nullptr);

    rig.host->processor.setModel (1);
    // The kits are there as soon as setModel returns, before another block runs. The engine itself
    // takes the kit up at a later step, hence the run that follows.
    ASSERT_TRUE (rig.probe().drumKitsLoaded());
    rig.runSteps (5);
    ASSERT_NE (rig.probe().drumKit (0).trieRoot, nullptr);
    EXPECT_EQ (rig.probe().activeKitRoot(), rig.probe().drumKit (0).trieRoot);
    EXPECT_EQ (rig.probe().ownHistory().front(), pelk::startSymbol) << "the kit's history began afresh";
}

TEST (StepStart, AKitChangeRestartsTheOwnHistory)
{
    Rig rig ("drums_drums.bin", writeVersion1 (drumInputTrie (4)));
    rig.runSteps (5);
    // Five steps have begun, but the token of step 4 is added only when step 5 starts.
    EXPECT_EQ (rig.probe().ownHistory().size(), 5u);   // the start and steps 0..3
    EXPECT_EQ (rig.probe().activeKitRoot(), rig.probe().drumKit (0).trieRoot);

    setPlain (rig.params().drumkit, 1.0f);
    // Begins only step 5, the first step after the change, so the history holds nothing but the
    // start symbol.
    rig.runSteps (6);
    EXPECT_EQ (rig.probe().ownHistory(), std::vector<uint32_t> { pelk::startSymbol });
    EXPECT_EQ (rig.probe().activeKitRoot(), rig.probe().drumKit (1).trieRoot);

    // The Breaks kit has no file: the model's own trie takes over.
    setPlain (rig.params().drumkit, 2.0f);
    rig.runSteps (7);
    EXPECT_EQ (rig.probe().activeKitRoot(), nullptr);
    EXPECT_TRUE (rig.probe().drawnValue().has_value());
}

TEST (StepStart, OwnHistoryRestartsAtBarsOrWhereTheInputDeparts)
{
    // Bar 0 hits the bass drum on every step, bar 1 on every step but 6.
    std::vector<TimedMidi> input;
    // The hit at step 22 is left out, so bar 1 matches bar 0 for its steps 0 to 5 and departs at
    // 6. The 10 samples of delay put each note safely inside its step.
    for (int step = 0; step < 32; ++step)
        if (step != 16 + 6)
            input.push_back (noteOn ((juce::int64) step * samplesPerStep + 10, 36, 127));

    const struct { bool barBoundary; size_t startsInHistory, size; } cases[] = {
        { true, 1, 9 },      // restarted at bar 1: the start, then steps 0..7
        { false, 2, 26 },    // one start at play start, one in front of bar 1's steps 0..6
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.barBoundary ? "bar boundary on" : "bar boundary off");
        Rig rig ("drums_drums.bin", writeVersion1 (drumInputTrie (4)));
        setPlain (rig.params().barboundary, c.barBoundary ? 1.0f : 0.0f);
        rig.runSteps (16 + 9, input);   // up to the start of bar 1's step 8

        const auto& history = rig.probe().ownHistory();
        ASSERT_EQ (history.size(), c.size);
        EXPECT_EQ ((size_t) std::count (history.begin(), history.end(), pelk::startSymbol), c.startsInHistory);
        // In both cases the last start symbol has bar 1's steps 0 to 7 after it. With the boundary
        // on it is entry 0 of 9; with it off it is entry 17 of 26, behind the first start symbol
        // and the 16 tokens of bar 0.
        EXPECT_EQ (history[history.size() - 9], pelk::startSymbol);
    }
}

TEST (StepStart, BarGateChoosesTheBarsThatDraw)
{
    // A bar draws when it and the shift leave the same remainder after division by every. With
    // every 4 and shift 6 that remainder is 2, so of bars 0 to 3 only bar 2 draws.
    const struct { int every, shift; std::vector<bool> barsDrawing; } cases[] = {
        { 1, 0, { true, true, true, true } },
        { 2, 1, { false, true, false, true } },
        { 3, 3, { true, false, false, true } },
        { 4, 6, { false, false, true, false } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "every " << c.every << " shift " << c.shift);
        Rig rig ("drums_bass.bin", writeVersion1 (drumInputTrie (4)));
        setPlain (rig.params().playeverybar, (float) c.every);
        setPlain (rig.params().shiftbar, (float) c.shift);

        std::vector<bool> barsDrawing;
        for (int bar = 0; bar < 4; ++bar)
        {
            // Each call goes on where the last one stopped, just after step 15 of a bar has begun,
            // so the next 16 steps are the next bar.
            const auto drawn = rig.drawSteps (16);
            barsDrawing.push_back (std::any_of (drawn.begin(), drawn.end(), [] (juce::uint32 v) { return v != 0; }));
        }

        EXPECT_EQ (barsDrawing, c.barsDrawing);
    }
}

TEST (StepStart, AMidBarStartWaitsForTheNextBar)
{
    Rig rig ("drums_bass.bin", writeVersion1 (drumInputTrie (4)));
    // Step 5 began 100 samples earlier, so the first step counted is 6. Entries 0 to 9 are then
    // steps 6 to 15, and entry 10 is step 16, the start of bar 1.
    rig.host->playHead.timeInSamples = 5 * samplesPerStep + 100;

    const auto drawn = rig.drawSteps (12);
    EXPECT_TRUE (std::all_of (drawn.begin(), drawn.begin() + 10, [] (juce::uint32 v) { return v == 0; }));
    EXPECT_NE (drawn[10], 0u) << "the bar line";
}

TEST (StepStart, SameGrooveSameDrawsBelowFullVariation)
{
    for (const char* file : { "drums_melody.bin", "drums_drums.bin", "drums_bass.bin" })
    {
        SCOPED_TRACE (file);
        Rig rig (file, writeVersion1 (drumInputTrie (40)));
        rig.host->processor.grooveSeed.store (-5);
        setPlain (rig.params().continuity, 0.5f);
        setPlain (rig.params().repeat, 0.5f);
        setPlain (rig.params().lock, 1.0f);

        std::vector<TimedMidi> input;
        for (int step = 0; step < 64; step += 3)
            input.push_back (noteOn ((juce::int64) step * samplesPerStep + 10, 36, 127));

        auto play = [&] (float variation)
        {
            setPlain (rig.params().variation, variation);
            rig.host->playHead.playing = true;
            rig.host->playHead.timeInSamples = 0;

            const auto drawn = rig.drawSteps (64, input);

            // One block with the transport stopped lets the engine see the stop, so the next call
            // is a new play start and not a jump within a running song.
            rig.host->playHead.playing = false;
            rig.host->runBlock (512);
            return drawn;
        };

        for (float variation : { 0.0f, 0.3f })
        {
            SCOPED_TRACE (variation);
            const auto first = play (variation);
            EXPECT_EQ (play (variation), first);
            // A constant sequence would also repeat exactly, so the equality above means something
            // only if more than two different tokens were drawn.
            EXPECT_GT (std::set<juce::uint32> (first.begin(), first.end()).size(), 2u) << "the draws vary";
        }
    }
}

TEST (StepStart, FullContinuityTakesTheDeepestUsableContextElseThePositionNode)
{
    constexpr uint32_t context = 0x10C, position = 0x20D, rest = 0x00C;

    // With no start values the start node is not created at all, which leaves the position node,
    // if present, as the only source.
    auto model = [] (std::vector<uint32_t> startValues, bool withPositionNode)
    {
        Node root;
        for (auto value : startValues)
            root.at ({ pelk::startSymbol }).entries.push_back ({ 1.0f, value });
        if (withPositionNode)
            root.at ({ pelk::positionSymbol (0) }).entries = { { 1.0f, position } };
        return root;
    };

    // The single path begins with key 5, which the first step cannot have met: a legacy input
    // history is still empty then, so nothing is drawn.
    Node legacyTree;
    legacyTree.at ({ 5 }).entries = { { 1.0f, context } };

    const struct { const char* name; juce::MemoryBlock file; bool noRest; juce::uint32 drawn; } cases[] = {
        { "the start context", writeVersion1 (model ({ context }, true)), false, context },
        { "no context: the position node", writeVersion1 (model ({}, true)), false, position },
        { "a context of rests refused", writeVersion1 (model ({ rest }, true)), true, position },
        { "a context of rests allowed", writeVersion1 (model ({ rest }, true)), false, rest },
        { "nothing at all", writeVersion1 (model ({}, false)), false, 0 },
        { "a legacy model has no position node", writeLegacy (legacyTree), false, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig ("drums_bass.bin", c.file);
        setPlain (rig.params().continuity, 1.0f);
        setPlain (rig.params().norest, c.noRest ? 1.0f : 0.0f);

        // Only step 0 is drawn, where a version 1 input history holds just the start symbol and
        // the position class is 0.
        EXPECT_EQ (rig.drawSteps (1), std::vector<juce::uint32> { c.drawn });
    }
}

TEST (StepStart, LockActsOnlyWhereThePreviousBarHadAnOnset)
{
    // Every own-voice context mostly answers with hats, rarely with the bass drum.
    Node kit;
    // Each entry is a weight and a token. Because each context offers the same pair, a draw that
    // lock has changed does not alter the choices of later steps, and the steps without lock can
    // be compared one by one.
    const std::vector<Entry> hits { { 0.02f, 0x3 }, { 0.98f, 0x30 } };
    kit.child (pelk::startSymbol).entries = hits;
    for (uint32_t positionClass = 0; positionClass < 4; ++positionClass)
        kit.child (positionClass << 22).entries = hits;

    // A bass drum on the even steps of three bars.
    std::vector<TimedMidi> input;
    for (int step = 0; step < 48; step += 2)
        input.push_back (noteOn ((juce::int64) step * samplesPerStep + 10, 36, 127));

    auto play = [&] (float lock)
    {
        // A fresh rig with the same seed for each run leaves lock as the only difference between
        // them.
        Rig rig ("drums_drums.bin", writeVersion1 (drumInputTrie (4)), kit);
        rig.host->processor.grooveSeed.store (-5);
        setPlain (rig.params().lock, lock);
        return rig.drawSteps (48, input);
    };

    const auto unlocked = play (0.0f);
    const auto locked = play (1.0f);

    int lockedBassDrums = 0, unlockedBassDrums = 0;
    for (int step = 0; step < 48; ++step)
    {
        SCOPED_TRACE (step);

        // The first bar has no bar before it; odd steps had no onset in theirs.
        if (step < 16 || step % 2 == 1)
            EXPECT_EQ (locked[(size_t) step], unlocked[(size_t) step]);
        else
        {
            // These are the even steps from 16 to 46, 16 in number, each with a bass drum in the
            // input one bar earlier.
            lockedBassDrums += locked[(size_t) step] == 0x3 ? 1 : 0;
            unlockedBassDrums += unlocked[(size_t) step] == 0x3 ? 1 : 0;
        }
    }

    // At a weight of 0.02 the unlocked run is likely to draw the bass drum rarely if at all in 16
    // steps, so a lead of at least three shows that lock favours it.
    EXPECT_GT (lockedBassDrums, unlockedBassDrums + 2);
}
