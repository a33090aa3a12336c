// The bar memory through the host: remembered bars replayed, and the events that forget them.

#include "PluginResources.h"
#include "ProcessorProbe.h"
#include "StepModels.h"
#include "TemporaryFolder.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <tuple>

using namespace pelk::test;
using namespace pelk::modelfile;

namespace
{
    // A beat at 120 bpm is 24000 samples, and a step is a quarter of it.
    constexpr int samplesPerStep = 6000;   // 48 kHz at 120 bpm
    constexpr juce::int64 samplesPerBar = 16 * samplesPerStep;

    // A melody answering a drum input, drawn afresh at every step.
    struct Rig
    {
        // The model file must be on disk before the host is built, so the host is made here and
        // not in its member declaration. keepbars is on for every rig; a test that wants it off
        // changes it before running the first block.
        Rig()
        {
            folder.write ("drums_melody.bin", writeVersion1 (drumInputTrie (63)));
            host = std::make_unique<TestHost>();
            setPlain (params().variation, 1.0f);
            setPlain (params().keepbars, 1.0f);
            host->playHead.playing = true;
        }

        const pelk::ParameterCache& params() const { return host->processor.params; }
        const pelk::BarMemory& memory() const { return HalcyraProcessorProbe (host->processor).barMemory(); }

        // Counts the slots in use; an id of 0 marks an empty one.
        int liveSlots() const
        {
            int count = 0;
            for (int i = 0; i < pelk::BarMemory::slotCount; ++i)
                count += memory().getSlot (i).id != 0 ? 1 : 0;
            return count;
        }

        /** Runs to the given sample of the timeline with a bass drum on every beat. */
        std::vector<TimedMidi> runTo (juce::int64 end, const std::vector<int>& blockSizes = { 512 })
        {
            // The start is rounded down to a beat, and a beat before the start is skipped. From
            // sample 198000 the loop begins at 192000, skips it and sends its first drum at
            // 216100, so repeated calls carry on one pattern without doubled notes.
            const auto start = *host->playHead.timeInSamples;
            std::vector<TimedMidi> input;
            for (auto beat = (start / (4 * samplesPerStep)) * 4 * samplesPerStep; beat < end; beat += 4 * samplesPerStep)
                if (beat >= start)
                    input.push_back (noteOn (beat + 100, 36));

            return host->run (end - start, blockSizes, input);
        }

        TemporaryFolder folder;
        // Declared after the folder it points to and before the host, so that destruction ends the
        // host first, then the redirection, then the folder.
        pelk::ScopedPluginResourceDirectory resources { folder.get() };
        std::unique_ptr<TestHost> host;
    };

    using NoteOn = std::tuple<juce::int64, int, int>;   // step in the bar, note, velocity

    // A step may start at the last sample of the block before its boundary.
    std::vector<NoteOn> noteOnsOfBar (const std::vector<TimedMidi>& output, int bar)
    {
        std::vector<NoteOn> notes;
        for (const auto& m : output)
        {
            // Rounds to the nearest step: sample 95999 gives (95999 + 3000) / 6000 = 16, the first
            // step of bar 1, where plain division would give 15, the last of bar 0. A note-on with
            // velocity 0 means note-off and is left out.
            const auto step = (m.sample + samplesPerStep / 2) / samplesPerStep;
            if (step / 16 == bar && (m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] > 0)
                notes.emplace_back (step % 16, m.bytes[1], m.bytes[2]);
        }
        return notes;
    }
}

