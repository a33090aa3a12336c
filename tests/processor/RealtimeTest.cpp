// The audio thread's steady state must not allocate, must take no lock (not even a try-lock,
// and no std::mutex hidden in a framework call), and must not post to the message queue, which
// allocates whenever the message thread has emptied it: neither for the processor's own work
// nor for an open editor's controls and live view.
//
// The one lock left on the audio thread is the framework's own, on the host's automation path:
// JUCE's setValueNotifyingHost takes the parameter's listener lock and, when the value changed,
// the parameter tree adapter's listener-list lock. The tests make that call the way a wrapper
// does and count it apart.

#include "AllocationCounter.h"
#include "LockCounter.h"
#include "MessageLoop.h"
#include "PluginResources.h"
#include "ProcessorProbe.h"
#include "StepModels.h"
#include "TemporaryFolder.h"
#include "TestHost.h"
#include "WebParameterAttachments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <future>
#include <thread>
#include <type_traits>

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

        struct Event
        {
            int offset;
            juce::uint8 bytes[3];
        };

        void block (int size, bool withInput)
        {
            if (withInput)
                block (size, { { 0, { 0x90, (juce::uint8) note, 100 } }, { size / 2, { 0xB0, 20, 64 } }, { size - 1, { 0x80, (juce::uint8) note, 0 } } });
            else
                block (size, {});
        }

        void block (int size, std::initializer_list<Event> events)
        {
            midi.clear();
            for (const auto& event : events)
                midi.addEvent (event.bytes, 3, event.offset);

            audio.setSize (2, size, false, false, true);
            host.processor.processBlock (audio, midi);

            for (const auto metadata : midi)
                noteOns += (metadata.data[0] & 0xF0) == 0x90 ? 1 : 0;

            if (host.playHead.playing)
                host.playHead.advance (size);
        }

        // Host automation, as a plug-in wrapper applies it on the audio thread before the block;
        // the locks it takes there are counted apart.
        void automate (juce::AudioProcessorParameter& parameter, float normalisedValue)
        {
            const long before = locks != nullptr ? locks->count() : 0;
            parameter.setValueNotifyingHost (normalisedValue);

            if (locks != nullptr)
            {
                automationLocks += locks->count() - before;
                ++automatedValues;
            }
        }

        void automatePlain (juce::RangedAudioParameter& parameter, float plainValue)
        {
            automate (parameter, parameter.convertTo0to1 (plainValue));
        }

        // The framework's own locks on that path, at most two for each value: the parameter's
        // listener lock and the parameter tree adapter's listener-list lock.
        long automationLocksBeyondTheFrameworks() const { return std::max (0L, automationLocks - 2L * automatedValues); }

        TestHost& host;
        juce::AudioBuffer<float> audio;
        juce::MidiBuffer input, midi;
        int note = 36;
        int noteOns = 0;

        const LockCounter* locks = nullptr;
        long automationLocks = 0;
        long automatedValues = 0;
    };

    // Counts the parameter changes made on the message thread, as the host would see them.
    // Built on the message thread; it knows that thread without asking the message manager,
    // which would take a mutex on the audio thread when automation calls it there.
    struct MessageThreadChanges : private juce::AudioProcessorParameter::Listener
    {
        explicit MessageThreadChanges (juce::AudioProcessor& p) : processor (p), messageThread (juce::Thread::getCurrentThreadId())
        {
            for (auto* parameter : processor.getParameters())
                parameter->addListener (this);
        }

        ~MessageThreadChanges() override
        {
            for (auto* parameter : processor.getParameters())
                parameter->removeListener (this);
        }

        int of (const juce::AudioProcessorParameter* parameter) const { return counts[(size_t) parameter->getParameterIndex()].load(); }

    private:
        void parameterValueChanged (int index, float) override
        {
            if (juce::Thread::getCurrentThreadId() == messageThread)
                ++counts[(size_t) index];
        }

        void parameterGestureChanged (int, bool) override {}

        juce::AudioProcessor& processor;
        const juce::Thread::ThreadID messageThread;
        std::array<std::atomic<int>, 64> counts {};
    };

    // An open editor's live view: both captures read on the message thread, far more often
    // than the editor's timer reads them.
    struct LiveView : private juce::Timer
    {
        explicit LiveView (HalcyraAudioProcessor& p) : processor (p) { startTimer (2); }
        ~LiveView() override { stopTimer(); }

        std::atomic<int> reads { 0 };

    private:
        void timerCallback() override
        {
            for (const auto* capture : { &processor.outputCapture, &processor.inputCapture })
                capture->getNotes (-1.0e9, 1.0e9);

            ++reads;
        }

        HalcyraAudioProcessor& processor;
    };

    // An open editor's controls, each following its parameter, with no page to show them.
    struct EditorControls
    {
        explicit EditorControls (juce::AudioProcessor& processor)
        {
            for (auto* p : processor.getParameters())
            {
                auto& parameter = dynamic_cast<juce::RangedAudioParameter&> (*p);

                if (dynamic_cast<juce::AudioParameterBool*> (p) != nullptr)
                    toggles.emplace_back (parameter);
                else if (dynamic_cast<juce::AudioParameterChoice*> (p) != nullptr)
                    comboBoxes.emplace_back (parameter);
                else
                    sliders.emplace_back (parameter);
            }
        }

        bool showTheirParameters() const
        {
            const auto shows = [] (const auto& control, float shown)
            {
                return std::abs (shown - control.pageValue (control.parameter.getValue())) < 1.0e-5f;
            };

            return std::all_of (sliders.begin(), sliders.end(), [&] (const auto& c) { return shows (c, c.relay.getValue()); })
                && std::all_of (toggles.begin(), toggles.end(), [&] (const auto& c) { return shows (c, c.relay.getToggleState() ? 1.0f : 0.0f); })
                && std::all_of (comboBoxes.begin(), comboBoxes.end(), [&] (const auto& c) { return shows (c, c.relay.getValue()); });
        }

        template <typename Relay, typename Attachment>
        struct Control
        {
            explicit Control (juce::RangedAudioParameter& p) : parameter (p), relay (p.getParameterID()), attachment (p, relay) {}

            // The value the page is given for a normalised one: sliders show plain values,
            // toggles on or off, choice lists the normalised choice.
            float pageValue (float normalised) const
            {
                if constexpr (std::is_same_v<Relay, pelk::WebSliderRelay>)
                    return parameter.convertFrom0to1 (normalised);
                else if constexpr (std::is_same_v<Relay, pelk::WebToggleButtonRelay>)
                    return normalised >= 0.5f ? 1.0f : 0.0f;
                else
                    return normalised;
            }

            juce::RangedAudioParameter& parameter;
            Relay relay;
            Attachment attachment;
        };

        std::deque<Control<pelk::WebSliderRelay, pelk::WebSliderParameterAttachment>> sliders;
        std::deque<Control<pelk::WebToggleButtonRelay, pelk::WebToggleButtonParameterAttachment>> toggles;
        std::deque<Control<pelk::WebComboBoxRelay, pelk::WebComboBoxParameterAttachment>> comboBoxes;
    };

    struct RealtimeModels
    {
        RealtimeModels()
        {
            using namespace pelk::modelfile;

            for (const auto* name : { "drums_drums.bin", "drums_melody.bin", "melody_bass.bin" })
                folder.write (name, writeVersion1 (drumInputTrie (63)));

            folder.write ("kit_general.bin", writeDrumKit (drumKitTrie(), true));
        }

        TemporaryFolder folder;
        const pelk::ScopedPluginResourceDirectory resources { folder.get() };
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
    const LockCounter locks;
    for (int i = 0; i < 5000; ++i)
        thread.block (sizes[i % 5], i % 3 == 0);

    EXPECT_EQ (counter.count(), 0) << "while playing";
    EXPECT_EQ (locks.count(), 0) << "while playing";

    host.playHead.playing = false;
    thread.block (512, true);   // the stop
    thread.block (512, true);
    host.playHead.playing = true;
    thread.block (512, true);   // and a new start

    EXPECT_EQ (counter.count(), 0);
    EXPECT_EQ (locks.count(), 0);
}

