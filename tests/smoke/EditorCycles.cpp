// A small VST3 host for the smoke tests: loads the built bundle, plays its transport on an
// audio thread and opens and closes its editor again and again, sometimes at once, sometimes
// after its page has had time to load.
//   pelk_editor_cycles BUNDLE CYCLES
// Prints "PASS: ..." when every cycle went through and no helper or WebKit process is left.
#include <juce_audio_processors/juce_audio_processors.h>

#include <dirent.h>
#include <filesystem>
#include <iostream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>

namespace
{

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

/** Our child processes (the helper) and orphans handed to us (its WebKit processes). */
std::vector<pid_t> children()
{
    std::vector<pid_t> found;
    const auto self = getpid();

    if (auto* dir = opendir ("/proc"))
    {
        while (auto* entry = readdir (dir))
        {
            const auto pid = std::atoi (entry->d_name);
            const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
            const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", "");

            if (pid > 0 && fields[1].getIntValue() == self)
                found.push_back (pid);
        }

        closedir (dir);
    }

    return found;
}

void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

int fail (const juce::String& text)
{
    std::cout << "FAIL: " << text << std::endl;
    return 1;
}

} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: pelk_editor_cycles BUNDLE CYCLES\n";
        return 2;
    }

    // WebKit's processes, orphaned when a helper ends, come back to this process to be counted.
    prctl (PR_SET_CHILD_SUBREAPER, 1);

    const juce::ScopedJuceInitialiser_GUI juce;
    ignoreXErrors();

    const auto identifier = juce::String (std::filesystem::weakly_canonical (argv[1]).string());
    const auto cycles = juce::String (argv[2]).getIntValue();

    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());

    juce::OwnedArray<juce::PluginDescription> types;
    formats.getFormat (0)->findAllTypesForFile (types, identifier);

    if (types.isEmpty())
        return fail ("no plug-in " + identifier);

    juce::String error;
    auto plugin = formats.createPluginInstance (*types[0], 48000.0, 512, error);

    if (plugin == nullptr)
        return fail ("could not load: " + error);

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

    juce::Random random (7);
    auto longest = 0.0;

    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());

        if (editor == nullptr)
            return fail ("no editor in cycle " + juce::String (cycle));

        window.addAndMakeVisible (*editor);

        // Closed at once, while the page loads, or once it has loaded.
        pump (cycle % 10 == 9 ? 1500 : random.nextInt (300));

        window.removeChildComponent (editor.get());
        editor.reset();
        longest = std::max (longest, juce::Time::getMillisecondCounterHiRes() - start);
        pump (5);
    }

    playing = false;
    audio.join();
    window.removeFromDesktop();
    plugin->releaseResources();
    plugin.reset();

    // Reap what ended; anything still running after a while is left over.
    for (const auto until = juce::Time::getMillisecondCounter() + 10000; juce::Time::getMillisecondCounter() < until;)
    {
        while (waitpid (-1, nullptr, WNOHANG) > 0) {}

        if (children().empty())
            break;

        pump (50);
    }

    if (const auto left = children(); ! left.empty())
        return fail (juce::String ((int) left.size()) + " processes left, the first " + juce::String (left[0]));

    std::cout << "PASS: VST3 editor opened and closed " << cycles << " times while playing (longest cycle "
              << juce::String (longest, 0) << " ms); no process left" << std::endl;
    return 0;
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