TEST (BarMemoryPlay, ARepeatedInputBarGetsTheSameBarBack)
{
    const struct { const char* name; bool keepBars; std::vector<int> blockSizes; } cases[] = {
        { "kept, blocks of 512", true, { 512 } },
        { "kept, irregular blocks", true, { 311, 64, 1000 } },
        { "not kept: every bar drawn afresh", false, { 512 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        setPlain (rig.params().keepbars, c.keepBars ? 1.0f : 0.0f);

        const auto output = rig.runTo (3 * samplesPerBar, c.blockSizes);
        const auto first = noteOnsOfBar (output, 0);
        // Two empty bars would compare equal too, so the first bar must hold some notes.
        ASSERT_GT (first.size(), 3u);

        for (int bar : { 1, 2 })
        {
            if (c.keepBars)
                EXPECT_EQ (noteOnsOfBar (output, bar), first) << "bar " << bar << ": note for note, velocities too";
            else
                EXPECT_NE (noteOnsOfBar (output, bar), first) << "bar " << bar;
        }
    }
}

// Each case starts from one remembered bar, makes its change and counts the slots again. Where 0
// is expected, the run ends before another whole bar has been heard since the change took effect,
// as that bar could fill a slot again.
TEST (BarMemoryPlay, AChangedKitModelOrGrooveForgetsTheBarsAStopDoesNot)
{
    struct Case
    {
        const char* name;
        std::function<void (Rig&)> change;
        bool forgets;
    };

    // The first two cases run from step 33 to step 35 and so stay inside bar 2: the change must
    // work without waiting for a bar start.
    const Case cases[] = {
        { "drum kit changed", [] (Rig& rig) { setPlain (rig.params().drumkit, 1.0f); rig.runTo (2 * samplesPerBar + 3 * samplesPerStep); }, true },
        { "model changed", [] (Rig& rig) { rig.host->processor.setModel (0); rig.runTo (2 * samplesPerBar + 3 * samplesPerStep); }, true },
        { "new groove while playing, at the bar start", [] (Rig& rig)
          {
              // The request waits for the bar line at sample 288000. The first run stops one step
              // short, at 282000, and must still find the slot; the second crosses the line. A
              // failed ASSERT leaves just this lambda, so the count after the change is still
              // checked.
              rig.host->processor.newGrooveRequested.store (true);
              rig.runTo (3 * samplesPerBar - samplesPerStep);
              ASSERT_EQ (rig.liveSlots(), 1) << "not before the bar start";
              rig.runTo (3 * samplesPerBar + samplesPerStep);
          }, true },
        { "new groove while stopped", [] (Rig& rig)
          {
              // The first block lets the processor see the stop, so the request reaches it while
              // it is idle.
              rig.host->playHead.playing = false;
              rig.host->runBlock (512);
              rig.host->processor.newGrooveRequested.store (true);
              rig.host->runBlock (512);
          }, true },
        { "stop and restart", [] (Rig& rig)
          {
              rig.host->playHead.playing = false;
              rig.host->runBlock (512);
              rig.host->playHead.playing = true;
              // Play resumes at bar 4 and runs through it. Its input equals that of the remembered
              // bar, so the count stays at 1 rather than rising to 2.
              rig.host->playHead.timeInSamples = 4 * samplesPerBar;
              rig.runTo (5 * samplesPerBar + samplesPerStep);
          }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        // Confirms that the model written by the rig is loaded before the counts rely on it.
        ASSERT_EQ (HalcyraProcessorProbe (rig.host->processor).currentModel()->info.outputVoice, Voice::Melody);

        rig.runTo (2 * samplesPerBar + samplesPerStep);
        ASSERT_EQ (rig.liveSlots(), 1) << "the bar heard twice is remembered once";

        c.change (rig);
        EXPECT_EQ (rig.liveSlots(), c.forgets ? 0 : 1);
    }
}

TEST (BarMemoryPlay, AReplayedBarCutsTheNoteStillSounding)
{
    // Each step repeats the last note for a step; the bar's last step plays a note a tone
    // up for four steps, which the next bar's replayed first step cuts.
    Node tree;
    // One entry for each position leaves the model no choice. The entries differ in both parts:
    // 0x100 against 0x400 for one step against four, and 12 against 14 for the tone up.
    for (int step = 0; step < 16; ++step)
        tree.child (pelk::positionSymbol (step)).entries = { { 1.0f, step == 15 ? 0x400u | 14 : 0x100u | 12 } };

    TemporaryFolder folder;
    folder.write ("drums_melody.bin", writeVersion1 (tree));
    const pelk::ScopedPluginResourceDirectory resources (folder.get());
    TestHost host;
    setPlain (host.processor.params.keepbars, 1.0f);
    host.playHead.playing = true;

    // No input is sent, so both bars answer the same silence and bar 1 can replay bar 0. The run
    // ends at step 18, so a note held for its full length, until step 19, would show no note-off
    // at all.
    const auto output = host.run (samplesPerBar + 2 * samplesPerStep, { 512 });

    const auto longNote = std::find_if (output.begin(), output.end(), [] (const TimedMidi& m)
    {
        return (m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] > 0 && (m.sample + samplesPerStep / 2) / samplesPerStep == 15;
    });
    ASSERT_NE (longNote, output.end());
    const int pitch = longNote->bytes[1];

    // The search starts behind the note-on, so the offs of earlier notes do not count, and it
    // takes both forms of a note-off.
    const auto noteOff = std::find_if (longNote + 1, output.end(), [pitch] (const TimedMidi& m)
    {
        return ((m.bytes[0] & 0xF0) == 0x80 || ((m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] == 0)) && m.bytes[1] == pitch;
    });
    ASSERT_NE (noteOff, output.end());
    EXPECT_EQ ((noteOff->sample + samplesPerStep / 2) / samplesPerStep, 16) << "cut at the replayed step, not at step 19";

    // Capture times are in steps, so this window is the last step of the first bar.
    const auto captured = host.processor.outputCapture.getNotes (15.0, 16.0);
    ASSERT_FALSE (captured.empty());
    EXPECT_EQ (captured.back().start, 15.0);
    EXPECT_EQ (captured.back().length, 1.0) << "its capture ends at the cut";
}
