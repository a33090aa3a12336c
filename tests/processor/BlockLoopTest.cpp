/*
 * Drives the processor block by block through a TestHost and checks how it follows the transport,
 * ends notes, takes groove requests, counts steps and sorts its input. A test sets the play head
 * by hand, runs blocks, and reads the MIDI output, the processor's atomics or, for inner state,
 * HalcyraProcessorProbe. Change messages are counted after deliverAsyncUpdates, since they do not
 * arrive during the block. A step is 6000 samples and a bar 96000; liveStep is the step on the
 * timeline, or -1 when stopped.
 */
#include "ProcessorProbe.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <limits>

using namespace pelk::test;

namespace
{
    // Takes status 0x80 alone; a note-on with velocity 0 would not count as an off here.
    bool isNoteOff (const TimedMidi& m) { return (m.bytes[0] & 0xF0) == 0x80; }

    // Schedules a note through the processor's own note output, as a generated step would.
    void scheduleNote (TestHost& host, int note, int lengthSteps)
    {
        // The note-on goes into this throwaway buffer, so the blocks run afterwards can show just
        // the note-off.
        juce::MidiBuffer ignored;
        host.processor.playNote (1, note, 100, host.playHead.getPosition(), ignored, 0, 16, lengthSteps, 48000.0);
    }

    // Single samples, even and odd sizes, and an irregular cycle. The longest block is 512
    // samples, far below a step, so a block holds at most one step boundary.
    const std::vector<std::vector<int>> blockPatterns { { 1 }, { 64 }, { 511 }, { 512 }, { 100, 7, 333, 512, 64, 1 } };
}

// Messages are delivered after the start and again after the stop, which keeps the two apart: the
// count goes 0, 1, 2. The second block in each state shows that a state which merely lasts sends
// nothing more.
TEST (BlockLoop, TransportStartAndStopSendOneChangeMessageEach)
{
    TestHost host;
    host.runBlock (512);
    host.deliverAsyncUpdates();
    EXPECT_EQ (host.changeMessages, 0);
    EXPECT_EQ (host.processor.liveStep.load(), -1);

    host.playHead.playing = true;
    host.runBlock (512);
    host.runBlock (512);
    host.deliverAsyncUpdates();
    EXPECT_EQ (host.changeMessages, 1);
    EXPECT_TRUE (host.processor.livePlaying.load());
    EXPECT_EQ (host.processor.liveStep.load(), 0);

    host.playHead.playing = false;
    host.runBlock (512);
    host.runBlock (512);
    host.deliverAsyncUpdates();
    EXPECT_EQ (host.changeMessages, 2);
    EXPECT_FALSE (host.processor.livePlaying.load());
    EXPECT_EQ (host.processor.liveStep.load(), -1);
}

TEST (BlockLoop, NoPositionOrNoPlayHeadCountsAsStopped)
{
    TestHost host;
    host.playHead.playing = true;
    // The play head still says it is playing, but without a position that does not count as a
    // start.
    host.playHead.hasPosition = false;
    host.runBlock (512);
    host.deliverAsyncUpdates();
    EXPECT_EQ (host.changeMessages, 0);

    host.processor.setPlayHead (nullptr);
    host.runBlock (512);
    host.deliverAsyncUpdates();
    EXPECT_EQ (host.changeMessages, 0);
}

TEST (BlockLoop, StopFlushesPendingNoteOffsAtSampleZeroOnce)
{
    TestHost host;
    host.playHead.playing = true;
    // The processor must have played a block first, or the stop would be no change to react to.
    // Both notes are due thousands of samples later, so offs in the next block can come from the
    // stop alone.
    host.runBlock (512);
    scheduleNote (host, 60, 4);
    scheduleNote (host, 62, 8);

    host.playHead.playing = false;
    const auto stopBlock = host.runBlock (256);
    ASSERT_EQ (stopBlock.size(), 2u);
    for (const auto& m : stopBlock)
    {
        EXPECT_TRUE (isNoteOff (m));
        EXPECT_EQ (m.sample, 512);   // sample 0 of the stopping block
    }
    EXPECT_EQ (stopBlock[0].bytes[1], 60);
    EXPECT_EQ (stopBlock[1].bytes[1], 62);

    // The flush has emptied the queue, so a further stopped block sends no second off.
    EXPECT_TRUE (host.runBlock (256).empty());
}

