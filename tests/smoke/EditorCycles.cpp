// A small VST3 host for the smoke tests: loads the built bundle, plays its transport on an
// audio thread and opens and closes its editor again and again, sometimes at once, sometimes
// after its page has had time to load.
//   pelk_editor_cycles BUNDLE CYCLES
// Prints "PASS: ..." when every cycle went through and no helper or WebKit process is left.
#include "CycleChecks.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <filesystem>
#include <iostream>
#include <thread>

namespace
{
using namespace pelk::smoke;

void ignoreXErrors();

/** The host's transport: playing at 120 bpm from sample 0, advanced by the audio thread. */
struct Transport : juce::AudioPlayHead
{
    std::atomic<juce::int64> time { 0 };

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (120.0);
        info.setTimeInSamples (time.load());
        info.setTimeInSeconds ((double) time.load() / 48000.0);
        return info;
    }
};

void pump (std::chrono::milliseconds time)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil ((int) time.count());
}

} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: pelk_editor_cycles BUNDLE CYCLES\n";
        return 2;
    }

    adoptOrphans();

    const juce::ScopedJuceInitialiser_GUI juce;
    ignoreXErrors();

    const auto identifier = juce::String (std::filesystem::weakly_canonical (argv[1]).string());
    const auto cycles = juce::String (argv[2]).getIntValue();

    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());

    juce::OwnedArray<juce::PluginDescription> types;
    formats.getFormat (0)->findAllTypesForFile (types, identifier);

    if (types.isEmpty())
        return fail ("no plug-in " + identifier.toStdString());

    juce::String error;
    auto plugin = formats.createPluginInstance (*types[0], 48000.0, 512, error);

    if (plugin == nullptr)
        return fail ("could not load: " + error.toStdString());

    Transport transport;
    plugin->setPlayHead (&transport);
    plugin->prepareToPlay (48000.0, 512);

    std::atomic<bool> playing { true };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (std::max (2, plugin->getTotalNumOutputChannels()), 512);
        juce::MidiBuffer midi;

        while (playing)
        {
            midi.clear();
            midi.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 90), 0);
            midi.addEvent (juce::MidiMessage::noteOff (1, 48), 400);
            plugin->processBlock (buffer, midi);
            transport.time += 512;
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    });

    juce::Component window;
    window.setBounds (50, 50, 900, 600);
    window.addToDesktop (0);
    window.setVisible (true);

    std::mt19937 random (7);
    auto longest = std::chrono::milliseconds (0);

    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());

        if (editor == nullptr)
            return fail ("no editor in cycle " + std::to_string (cycle));

        window.addAndMakeVisible (*editor);

        pump (openTime (cycle, random));

        window.removeChildComponent (editor.get());
        editor.reset();
        longest = std::max (longest, elapsedSince (start));
        pump (std::chrono::milliseconds (5));
    }

    playing = false;
    audio.join();
    window.removeFromDesktop();
    plugin->releaseResources();
    plugin.reset();

    return verdict ("VST3", cycles, longest, [] { pump (std::chrono::milliseconds (50)); });
}

// Last, as Xlib's macros clash with the names above.
#include <X11/Xlib.h>

namespace
{

// Hosts install an X error handler of their own; this one is such a host.
void ignoreXErrors()
{
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
}

} // namespace
