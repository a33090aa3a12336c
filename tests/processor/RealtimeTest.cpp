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
        explicit AudioThread (TestHost& h) : host (h), audio (2, 512)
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
                const juce::uint8 on[] = { 0x90, 36, 100 };
                const juce::uint8 off[] = { 0x80, 36, 0 };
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
                *host.playHead.timeInSamples += size;
        }

        TestHost& host;
        juce::AudioBuffer<float> audio;
        juce::MidiBuffer input, midi;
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
    // ten-voice chords held to the bar's end.
    const struct { const char* file; int kit; int maxPoly; bool chordHold; } cases[] = {
        { "drums_drums.bin", 0, 1, false },
        { "drums_drums.bin", 2, 1, false },
        { "drums_melody.bin", 0, 1, false },
        { "drums_melody.bin", 0, 10, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.file << " kit " << c.kit << " voices " << c.maxPoly);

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

        AudioThread thread (host);
        host.playHead.playing = true;

        const int sizes[] = { 512, 64, 511, 1, 300 };
        for (int i = 0; i < 400; ++i)
            thread.block (sizes[i % 5], i % 3 == 0);   // warm-up

        int draws = 0;
        thread.noteOns = 0;
        AllocationCounter counter;
        for (int i = 0; i < 10000; ++i)
        {
            thread.block (sizes[i % 5], i % 3 == 0);
            draws += probe.drawnValue().has_value() ? 1 : 0;
        }

        EXPECT_EQ (counter.count(), 0);
        EXPECT_GT (draws, 100) << "steps were generated";
        EXPECT_GT (thread.noteOns, 100) << "notes were played";
    }
}