TEST (BlockLoop, DueNoteOffsGoOutInTheirBlock)
{
    TestHost host;
    host.playHead.playing = true;
    host.runBlock (512);
    scheduleNote (host, 60, 1);   // from sample 512, one step of 6000 samples, released five samples early

    // Twenty blocks cover 10240 samples from 512 on. The off at 6507 falls 363 samples into the
    // twelfth of them, so it needs the right block as well as the right offset.
    std::vector<TimedMidi> offs;
    for (int i = 0; i < 20; ++i)
        for (const auto& m : host.runBlock (512))
            if (isNoteOff (m))
                offs.push_back (m);

    ASSERT_EQ (offs.size(), 1u);
    EXPECT_EQ (offs[0].sample, 512 + 6000 - 5);
}

TEST (BlockLoop, PrepareToPlayForgetsNoteOffsAndRestartsPlay)
{
    TestHost host;
    host.playHead.playing = true;
    host.runBlock (512);
    // Delivered here so that the first start is counted apart from the one after prepareToPlay.
    host.deliverAsyncUpdates();
    scheduleNote (host, 60, 1);

    // The off would be due at sample 6507, within the 10240 samples run below. Empty output shows
    // that it was dropped, neither sent late nor flushed.
    host.processor.prepareToPlay (48000.0, 512);
    std::vector<TimedMidi> out;
    for (int i = 0; i < 20; ++i)
        for (const auto& m : host.runBlock (512))
            out.push_back (m);

    host.deliverAsyncUpdates();
    EXPECT_TRUE (out.empty());
    EXPECT_EQ (host.changeMessages, 2);   // the first start, then a full start again
}

TEST (BlockLoop, ReleaseResourcesSendsAChangeMessageOnlyWhilePlaying)
{
    TestHost host;
    host.processor.releaseResources();
    host.deliverAsyncUpdates();
    EXPECT_EQ (host.changeMessages, 0);

    host.playHead.playing = true;
    host.runBlock (512);
    // The message for the start is delivered first, so the second one counted below belongs to
    // releaseResources.
    host.deliverAsyncUpdates();
    host.processor.releaseResources();
    host.deliverAsyncUpdates();
    EXPECT_EQ (host.changeMessages, 2);
    EXPECT_EQ (host.processor.liveStep.load(), -1);
}

TEST (BlockLoop, InputNeverPassesThrough)
{
    TestHost host;
    // A block's MIDI buffer serves as input and output, so events left in it would be sent on. The
    // list holds notes, a controller, a pitch bend and a clock byte, and is tried both stopped and
    // playing.
    const std::vector<TimedMidi> input { noteOn (0, 60), controller (10, 20, 64), noteOff (20, 60),
                                         { 30, { 0xE0, 0, 64 } }, { 40, { 0xF8 } } };

    EXPECT_TRUE (host.runBlock (512, input).empty());

    host.playHead.playing = true;
    EXPECT_TRUE (host.runBlock (512, input).empty());
    EXPECT_TRUE (host.runBlock (512, input).empty());
}

TEST (BlockLoop, NewGrooveWhileStoppedTakesEffectAtOnce)
{
    TestHost host;
    const auto seed = host.processor.grooveSeed.load();

    host.processor.newGrooveRequested = true;
    host.runBlock (0);   // a zero-length block still takes requests
    EXPECT_NE (host.processor.grooveSeed.load(), seed);
    EXPECT_FALSE (host.processor.newGrooveRequested.load());
    // Part of the change is put off: the history reset stays marked for the next bar, while the
    // seed is new already.
    EXPECT_TRUE (HalcyraProcessorProbe (host.processor).resetHistoryAtNextBar());
    // A new groove is no transport change, so no message goes out.
    host.deliverAsyncUpdates();
    EXPECT_EQ (host.changeMessages, 0);
}

TEST (BlockLoop, NewGrooveWhilePlayingWaitsForTheStop)
{
    TestHost host;
    host.playHead.playing = true;
    host.runBlock (512);
    const auto seed = host.processor.grooveSeed.load();

    host.processor.newGrooveRequested = true;
    // This block takes the request but only marks it as pending, because no bar starts in it. The
    // stop below then applies it without waiting for a bar line.
    host.runBlock (512);
    EXPECT_EQ (host.processor.grooveSeed.load(), seed);
    EXPECT_TRUE (HalcyraProcessorProbe (host.processor).newGroovePending());

    host.playHead.playing = false;
    host.runBlock (512);
    EXPECT_NE (host.processor.grooveSeed.load(), seed);
    EXPECT_FALSE (HalcyraProcessorProbe (host.processor).newGroovePending());
}

