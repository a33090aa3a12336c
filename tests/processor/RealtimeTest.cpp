// The audio thread's steady state must not allocate, and must never wait for the model lock.

#include "AllocationCounter.h"
#include "PluginResources.h"
#include "ProcessorProbe.h"
#include "StepModels.h"
#include "TemporaryFolder.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <future>

using namespace pelk::test;

namespace
{
    // Runs the processor directly with buffers made ahead, as a host's audio thread would.
    struct AudioThread
    {
        explicit AudioThread (TestHost& h) : host (h), audio (2, 8192)
        {
            host.stopRecordingParameterChanges();
            input.ensureSize (8192);
            midi.ensureSize (8192);
        }

        void block (int size, bool withInput)
        {
            midi.clear();
            if (withInput)
            {
                const juce::uint8 on[] = { 0x90, (juce::uint8) note, 100 };
                const juce::uint8 off[] = { 0x80, (juce::uint8) note, 0 };
                const juce::uint8 cc[] = { 0xB0, 20, 64 };
                midi.addEvent (on, 3, 0);
                midi.addEvent (cc, 3, size / 2);
                midi.addEvent (off, 3, size - 1);
            }

            audio.setSize (2, size, false, false, true);
            host.processor.processBlock (audio, midi);

            for (const auto metadata : midi)
                noteOns += (metadata.data[0] & 0xF0) == 0x90 ? 1 : 0;

            if (host.playHead.playing)
                host.playHead.advance (size);
        }

        TestHost& host;
        juce::AudioBuffer<float> audio;
        juce::MidiBuffer input, midi;
        int note = 36;
        int noteOns = 0;
    };
}

TEST (Realtime, SteadyStateAllocatesNothing)
{
    TestHost host;
    AudioThread thread (host);
    host.playHead.playing = true;

    const int sizes[] = { 512, 64, 511, 1, 300 };
    for (int i = 0; i < 200; ++i)
        thread.block (sizes[i % 5], i % 3 == 0);   // warm-up

    AllocationCounter counter;
    for (int i = 0; i < 5000; ++i)
        thread.block (sizes[i % 5], i % 3 == 0);

    EXPECT_EQ (counter.count(), 0) << "while playing";

    host.playHead.playing = false;
    thread.block (512, true);   // the stop
    thread.block (512, true);
    host.playHead.playing = true;
    thread.block (512, true);   // and a new start

    EXPECT_EQ (counter.count(), 0);
}

TEST (Realtime, ABusyModelLockNeverBlocksTheAudioThread)
{
    TestHost host;
    AudioThread thread (host);
    host.playHead.playing = true;

    const juce::ScopedLock heldByTheMessageThread (host.processor.modelLock);

    // The block runs on another thread, which could not take the recursive lock held here.
    auto blocks = std::async (std::launch::async, [&]
    {
        for (int i = 0; i < 100; ++i)
            thread.block (512, true);
    });

    ASSERT_EQ (blocks.wait_for (std::chrono::seconds (20)), std::future_status::ready);
    EXPECT_EQ (host.processor.liveStep.load(), (100 * 512) / 6000);
}

