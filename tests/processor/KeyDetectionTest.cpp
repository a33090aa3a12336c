// Key detection and scale moves through the host.

#include "PluginResources.h"
#include "ProcessorProbe.h"
#include "StepModels.h"
#include "TemporaryFolder.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace pelk::test;
using namespace pelk::modelfile;

namespace
{
    constexpr int samplesPerStep = 6000;   // 48 kHz at 120 bpm
    constexpr juce::int64 samplesPerBar = 16 * samplesPerStep;
    constexpr int selectMode = 0, autoMode = 2;
    // Positions in the scale parameter's list, where 0 is chromatic; dorian also indexes
    // scale::known.
    constexpr int dorian = 7, ionian = 21, phrygian = 34;
    // One bit for each pitch class, bit 0 being C. 0xAB5 sets bits 0, 2, 4, 5, 7, 9 and 11; 0x5AB
    // sets 0, 1, 3, 5, 7, 8 and 10.
    constexpr int cMajor = 0xAB5, cPhrygian = 0x5AB;

    struct Rig
    {
        explicit Rig (const char* modelName)
        {
            // The model is on disk before the host is built, and the resource directory already
            // points at its folder, since members are initialised before this body runs.
            folder.write (modelName, writeVersion1 (drumInputTrie (63)));
            host = std::make_unique<TestHost>();
            host->playHead.playing = true;
        }

        HalcyraAudioProcessor& processor() { return host->processor; }
        HalcyraProcessorProbe probe() const { return HalcyraProcessorProbe (host->processor); }

        // Takes a position on the timeline, not a duration: the playhead's time is subtracted, so
        // successive calls need growing ends.
        void runTo (juce::int64 end, const std::vector<TimedMidi>& input = {})
        {
            host->run (end - *host->playHead.timeInSamples, { 512 }, input);
        }

        // Declaration order matters: the host is destroyed first, then the resource override, and
        // the folder last.
        TemporaryFolder folder;
        pelk::ScopedPluginResourceDirectory resources { folder.get() };
        std::unique_ptr<TestHost> host;
    };

    // One bar of D Dorian with D on the strong steps: D E F G D A B C.
    std::vector<TimedMidi> dorianBar (juce::int64 barStart)
    {
        std::vector<TimedMidi> input;
        const int notes[] = { 62, 64, 65, 67, 62, 69, 71, 72 };

        for (int i = 0; i < 8; ++i)
        {
            // Notes fall on even steps, 100 samples after the boundary, and last half a step. The
            // fifth, i = 4, starts at step 8, or 48100 samples into the bar.
            const auto start = barStart + 2 * i * samplesPerStep + 100;
            input.push_back (noteOn (start, notes[i]));
            input.push_back (noteOff (start + 3000, notes[i]));
        }

        return input;
    }

    bool hostSaw (const TestHost& host, const juce::RangedAudioParameter* parameter)
    {
        return std::any_of (host.parameterChanges.begin(), host.parameterChanges.end(),
                            [parameter] (const auto& change) { return change.index == parameter->getParameterIndex(); });
    }
}