TEST (BlockLoop, ControllerSeventeenAsksForANewGrooveWhilePlaying)
{
    struct Case
    {
        const char* name;
        bool playing;
        int value;
        bool pending;
    };

    const Case cases[] = { { "value 1 while playing", true, 1, true },
                           { "value 2 while playing", true, 2, false },
                           { "value 1 while stopped", false, 1, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestHost host;
        host.playHead.playing = c.playing;
        // The first block makes the transport state known before the controller arrives, so the
        // case does not depend on how a start is handled.
        host.runBlock (512);
        host.runBlock (512, { controller (100, 17, c.value, 5) });
        EXPECT_EQ (HalcyraProcessorProbe (host.processor).newGroovePending(), c.pending);
    }
}

TEST (BlockLoop, RestoredSeedRestartsTheGroove)
{
    TestHost host;
    // The seed is stored before the flag, so the block that sees the flag derives the step seeds
    // from -5. The expected number pins that derivation: a stored seed must give the same groove
    // again.
    host.processor.grooveSeed = -5;
    host.processor.restartGrooveOnNextBlock = true;
    host.runBlock (64);
    EXPECT_EQ (HalcyraProcessorProbe (host.processor).stepSeeds()[0], 0xffe2a55f589d0e4dull);
}

TEST (BlockLoop, BarCounterStartsAtTheTimelineStart)
{
    TestHost host;
    host.playHead.playing = true;
    host.runBlock (512);

    // The counter begins at 0 with the first bar and rises with each bar started after it, so 0
    // here means one bar has begun.
    HalcyraProcessorProbe probe (host.processor);
    EXPECT_EQ (probe.barCounter(), 0);
    EXPECT_TRUE (probe.stepStarted());
    EXPECT_EQ (probe.currentStep(), 0);
}

// The counter follows the bars begun since play started, so it reads 0 for both starts. The step
// follows the timeline instead: 96000 / 6000 = 16 and 192000 / 6000 = 32.
TEST (BlockLoop, PlayStartingOnABarLineStartsThatBar)
{
    for (const auto start : { juce::int64 { 96000 }, juce::int64 { 192000 } })
    {
        SCOPED_TRACE (start);
        TestHost host;
        host.playHead.timeInSamples = start;
        host.playHead.playing = true;
        host.runBlock (512);

        HalcyraProcessorProbe probe (host.processor);
        EXPECT_EQ (probe.barCounter(), 0);
        EXPECT_EQ (probe.currentStep(), start / 6000);
        EXPECT_EQ (host.processor.liveStep.load(), start / 6000);
    }
}

TEST (BlockLoop, OneStepPerBoundaryAtAnyBlockSize)
{
    for (const auto& pattern : blockPatterns)
    {
        SCOPED_TRACE (pattern[0]);
        TestHost host;
        host.playHead.playing = true;

        // A step is noted when liveStep differs after a block; the change from -1 gives step 0.
        // Steps 0 to 40 make 41 entries, and the bars that begin at steps 0, 16 and 32 bring the
        // counter to 2.
        std::vector<juce::int64> started;
        const auto end = 6000 * 40;
        size_t index = 0;
        while (*host.playHead.timeInSamples <= end)
        {
            const auto before = host.processor.liveStep.load();
            host.runBlock (pattern[index++ % pattern.size()]);
            if (host.processor.liveStep.load() != before)
                started.push_back (host.processor.liveStep.load());
        }

        // The last block holds sample 240000, so step 40 starts too.
        std::vector<juce::int64> expected;
        for (juce::int64 s = 0; s <= 40; ++s)
            expected.push_back (s);
        EXPECT_EQ (started, expected);
        EXPECT_EQ (HalcyraProcessorProbe (host.processor).barCounter(), 2);
    }
}

TEST (BlockLoop, NotesAreQuantisedToTheNearestStep)
{
    // A note belongs to the nearest step, and half a step late already counts for the next. Step 3
    // thus owns samples 15000 to 20999: 16500 and 20999 are in its list, 21000 is in the next one,
    // and 14999 belonged to step 2, whose list is gone by the time step 3 plays.
    enum class List { current, next, neither };

    struct Case
    {
        const char* name;
        juce::int64 sample;   // step 3 starts at 18000, step 4 at 24000
        List list;            // where the note is while step 3 plays
    };

    const Case cases[] = { { "a quarter step early counts for the step after", 18000 - 1500, List::current },
                           { "on the boundary", 18000, List::current },
                           { "just under half a step late stays", 18000 + 2999, List::current },
                           { "half a step late counts for the next step", 18000 + 3000, List::next },
                           { "more than half a step early belonged to step 2", 18000 - 3001, List::neither } };

    const auto holds = [] (const pelk::InputNoteList& list)
    {
        return std::any_of (list.begin(), list.end(), [] (const pelk::InputNote& n) { return n.note == 64 && n.on == 1 && n.velocity == 90; });
    };

    for (const auto& pattern : blockPatterns)
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.name) + " / blocks of " + std::to_string (pattern[0]));
            TestHost host;
            host.playHead.playing = true;
            // 21001 samples just take in sample 21000, the latest note of the cases, and end
            // before step 4 starts at 24000 and moves the lists on.
            host.run (21001, pattern, { noteOn (c.sample, 64, 90) });

            HalcyraProcessorProbe probe (host.processor);
            ASSERT_EQ (probe.currentStep(), 3);
            EXPECT_EQ (holds (probe.currentInputNotes()), c.list == List::current);
            EXPECT_EQ (holds (probe.nextInputNotes()), c.list == List::next);
        }
}

