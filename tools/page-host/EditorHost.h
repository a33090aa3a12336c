#pragma once

#include "PluginEditor.h"
#include "PluginResources.h"

#include "TemporaryFolder.h"
#include "TestHost.h"

#include <atomic>
#include <memory>
#include <thread>

namespace pelk::tools
{

/** The real editor, shown on the desktop, on the real processor with the small models
    named (each file holds the same drum-input model; its name says the voices), and an
    audio thread that plays blocks in real time while the transport runs, with a drum
    pattern as its input. The editor's web view finds its helper's end of the channel on
    standard input and output. Message thread, apart from the audio thread it runs. */
class EditorHost
{
public:
    explicit EditorHost (const juce::StringArray& modelFileNames);
    ~EditorHost();

    /** Runs one command line and returns its one-line answer:
          play | stop          the transport, running in real time
          set ID VALUE         host automation, VALUE in the parameter's own range
          get ID               "ID VALUE"
          size                 the editor's "WIDTHxHEIGHT" */
    juce::String command (const juce::String& line);

private:
    void runAudio();

    test::TemporaryFolder modelFolder;
    const ScopedPluginResourceDirectory resources;
    test::TestHost host;
    std::unique_ptr<HalcyraAudioProcessorEditor> editor;

    std::atomic<bool> playing { false };
    std::atomic<bool> running { true };
    std::thread audio;
};

} // namespace pelk::tools