TEST (KeyDetection, AutoFollowsADorianInputAndTheHostSeesIt)
{
    const struct { const char* name; int mode; bool detects; } cases[] = {
        { "Auto", autoMode, true },
        { "Select keeps the scale in force", selectMode, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig ("melody_bass.bin");
        auto& p = rig.processor();
        setPlain (p.params.scalemode, (float) c.mode);
        // Setting the mode may itself be recorded as a change; what hostSaw finds later must come
        // from detection.
        rig.host->parameterChanges.clear();

        // Stops at sample 90000. The last note ends at 87100, so the whole phrase has been heard
        // while the bar line is still ahead.
        rig.runTo (samplesPerBar - samplesPerStep, dorianBar (0));
        EXPECT_EQ (p.scaleMask.load(), scale::chromatic) << "nothing before the bar start";

        rig.runTo (samplesPerBar + samplesPerStep);
        rig.host->deliverAsyncUpdates();

        if (c.detects)
        {
            EXPECT_EQ (p.scaleRoot.load(), 2);
            // D Dorian has the same seven pitch classes as C major, so the mask alone could not
            // tell them apart; the root and the scale index do.
            EXPECT_EQ (p.scaleMask.load(), scale::rotateLeft (scale::known[dorian].mask, 2));
            EXPECT_EQ (p.params.scaleroot->getIndex(), 2);
            EXPECT_EQ (p.params.scale->getIndex(), dorian);
            EXPECT_TRUE (hostSaw (*rig.host, p.params.scaleroot));
            EXPECT_TRUE (hostSaw (*rig.host, p.params.scale));
        }
        else
        {
            EXPECT_EQ (p.scaleMask.load(), scale::chromatic);
            EXPECT_EQ (p.params.scale->getIndex(), 0);
        }

        // The detector heard the bar in either mode, and faded it at the bar start.
        const auto& weights = rig.probe().keyDetector().getWeights();
        // The two Ds, at steps 0 and 8, weigh 4 and 3; one fade by 0.75 leaves 5.25.
        EXPECT_DOUBLE_EQ (weights[2], 0.75 * (4.0 + 3.0));
    }
}

// The anchor is the note the melody moves from, -1 while there is none. A scale change posts a
// move for it, and the step after that must consume the post whether or not there is an anchor to
// move.
TEST (KeyDetection, APostedScaleMoveIsTakenAtTheNextStepEvenInASilentBar)
{
    // Every second bar plays: bar 0, or from bar 1 when shifted.
    const struct { const char* name; int shiftBar; juce::int64 bar; bool anchored; } cases[] = {
        { "in a silent bar after a played one: the anchor moves into C Phrygian", 0, 1, true },
        { "before anything was played: the move is dropped", 1, 0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig ("drums_melody.bin");
        auto& p = rig.processor();
        p.grooveSeed.store (7);   // a melody whose last note is one the move lowers
        setPlain (p.params.scale, (float) ionian);
        setPlain (p.params.playeverybar, 2.0f);
        setPlain (p.params.shiftbar, (float) c.shiftBar);

        const auto barStart = c.bar * samplesPerBar;
        // Ends 1000 samples into step 2, so the run below crosses exactly one step boundary. In
        // the silent bar 1 that is sample 109000.
        rig.runTo (barStart + 2 * samplesPerStep + 1000);
        const int anchor = rig.probe().anchorNote();
        ASSERT_EQ (anchor >= 0, c.anchored);

        setPlain (p.params.scale, (float) phrygian);   // the listener posts the move at once
        ASSERT_NE (p.pendingScaleMove.load(), scale::noPendingMove);

        rig.runTo (barStart + 3 * samplesPerStep + 1000);
        EXPECT_EQ (p.pendingScaleMove.load(), scale::noPendingMove) << "taken";

        if (c.anchored)
        {
            // The expected anchor keeps its degree and changes scale, then is fitted into the note
            // range: an E, third degree of C major, becomes E flat.
            const pelk::PitchFit fit { p.params.minnote->getIndex(), p.params.maxnote->getIndex(), 0, cPhrygian };
            const int moved = fit.fit (scale::mapDegree (anchor, cMajor, cPhrygian, 0));
            // C, F and G belong to both scales at the same degree. An anchor on one of them would
            // stay put and the check below would prove nothing.
            ASSERT_NE (moved, anchor);
            EXPECT_EQ (rig.probe().anchorNote(), moved);
        }
        else
        {
            EXPECT_EQ (rig.probe().anchorNote(), -1);
        }
    }
}

TEST (KeyDetection, RecentringSkipsReplayedBarsAndChromaticScales)
{
    // A melody that climbs a whole tone at every step, whatever the input: it soon centres
    // away from the root, and recentring at a bar start shows in the degree offset.
    Node climbing;
    // A single entry at each of the sixteen step positions leaves the melody no alternative to
    // choose.
    for (int step = 0; step < 16; ++step)
        climbing.child (pelk::positionSymbol (step)).entries = { { 1.0f, 0x100 | 14 } };

    const struct { const char* name; int scale; bool keepBars; bool recentres; } cases[] = {
        { "C major", ionian, false, true },
        { "Chromatic", 0, false, false },
        { "C major, bars replayed", ionian, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TemporaryFolder folder;
        folder.write ("drums_melody.bin", writeVersion1 (climbing));
        const pelk::ScopedPluginResourceDirectory resources (folder.get());
        TestHost host;
        auto& p = host.processor;
        setPlain (p.params.scale, (float) c.scale);
        setPlain (p.params.keepbars, c.keepBars ? 1.0f : 0.0f);
        host.playHead.playing = true;

        int moves = 0;
        for (int bar = 1; bar <= 6; ++bar)
        {
            // Sampled around each whole bar, so a change anywhere in it counts as one move. One
            // move in six bars is enough for the case that recentres; the others must show none.
            const int before = HalcyraProcessorProbe (p).degreeOffset();
            host.run (samplesPerBar, { 512 });
            moves += HalcyraProcessorProbe (p).degreeOffset() != before ? 1 : 0;
        }

        EXPECT_EQ (moves > 0, c.recentres);

        if (c.keepBars)
        {
            // Without a chosen slot, the missing moves could not be put down to replay.
            EXPECT_GE (HalcyraProcessorProbe (p).barMemory().getChosenSlot(), 0) << "the bars were replayed";
        }
    }
}