TEST (BlockLoop, MalformedInputIsIgnored)
{
    TestHost host;
    host.playHead.playing = true;
    // Some messages are cut short, others have data bytes of 0x80 or above. A controller 17 with
    // value 1 would ask for a new groove, so the one without a value is checked through
    // newGroovePending.
    host.run (3000, { 512 }, { { 100, { 0x90, 0xC8, 100 } }, { 200, { 0x90, 60, 0x90 } }, { 300, { 0x90, 60 } },
                               { 400, { 0xB0, 17 } }, { 500, { 0x80, 0xFF, 0 } } });

    HalcyraProcessorProbe probe (host.processor);
    EXPECT_EQ (probe.currentInputNotes().size() + probe.nextInputNotes().size(), 0);
    EXPECT_FALSE (probe.newGroovePending());
}

TEST (BlockLoop, LearnModeAutoThroughTheHost)
{
    TestHost host;
    auto& p = host.processor.params;
    // Value 3 selects the learn mode, in which channel 16 supplies the scale.
    setPlain (p.scalemode, 3.0f);
    const int version = host.processor.scaleVersion.load();

    // The first note learned becomes the root: 64 % 12 = 4. The mask holds one bit for each pitch
    // class, so it is 1 << 4.
    host.runBlock (512, { noteOn (0, 64, 100, 16) });
    EXPECT_EQ (host.processor.scaleRoot.load(), 4);
    EXPECT_EQ (host.processor.scaleMask.load(), 1 << 4);

    // Notes 67 and 71 add pitch classes 7 and 11. Note 60 comes on channel 1 and must not add bit
    // 0. The version has risen once for each of the three learned notes.
    host.runBlock (512, { noteOn (0, 67, 100, 16), noteOn (10, 71, 100, 16), noteOn (20, 60, 100, 1) });
    EXPECT_EQ (host.processor.scaleMask.load(), (1 << 4) | (1 << 7) | (1 << 11));
    EXPECT_EQ (host.processor.scaleVersion.load(), version + 3);
    EXPECT_TRUE (host.processor.scaleSyncPending.load());
    EXPECT_FALSE (host.processor.learnFinished.load());

    // Note 64 is released while 67 and 71 are still held. That finishes the learning and leaves
    // the scale and its version alone.
    host.runBlock (512, { noteOff (0, 64, 16) });
    EXPECT_TRUE (host.processor.learnFinished.load());
    EXPECT_EQ (host.processor.scaleVersion.load(), version + 3);
}

// While learning, note 64 on channel 16 goes to the scale and stays out of the input list, while
// 65 on channel 3 is heard as usual. Outside learn mode channel 16 has no special role: both notes
// are input, and the mask keeps its twelve bits.
TEST (BlockLoop, LearnChannelNotesReachTheEngineOnlyOutsideLearn)
{
    for (const bool learning : { true, false })
    {
        SCOPED_TRACE (learning);
        TestHost host;
        setPlain (host.processor.params.scalemode, learning ? 3.0f : 0.0f);
        host.playHead.playing = true;
        host.run (3000, { 512 }, { noteOn (1000, 64, 100, 16), noteOn (1100, 65, 100, 3) });

        HalcyraProcessorProbe probe (host.processor);
        std::vector<int> notes;
        for (const auto& n : probe.currentInputNotes())   // both fall in step 0
            notes.push_back (n.note);

        const std::vector<int> expected = learning ? std::vector<int> { 65 } : std::vector<int> { 64, 65 };
        EXPECT_EQ (notes, expected);
        EXPECT_EQ (host.processor.scaleMask.load(), learning ? 1 << 4 : 0xFFF);
    }
}

