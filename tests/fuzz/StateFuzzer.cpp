// Feeds arbitrary bytes to the processor's state restore, both as they come and wrapped as
// a host would wrap text, then checks that whatever state results saves to bytes the restore
// takes, and that those restore and save again to the same bytes.

#include "ModelWriter.h"
#include "PluginProcessor.h"
#include "PluginResources.h"
#include "SavedState.h"
#include "TemporaryFolder.h"

#include <cstdlib>
#include <iostream>

namespace
{
    // Everything runs on this thread, which is the message thread: listeners call back at once.
    struct Harness
    {
        Harness()
        {
            pelk::modelfile::Node root;
            root.at ({ 1 }).entries = { { 1.0f, 1 } };

            for (const auto* name : { "drums_bass.bin", "drums_drums.bin", "bass_drums.bin" })
                folder.write (name, pelk::modelfile::writeVersion1 (root));
        }

        juce::ScopedJuceInitialiser_GUI juce;
        pelk::test::TemporaryFolder folder;
        pelk::ScopedPluginResourceDirectory resources { folder.get() };
        HalcyraAudioProcessor processor;
    };

    Harness* harness = nullptr;

    void restore (const void* data, size_t size)
    {
        harness->processor.setStateInformation (data, (int) size);
        harness->processor.deliverPosted();
    }

    juce::MemoryBlock save()
    {
        juce::MemoryBlock bytes;
        harness->processor.getStateInformation (bytes);
        return bytes;
    }

    juce::String textOf (const juce::MemoryBlock& bytes)
    {
        return bytes.getSize() > 9 ? juce::String::fromUTF8 ((const char*) bytes.getData() + 8, (int) bytes.getSize() - 9) : juce::String();
    }

    // A state is written canonically: restoring it and saving again gives the same bytes. A
    // refused restore changes nothing, so the saved state is first checked to be taken.
    void checkRoundTrip()
    {
        const auto first = save();

        if (pelk::state::decode (first.getData(), (int) first.getSize()) == nullptr)
        {
            std::cerr << "saved a state its restore refuses:\n" << textOf (first) << "\n";
            std::abort();
        }

        restore (first.getData(), first.getSize());
        const auto second = save();

        if (first == second)
            return;

        std::cerr << "saved back differently:\n" << textOf (first) << "\n" << textOf (second) << "\n";
        std::abort();
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    harness = new Harness();
    std::atexit ([] { delete harness; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // An exactly sized copy, so that a read past the end is caught.
    const juce::MemoryBlock bytes (data, size);
    restore (bytes.getData(), bytes.getSize());
    checkRoundTrip();

    // The same bytes as the text of a well-formed wrapper, so that text seeds reach the XML.
    juce::MemoryOutputStream wrapped;
    wrapped.write ("VC2!", 4);
    wrapped.writeInt ((int) size);
    wrapped.write (data, size);
    wrapped.writeByte (0);
    restore (wrapped.getData(), wrapped.getDataSize());
    checkRoundTrip();
    return 0;
}