TEST (Realtime, GeneratingStepsAllocatesNothing)
{
    using namespace pelk::modelfile;

    // A drum voice from a kit, a drum voice from the model's trie, a pitched voice, and
    // ten-voice chords held to the bar's end; bars remembered and replayed; a melody input
    // whose key the detector follows, moving the scale and the remembered notes with it.
    const struct { const char* file; int kit; int maxPoly; bool chordHold; bool keepBars; bool autoScale; } cases[] = {
        { "drums_drums.bin", 0, 1, false, false, false },
        { "drums_drums.bin", 2, 1, false, false, false },
        { "drums_melody.bin", 0, 1, false, false, false },
        { "drums_melody.bin", 0, 10, true, false, false },
        { "drums_drums.bin", 0, 1, false, true, false },
        { "drums_melody.bin", 0, 10, true, true, false },
        { "melody_bass.bin", 0, 3, false, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.file << " kit " << c.kit << " voices " << c.maxPoly
                                         << (c.keepBars ? " keeping bars" : "") << (c.autoScale ? " in Auto" : ""));

        TemporaryFolder folder;
        folder.write (c.file, writeVersion1 (drumInputTrie (63)));
        folder.write ("kit_general.bin", writeDrumKit (drumKitTrie(), true));
        const pelk::ScopedPluginResourceDirectory resources (folder.get());

        TestHost host;
        const HalcyraProcessorProbe probe (host.processor);
        ASSERT_NE (probe.currentModel(), nullptr);

        auto& params = host.processor.params;
        params.drumkit->setValueNotifyingHost (params.drumkit->convertTo0to1 ((float) c.kit));
        params.continuity->setValueNotifyingHost (0.5f);
        params.lock->setValueNotifyingHost (1.0f);
        params.repeat->setValueNotifyingHost (1.0f);
        params.barboundary->setValueNotifyingHost (0.0f);
        params.fourfloor->setValueNotifyingHost (1.0f);
        params.maxpoly->setValueNotifyingHost (params.maxpoly->convertTo0to1 ((float) c.maxPoly));
        params.chordhold->setValueNotifyingHost (c.chordHold ? 1.0f : 0.0f);
        params.keepbars->setValueNotifyingHost (c.keepBars ? 1.0f : 0.0f);
        params.scalemode->setValueNotifyingHost (params.scalemode->convertTo0to1 (c.autoScale ? 2.0f : 0.0f));

        AudioThread thread (host);
        host.playHead.playing = true;

        // A melody input walks up D Dorian and every 1500 blocks (about four bars) moves to
        // the Dorian a tone higher and back: the detector transposes the scale each time.
        const int dorian[] = { 62, 64, 65, 67, 69, 71, 72 };
        const auto inputNote = [&] (int i) { return c.autoScale ? dorian[(i / 3) % 7] + ((i / 1500) % 2) * 2 : 36; };

        const int sizes[] = { 512, 64, 511, 1, 300 };
        for (int i = 0; i < 400; ++i)
        {
            thread.note = inputNote (i);
            thread.block (sizes[i % 5], i % 3 == 0);   // warm-up
        }

        int draws = 0, replaying = 0, scaleChanges = 0;
        int lastRoot = host.processor.scaleRoot.load();
        thread.noteOns = 0;
        AllocationCounter counter;
        for (int i = 0; i < 10000; ++i)
        {
            thread.note = inputNote (i);
            thread.block (sizes[i % 5], i % 3 == 0);
            draws += probe.drawnValue().has_value() ? 1 : 0;
            replaying += probe.barMemory().getChosenSlot() >= 0 ? 1 : 0;

            const int root = host.processor.scaleRoot.load();
            scaleChanges += root != lastRoot ? 1 : 0;
            lastRoot = root;
        }

        EXPECT_EQ (counter.count(), 0);
        EXPECT_GT (draws + replaying, 100) << "steps were generated or replayed";
        EXPECT_GT (thread.noteOns, 100) << "notes were played";

        if (c.keepBars)
        {
            EXPECT_GT (replaying, 100) << "remembered bars were replayed";
        }

        if (c.autoScale)
        {
            EXPECT_GE (scaleChanges, 2) << "the scale followed the input";
        }
    }
}

TEST (Realtime, AnLv2TransportRunningOnAllocatesNothing)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
    TestHost host;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    AudioThread thread (host);
    host.playHead.playing = true;
    thread.block (512, true);
    host.playHead.hasPosition = false;   // the host sends the position only when it changes

    const int sizes[] = { 512, 64, 511, 1, 300 };
    for (int i = 0; i < 200; ++i)
        thread.block (sizes[i % 5], i % 3 == 0);

    AllocationCounter counter;
    for (int i = 0; i < 5000; ++i)
        thread.block (sizes[i % 5], i % 3 == 0);

    EXPECT_EQ (counter.count(), 0);
    EXPECT_TRUE (host.processor.livePlaying.load()) << "the transport ran on";
}

TEST (Realtime, ALoopingTransportAllocatesNothing)
{
    using namespace pelk::modelfile;

    // A host that tells its loop points and one that only jumps back in time, with blocks from
    // one sample to more than a step; held chords sound across every jump.
    for (const bool musical : { true, false })
    {
        SCOPED_TRACE (musical ? "musical position and loop points" : "time only");

        TemporaryFolder folder;
        folder.write ("drums_melody.bin", writeVersion1 (drumInputTrie (63)));
        const pelk::ScopedPluginResourceDirectory resources (folder.get());

        TestHost host (48000.0, 8192);
        auto& params = host.processor.params;
        setPlain (params.maxpoly, 10.0f);
        params.chordhold->setValueNotifyingHost (1.0f);
        params.keepbars->setValueNotifyingHost (1.0f);

        host.playHead.musical = musical;
        host.playHead.loop = juce::AudioPlayHead::LoopPoints { 4.0, 12.0 };
        host.playHead.jumpTo (4.0);
        host.playHead.playing = true;

        AudioThread thread (host);
        const int sizes[] = { 512, 8192, 64, 4096, 1, 300 };
        int passes = 0;

        const auto run = [&] (int blocks)
        {
            for (int i = 0; i < blocks; ++i)
            {
                const auto before = *host.playHead.timeInSamples;
                thread.block (std::min (sizes[i % 6], *host.playHead.samplesToLoopEnd()), i % 3 == 0);
                passes += *host.playHead.timeInSamples < before ? 1 : 0;
            }
        };

        run (400);   // warm-up: a pass or more

        thread.noteOns = 0;
        passes = 0;
        AllocationCounter counter;
        run (2000);

        EXPECT_EQ (counter.count(), 0);
        EXPECT_GE (passes, 3);
        EXPECT_GT (thread.noteOns, 100);
    }
}