TEST (BlockLoop, InputNotesAreCapturedWhilePlaying)
{
    TestHost host;
    host.playHead.playing = true;
    // Captured times are in steps. The first note starts at 3000 / 6000 = 0.5 and ends at 6000,
    // which makes its length 0.5. Note 38 starts at 1.5 and gets no note-off, so its length stays
    // -1 until the stop closes it.
    host.run (12512, { 512 }, { noteOn (3000, 36, 110, 10), noteOff (6000, 36, 10), noteOn (7000, 20), noteOn (9000, 38) });

    auto notes = host.processor.inputCapture.getNotes (-100, 100);
    ASSERT_EQ (notes.size(), 2u);   // note 20 has no drum lane
    EXPECT_DOUBLE_EQ (notes[0].start, 0.5);
    EXPECT_DOUBLE_EQ (notes[0].length, 0.5);
    EXPECT_EQ (notes[0].lane, 0);
    EXPECT_EQ (notes[0].channel, 10);
    EXPECT_EQ (notes[1].lane, 1);
    EXPECT_EQ (notes[1].length, -1.0);

    host.playHead.playing = false;
    host.runBlock (512);
    notes = host.processor.inputCapture.getNotes (-100, 100);
    EXPECT_DOUBLE_EQ (notes[1].length, 3.0 - 1.5);   // closed at the last step started (2) + 1
}

TEST (BlockLoop, BypassedBlocksPassNothingAndEndSoundingNotes)
{
    TestHost host;
    host.playHead.playing = true;
    host.runBlock (512);
    scheduleNote (host, 60, 4);

    juce::AudioBuffer<float> audio (2, 512);
    audio.clear();
    juce::MidiBuffer midi;
    // The input is note 62 and the sounding note is 60, so the single event left in the buffer
    // shows which of the two it came from.
    const juce::uint8 in[] = { 0x90, 62, 100 };
    midi.addEvent (in, 3, 5);

    host.processor.processBlockBypassed (audio, midi);
    ASSERT_EQ (midi.getNumEvents(), 1);
    // The metadata points into the buffer's own bytes, so it must be read before the clear below.
    const auto off = *midi.begin();
    EXPECT_EQ (off.data[0], 0x80);
    EXPECT_EQ (off.data[1], 60);
    EXPECT_EQ (off.samplePosition, 0);

    EXPECT_EQ (host.processor.liveStep.load(), -1);

    midi.clear();
    midi.addEvent (in, 3, 5);
    host.processor.processBlockBypassed (audio, midi);
    EXPECT_TRUE (midi.isEmpty());
}

TEST (BlockLoop, AJumpEndsWhatSoundsAtItsFirstSampleAndPlaysOn)
{
    TestHost host;
    host.playHead.playing = true;
    // Play stands 3000 samples into step 16, with bars 0 and 1 begun, when the host moves back to
    // sample 24000.
    host.run (96000 + 3000, { 512 });
    scheduleNote (host, 60, 8);

    host.playHead.timeInSamples = 6000 * 4;   // back to the second beat
    const auto jumpBlock = host.runBlock (512);
    ASSERT_EQ (jumpBlock.size(), 1u);
    EXPECT_TRUE (isNoteOff (jumpBlock[0]));
    EXPECT_EQ (jumpBlock[0].sample, 6000 * 4);
    EXPECT_EQ (host.processor.liveStep.load(), 4);

    // The run goes from 24512 to 120512, just past the start of step 20 at 120000. It crosses the
    // bar line at 96000 once, which takes the counter from 1 to 2; landing on step 4 began no bar.
    const auto after = host.run (96000, { 512 });
    EXPECT_TRUE (std::none_of (after.begin(), after.end(), isNoteOff)) << "nothing left of what sounded";
    EXPECT_EQ (host.processor.liveStep.load(), 20);
    EXPECT_EQ (HalcyraProcessorProbe (host.processor).barCounter(), 2) << "bars 0, 1 and, after the jump, 1 again";
}

TEST (BlockLoop, TimesAtTheEndsOfTheTimelineAreSafe)
{
    // At 1000 samples below the maximum a block of 512 still fits, but the time plus a step of
    // 6000 would pass the range of int64. The minimum does the same for sums that go down. The
    // stop at the end must still be noticed.
    for (const auto start : { std::numeric_limits<juce::int64>::max() - 1000, std::numeric_limits<juce::int64>::min() })
    {
        SCOPED_TRACE (start);
        TestHost host;
        host.playHead.timeInSamples = start;
        host.playHead.playing = true;
        host.runBlock (512);
        host.playHead.timeInSamples = start;   // the host holds its time there
        host.runBlock (512);

        host.playHead.playing = false;
        host.runBlock (512);
        EXPECT_EQ (host.processor.liveStep.load(), -1);
    }
}