TEST (Realtime, ModelSwapsNeverHoldTheAudioThread)
{
    const RealtimeModels models;
    TestHost host;
    AudioThread thread (host);
    host.playHead.playing = true;

    // The message thread swaps the model again and again while the blocks run, which go on
    // until it is done; each swap waits for the block under way, never the other way round.
    constexpr int swapCount = 50;
    std::atomic<int> swaps { 0 };
    long allocations = -1, locks = -1;
    juce::int64 played = 0;

    auto blocks = std::async (std::launch::async, [&]
    {
        int i = 0;
        for (; i < 200; ++i)
            thread.block (512, true);   // warm-up

        const AllocationCounter counter;
        const LockCounter locked;
        for (; i < 3200 || swaps.load() < swapCount; ++i)
            thread.block (512, i % 3 == 0);

        allocations = counter.count();
        locks = locked.count();
        played = (juce::int64) i * 512;
    });

    const int before = host.processor.modelGeneration.load();
    for (int i = 0; i < swapCount; ++i, ++swaps)
        host.processor.setModel (i % (int) host.processor.models.size());

    ASSERT_EQ (blocks.wait_for (std::chrono::seconds (60)), std::future_status::ready);
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (locks, 0);
    EXPECT_EQ (host.processor.modelGeneration.load(), before + swapCount);
    EXPECT_EQ (host.processor.liveStep.load(), (played - 1) / 6000) << "every block played";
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
        const LockCounter locks;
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
        EXPECT_EQ (locks.count(), 0);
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

TEST (Realtime, WhatTheAudioThreadPostsForTheMessageThreadAllocatesNothing)
{
    using Processor = HalcyraAudioProcessor;

    struct Case
    {
        const char* name;
        std::function<void (Processor&)> setUp;                // message thread, before play
        std::function<void (AudioThread&, int)> playBlock;     // audio thread, block by block
        // Whether the message thread took what was posted, given the model generation before play.
        std::function<bool (TestHost&, const MessageThreadChanges&, int)> delivered;
    };

    const auto model = [] (const Processor& p) { return p.modelGeneration.load(); };

    const Case cases[] = {
        { "transport start and stop, with the play state's listener",
          [] (Processor&) {},
          [] (AudioThread& t, int i)
          {
              t.host.playHead.playing = (i / 50) % 2 == 0;
              t.block (512, true);
          },
          [] (TestHost& host, const MessageThreadChanges&, int) { return host.changeMessages >= 2; } },

        { "host automation of every parameter",
          [] (Processor&) {},
          [] (AudioThread& t, int i)
          {
              const auto& all = t.host.processor.getParameters();
              auto* parameter = all[i % all.size()];
              t.automate (*parameter, (float) (((i / all.size()) * 37 + 11) % 100) / 99.0f);
              t.block (512, true);
          },
          [model] (TestHost& host, const MessageThreadChanges&, int generation) { return model (host.processor) > generation; } },

        { "\"model\", \"scale\" and \"scaleroot\" automated",
          [] (Processor&) {},
          [] (AudioThread& t, int i)
          {
              auto& p = t.host.processor.params;
              if (i % 40 == 0)
                  t.automate (*p.model, (float) ((i / 40) % 3) / 2.0f);
              if (i % 40 == 10)
                  t.automatePlain (*p.scale, (float) ((i / 40) % 38));
              if (i % 40 == 20)
                  t.automatePlain (*p.scaleroot, (float) ((i / 40) % 12));
              t.block (512, true);
          },
          [model] (TestHost& host, const MessageThreadChanges&, int generation)
          {
              return model (host.processor) > generation + 1 && host.processor.scaleRoot.load() == host.processor.params.scaleroot->getIndex();
          } },

        { "MIDI controllers mapped to parameters",
          [] (Processor&) {},
          [] (AudioThread& t, int i)
          {
              const juce::uint8 controllers[] = { 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 85, 86, 87, 88, 89,
                                                  90, 91, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111 };
              const auto number = controllers[(size_t) i % std::size (controllers)];
              const auto value = (juce::uint8) ((i * 41) % 128);
              t.block (512, { { 0, { 0x90, 36, 100 } }, { 100, { 0xB0, number, value } }, { 200, { 0xB5, 23, (juce::uint8) ((i / 30) % 2 * 127) } },
                              { 511, { 0x80, 36, 0 } } });
          },
          [model] (TestHost& host, const MessageThreadChanges&, int generation) { return model (host.processor) > generation + 1; } },

        { "scale learning, with \"scalemode\" back to Select each time",
          [] (Processor&) {},
          [] (AudioThread& t, int i)
          {
              if (i % 40 == 0)
                  t.automatePlain (*t.host.processor.params.scalemode, 3.0f);

              switch (i % 40)
              {
                  case 1:  t.block (512, { { 0, { 0x9F, 64, 100 } } }); break;
                  case 2:  t.block (512, { { 0, { 0x9F, 67, 100 } }, { 10, { 0x9F, 71, 100 } } }); break;
                  case 4:  t.block (512, { { 0, { 0x8F, 64, 0 } } }); break;
                  default: t.block (512, false); break;
              }
          },
          [] (TestHost& host, const MessageThreadChanges& changes, int)
          {
              return changes.of (host.processor.params.scalemode) >= 2 && changes.of (host.processor.params.scale) >= 1;
          } },

        { "Auto key detection moving the scale",
          [] (Processor& p)
          {
              // A model whose input is a melody.
              for (size_t i = 0; i < p.models.size(); ++i)
                  if (p.models[i].sourceFile.getFileName() == "melody_bass.bin")
                      setPlain (p.params.model, (float) i);

              setPlain (p.params.scalemode, 2.0f);
          },
          [] (AudioThread& t, int i)
          {
              // Up D Dorian, and every 300 blocks in the Dorian a tone higher.
              const int dorian[] = { 62, 64, 65, 67, 69, 71, 72 };
              t.note = dorian[(i / 3) % 7] + ((i / 300) % 2) * 2;
              t.block (512, i % 3 == 0);
          },
          [] (TestHost& host, const MessageThreadChanges& changes, int)
          {
              return changes.of (host.processor.params.scaleroot) >= 2;
          } },
    };

    const RealtimeModels models;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestHost host;
        c.setUp (host.processor);
        const MessageThreadChanges changes (host.processor);
        const EditorControls editor (host.processor);
        const LiveView liveView (host.processor);
        const int generation = host.processor.modelGeneration.load();

        AudioThread thread (host);
        host.playHead.playing = true;
        long allocations = -1, locks = -1;

        // The message thread takes what the blocks post as soon as the processor's timer fires.
        runWhileDispatching ([&]
        {
            int i = 0;
            for (; i < 400; ++i)
                c.playBlock (thread, i);   // warm-up

            const AllocationCounter counter;
            const LockCounter locked;
            thread.locks = &locked;

            // Until the live view has read the captures a few times too, or a bound no loaded
            // machine reaches.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (30);
            for (; i < 2400 || (liveView.reads.load() < 3 && std::chrono::steady_clock::now() < giveUp); ++i)
            {
                c.playBlock (thread, i);
                std::this_thread::sleep_for (std::chrono::microseconds (200));   // the message thread gets its turns
            }

            allocations = counter.count();
            locks = locked.count() - thread.automationLocks;
            thread.locks = nullptr;
        });

        host.deliverAsyncUpdates();
        EXPECT_EQ (allocations, 0);
        EXPECT_EQ (locks, 0) << "outside the host's automation";
        EXPECT_EQ (thread.automationLocksBeyondTheFrameworks(), 0) << "in " << thread.automatedValues << " automated values";
        EXPECT_GE (liveView.reads.load(), 3) << "the live view read the captures meanwhile";
        EXPECT_TRUE (c.delivered (host, changes, generation)) << "the message thread took what was posted";
        EXPECT_TRUE (dispatchUntil ([&] { return editor.showTheirParameters(); })) << "the editor's controls followed";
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
    const LockCounter locks;
    for (int i = 0; i < 5000; ++i)
        thread.block (sizes[i % 5], i % 3 == 0);

    EXPECT_EQ (counter.count(), 0);
    EXPECT_EQ (locks.count(), 0);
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
        const LockCounter locks;
        run (2000);

        EXPECT_EQ (counter.count(), 0);
        EXPECT_EQ (locks.count(), 0);
        EXPECT_GE (passes, 3);
        EXPECT_GT (thread.noteOns, 100);
    }
}

