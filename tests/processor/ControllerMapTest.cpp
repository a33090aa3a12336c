/*
 * Sends MIDI controllers through a TestHost and checks their effect on parameters, the groove and
 * the chosen model. A parameter takes its value within the same block. A new groove is merely
 * requested there, and the following block takes the request. Loading a model and telling the host
 * wait for the message thread, whose turn comes with deliverAsyncUpdates. The tests for that split
 * run the block on a second thread and join it before they look.
 */
#include "ModelFolder.h"
#include "ProcessorProbe.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace pelk::test;

TEST (ControllerMap, ControllersSetTheirParameters)
{
    struct Case
    {
        const char* name;
        int controller, value;
        // A function rather than a pointer to the parameter, because each case builds its own
        // host, and the parameter exists only once that host does.
        juce::RangedAudioParameter* (*parameter) (const pelk::ParameterCache&);
        float plain;
    };

    // The controller's range is spread over the parameter's: 0 and 127 give 1 and 10 for maxpoly.
    // 127 / 2 is integer division and gives 63, hence 63 / 127 for density. The on-off parameter
    // switches at 64.
    const Case cases[] = {
        { "maxpoly bottom", 28, 0, [] (const pelk::ParameterCache& p) -> juce::RangedAudioParameter* { return p.maxpoly; }, 1.0f },
        { "maxpoly top", 28, 127, [] (const pelk::ParameterCache& p) -> juce::RangedAudioParameter* { return p.maxpoly; }, 10.0f },
        { "barboundary below 64", 90, 63, [] (const pelk::ParameterCache& p) -> juce::RangedAudioParameter* { return p.barboundary; }, 0.0f },
        { "barboundary from 64", 90, 64, [] (const pelk::ParameterCache& p) -> juce::RangedAudioParameter* { return p.barboundary; }, 1.0f },
        { "density halfway", 31, 127 / 2, [] (const pelk::ParameterCache& p) -> juce::RangedAudioParameter* { return p.density; }, 63.0f / 127.0f },
        { "scale top is Custom", 111, 127, [] (const pelk::ParameterCache& p) -> juce::RangedAudioParameter* { return p.scale; }, 38.0f },
        { "maxnote", 105, 127, [] (const pelk::ParameterCache& p) -> juce::RangedAudioParameter* { return p.maxnote; }, 127.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestHost host;
        auto* parameter = c.parameter (host.processor.params);
        parameter->setValueNotifyingHost (c.plain > 0.5f ? 0.0f : 1.0f);   // start away from the expected value

        host.runBlock (64, { controller (10, c.controller, c.value, 3) });
        // The parameter holds a value from 0 to 1; the table states the plain one, so it is
        // converted before comparing.
        EXPECT_NEAR (parameter->convertFrom0to1 (parameter->getValue()), c.plain, 1.0e-5f);
    }
}

TEST (ControllerMap, UnmappedControllersAndChannelsChangeNothing)
{
    TestHost host;
    // The values include 0 and 127, so a controller that did reach a parameter would be likely to
    // move it and show up in parameterChanges.
    host.runBlock (64, { controller (0, 1, 127), controller (1, 17, 127), controller (2, 74, 0), controller (3, 127, 99) });
    EXPECT_TRUE (host.parameterChanges.empty());
}

// Bad bytes must be dropped, not masked: with 0x7F applied, 0x94 would become controller 20, and
// 0xFF would become 127 and press controller 89.
TEST (ControllerMap, MalformedControllerMessagesAreIgnored)
{
    TestHost host;
    const auto grooveSeed = host.processor.grooveSeed.load();

    // Short messages and data bytes of 0x80 or above, aimed at mapped controllers.
    host.runBlock (64, { { 0, { 0xB0, 20 } }, { 1, { 0xB0, 20, 0x90 } }, { 2, { 0xB0, 0x94, 10 } },
                         { 3, { 0xB0, 89, 0xFF } }, { 4, { 0xB0 } } });
    // A groove request is taken one block later, so without this block a wrongly accepted
    // controller 89 would not show in the seed.
    host.runBlock (64);

    EXPECT_TRUE (host.parameterChanges.empty());
    EXPECT_EQ (host.processor.grooveSeed.load(), grooveSeed);
}

// The edge is a move from below 64 to 64 or above. In the first case 127 counts, the second 127
// does not, 0 arms the controller again and 100 counts, which makes 2. In the second case the
// value is still high when channel 5 sends it.
TEST (ControllerMap, NewGrooveOnARisingEdgeOfEightyNine)
{
    struct Case
    {
        const char* name;
        std::vector<TimedMidi> messages;
        int grooves;
    };

    const Case cases[] = {
        { "127, 127, 0, 100", { controller (0, 89, 127), controller (1, 89, 127), controller (2, 89, 0), controller (3, 89, 100) }, 2 },
        { "the edge belongs to the controller, not the channel", { controller (0, 89, 100, 1), controller (1, 89, 100, 5) }, 1 },
        { "below 64", { controller (0, 89, 63) }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestHost host;
        int grooves = 0;
        for (const auto& message : c.messages)
        {
            // Each message gets blocks of its own, with the seed compared around them, so that two
            // edges cannot merge into one change.
            const auto seed = host.processor.grooveSeed.load();
            host.runBlock (64, { message });
            host.runBlock (64);   // requests are taken at the start of a block
            grooves += host.processor.grooveSeed.load() != seed ? 1 : 0;
        }

        EXPECT_EQ (grooves, c.grooves);
    }
}

TEST (ControllerMap, NewGrooveWhilePlayingWaitsForTheBar)
{
    TestHost host;
    host.playHead.playing = true;
    host.runBlock (512);
    const auto seed = host.processor.grooveSeed.load();

    host.runBlock (512, { controller (0, 89, 127) });
    EXPECT_EQ (host.processor.grooveSeed.load(), seed);
    // The controller came in the block before. This block takes the request and, as no bar starts
    // in it, leaves it pending.
    host.runBlock (512);
    EXPECT_TRUE (HalcyraProcessorProbe (host.processor).newGroovePending());
}

TEST (ControllerMap, TwentyThreeChoosesAModelAndItsPreset)
{
    struct Case
    {
        int value;
        const char* file;
        int minNote;   // the chosen model's preset
    };

    const Case cases[] = { { 127, "drums_melody.bin", 60 }, { 0, "drums_bass.bin", 28 } };

    // Made before the hosts, so that their processors find the models. drums_fx.bin lies between
    // the other two, so both ends of the controller mean a change from it.
    const pelk::test::ModelFolder models { "drums_bass.bin", "drums_fx.bin", "drums_melody.bin" };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        TestHost host;
        auto& p = host.processor;
        p.params.model->setValueNotifyingHost (0.5f);   // start at the middle model
        // Neither preset has 0 as its lowest note, so a match below must come from the preset.
        p.params.minnote->setValueNotifyingHost (0.0f);

        // The controller pass runs on the audio thread; the model loads on the message thread.
        std::thread ([&] { host.runBlock (64, { controller (0, 23, c.value) }); }).join();
        // The choice is made but the old model still plays: no file is loaded on the audio thread.
        EXPECT_EQ (HalcyraProcessorProbe (p).currentModel()->info.sourceFile.getFileName(), "drums_fx.bin");

        host.deliverAsyncUpdates();
        EXPECT_EQ (HalcyraProcessorProbe (p).currentModel()->info.sourceFile.getFileName(), c.file);
        EXPECT_EQ (p.params.minnote->getIndex(), c.minNote);
    }
}

TEST (ControllerMap, TheHostLearnsOfAControllersChangeFromTheMessageThreadAsAGesture)
{
    // What a plug-in wrapper hears, and on which thread.
    struct Wrapper : juce::AudioProcessorListener
    {
        // The thread id is taken inside the callback, since the thread that makes the call is what
        // the test is about.
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            events.push_back ({ "value", index, value, juce::Thread::getCurrentThreadId() });
        }

        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
        {
            // A gesture carries no value; 0 just fills the field.
            events.push_back ({ "begin", index, 0.0f, juce::Thread::getCurrentThreadId() });
        }

        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
        {
            events.push_back ({ "end", index, 0.0f, juce::Thread::getCurrentThreadId() });
        }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        struct Event
        {
            std::string kind;
            int index;
            float value;
            juce::Thread::ThreadID thread;
        };

        std::vector<Event> events;
    };

    TestHost host;
    juce::RangedAudioParameter& density = *host.processor.params.density;
    // Set before the wrapper listens, so this change is not among its events, and away from the
    // values the controller will send.
    density.setValueNotifyingHost (0.0f);
    host.stopRecordingParameterChanges();

    Wrapper wrapper;
    host.processor.addListener (&wrapper);

    // Two values of one controller in a block on the audio thread: the engine has the last at once.
    std::thread ([&]
    {
        host.runBlock (64, { controller (0, 31, 127), controller (1, 31, 64) });
        // Read inside the thread, before any update is delivered: the second value, 64 / 127, must
        // be in place already.
        EXPECT_FLOAT_EQ (density.getValue(), 64.0f / 127.0f);
    }).join();

    EXPECT_TRUE (wrapper.events.empty()) << "nothing reaches the host from the audio thread";

    host.deliverAsyncUpdates();
    // The wrapper is destroyed before the host, so it must leave the listener list while both
    // exist.
    host.processor.removeListener (&wrapper);

    const auto index = density.getParameterIndex();
    // The block's two values reach the host as one gesture: begin, the last value, end. The 127 is
    // not reported.
    ASSERT_EQ (wrapper.events.size(), 3u);
    EXPECT_EQ (wrapper.events[0].kind, "begin");
    EXPECT_EQ (wrapper.events[1].kind, "value");
    EXPECT_FLOAT_EQ (wrapper.events[1].value, 64.0f / 127.0f);
    EXPECT_EQ (wrapper.events[2].kind, "end");

    for (const auto& event : wrapper.events)
    {
        EXPECT_EQ (event.index, index);
        // This runs on the thread that called deliverAsyncUpdates, so its id is the one to expect.
        EXPECT_EQ (event.thread, juce::Thread::getCurrentThreadId()) << "on the message thread";
    }
}
