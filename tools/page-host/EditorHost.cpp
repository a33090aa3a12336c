#include "EditorHost.h"
#include "ParameterCommand.h"

#include "StepModels.h"

#include <unistd.h>

namespace pelk::tools
{
namespace
{
    void ignoreXErrors();

    constexpr int blockSize = 512;
    constexpr double sampleRate = 48000.0;
    constexpr juce::int64 samplesPerStep = 6000;   // at the fake transport's 120 bpm

    /** The editor about to be made talks to whatever is on standard input and output. */
    HalcyraAudioProcessorEditor* createEditorOnStandardStreams (HalcyraAudioProcessor& processor)
    {
        WebViewComponent::setHelperStarter ([] { return WebViewComponent::Helper { STDIN_FILENO, STDOUT_FILENO, 0 }; });
        auto* editor = new HalcyraAudioProcessorEditor (processor);
        WebViewComponent::setHelperStarter ({});
        return editor;
    }

    juce::File writeModels (const juce::File& folder, const juce::StringArray& fileNames)
    {
        const auto bytes = modelfile::writeVersion1 (test::drumInputTrie (8));

        for (const auto& name : fileNames)
            folder.getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize());

        return folder;
    }

    /** A kick or snare on every fourth step, on the drum input's channel. */
    void addDrumInput (juce::MidiBuffer& midi, juce::int64 blockStart)
    {
        for (auto step = blockStart / samplesPerStep; step * samplesPerStep < blockStart + blockSize; ++step)
        {
            if (step % 4 != 0)
                continue;

            const auto note = step % 8 == 4 ? 38 : 36;
            const auto on = step * samplesPerStep + 100 - blockStart;
            const auto off = step * samplesPerStep + 2000 - blockStart;

            if (on >= 0 && on < blockSize)
                midi.addEvent (juce::MidiMessage::noteOn (2, note, (juce::uint8) 77), (int) on);
            if (off >= 0 && off < blockSize)
                midi.addEvent (juce::MidiMessage::noteOff (2, note), (int) off);
        }
    }
} // namespace

EditorHost::EditorHost (const juce::StringArray& modelFileNames)
    : resources (writeModels (modelFolder.get(), modelFileNames)),
      host (sampleRate, blockSize),
      editor (createEditorOnStandardStreams (host.processor))
{
    // Events reach the page only while the editor is on screen.
    ignoreXErrors();
    editor->addToDesktop (0);
    editor->setVisible (true);
    audio = std::thread ([this] { runAudio(); });
}

EditorHost::~EditorHost()
{
    running = false;
    audio.join();
    editor->removeFromDesktop();
    editor.reset();
}

void EditorHost::runAudio()
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    const auto blockTime = std::chrono::microseconds ((juce::int64) (1.0e6 * blockSize / sampleRate));
    auto due = std::chrono::steady_clock::now();

    while (running)
    {
        host.playHead.playing = playing.load();
        midi.clear();

        if (host.playHead.playing)
            addDrumInput (midi, *host.playHead.timeInSamples);

        host.processor.processBlock (buffer, midi);

        if (host.playHead.playing)
            *host.playHead.timeInSamples += blockSize;

        due += blockTime;
        std::this_thread::sleep_until (due);
    }
}

juce::String EditorHost::command (const juce::String& line)
{
    const auto words = juce::StringArray::fromTokens (line, " ", "");
    const auto& verb = words[0];

    if (verb == "play" || verb == "stop")
    {
        playing = verb == "play";
        return "ok";
    }

    if (verb == "size")
        return juce::String (editor->getWidth()) + "x" + juce::String (editor->getHeight());

    return parameterCommand (host.processor.parameters.getParameter (words[1]), words);
}

} // namespace pelk::tools

// Last, as Xlib's macros clash with the names above.
#include <X11/Xlib.h>

namespace pelk::tools
{
namespace
{
    // Hosts install an X error handler of their own. Without one, JUCE's window set-up on a
    // bare X server (no window manager has made the _NET_WM_PID atom yet) hits Xlib's fatal default.
    void ignoreXErrors()
    {
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    }
} // namespace
} // namespace pelk::tools