TEST (Realtime, CaptureReadersNeverHoldTheWriter)
{
    // Each note describes itself: its start is its number k, and its other fields follow from
    // how often its slot has been written (k / numSlots), so that a record read half before and
    // half after the writer changed it shows.
    const auto noteNumber = [] (juce::int64 k)
    {
        const int round = (int) (k / pelk::NoteCapture::numSlots);
        return pelk::CapturedNote { (double) k, -1.0, round % 128, (round * 7 + 1) % 128, 1 + round % 16, round % 11 };
    };

    const auto isWhole = [&] (const pelk::CapturedNote& read)
    {
        auto expected = noteNumber ((juce::int64) read.start);
        return read.note == expected.note && read.velocity == expected.velocity && read.channel == expected.channel
            && read.lane == expected.lane && (read.length == -1.0 || read.length == (double) ((juce::int64) read.start % 5 + 1));
    };

    pelk::NoteCapture capture;
    std::atomic<bool> stop { false };
    std::atomic<long> copies { 0 }, torn { 0 };

    // The live view and an export, copying the ring without pause.
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r)
    {
        readers.emplace_back ([&]
        {
            while (! stop.load())
            {
                for (const auto& note : capture.getNotes (-1.0e18, 1.0e18))
                    torn += isWhole (note) ? 0 : 1;

                capture.getEarliestStart();
                ++copies;
            }
        });
    }

    // The engine: notes added and ended, and now and then forgotten at a transport start.
    const AllocationCounter allocations;
    const LockCounter locks;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    juce::int64 k = 0;

    for (; k < 200000 || copies.load() < 20; ++k)
    {
        if (std::chrono::steady_clock::now() > giveUp)
            break;

        const auto id = capture.add (noteNumber (k));
        capture.setLength (id, (double) (k + k % 5 + 1));

        if (k % 50000 == 49999)
            capture.reset();
    }

    const long writerAllocations = allocations.count();
    const long writerLocks = locks.count();
    stop = true;
    for (auto& reader : readers)
        reader.join();

    EXPECT_GE (copies.load(), 20) << "readers copied the ring while " << k << " notes were written";
    EXPECT_EQ (torn.load(), 0);
    EXPECT_EQ (writerLocks, 0) << "the writer never waited for a reader";
    EXPECT_EQ (writerAllocations, 0);
}
