// Feeds arbitrary text to the page bridge's reading of a page message and hands what it takes
// to a relay and attachment for every parameter of the real processor, as the editor binds
// them, then checks that every parameter still holds a value in its range.

#include "ModelWriter.h"
#include "PageBridge.h"
#include "PluginProcessor.h"
#include "PluginResources.h"
#include "TemporaryFolder.h"
#include "WebParameterAttachments.h"

#include <cmath>
#include <cstdlib>
#include <iostream>

namespace
{
    // Everything runs on this thread, which is the message thread.
    struct Harness
    {
        // Sorts the parameters by type: bools get a toggle, choices a combo box and all others a
        // slider. Each relay adds its listeners to options, which is where an input later looks
        // them up.
        Harness()
        {
            pelk::modelfile::Node root;
            root.at ({ 1 }).entries = { { 1.0f, 1 } };

            // Both files are written before the processor is made, so they are in the resource
            // folder for its whole life.
            for (const auto* name : { "drums_bass.bin", "bass_drums.bin" })
                folder.write (name, pelk::modelfile::writeVersion1 (root));

            processor = std::make_unique<HalcyraAudioProcessor>();

            for (auto* parameter : processor->getParameters())
            {
                auto& ranged = *dynamic_cast<juce::RangedAudioParameter*> (parameter);
                const auto id = ranged.getParameterID();

                if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
                {
                    // The relay is stored first, and both options and the attachment then refer to
                    // the stored object. Holding it by pointer keeps its address when the vector
                    // grows.
                    options = options.withOptionsFrom (*toggles.emplace_back (std::make_unique<pelk::WebToggleButtonRelay> (id)));
                    toggleAttachments.push_back (std::make_unique<pelk::WebToggleButtonParameterAttachment> (ranged, *toggles.back()));
                }
                else if (dynamic_cast<juce::AudioParameterChoice*> (parameter) != nullptr)
                {
                    options = options.withOptionsFrom (*comboBoxes.emplace_back (std::make_unique<pelk::WebComboBoxRelay> (id)));
                    comboBoxAttachments.push_back (std::make_unique<pelk::WebComboBoxParameterAttachment> (ranged, *comboBoxes.back()));
                }
                else
                {
                    options = options.withOptionsFrom (*sliders.emplace_back (std::make_unique<pelk::WebSliderRelay> (id)));
                    sliderAttachments.push_back (std::make_unique<pelk::WebSliderParameterAttachment> (ranged, *sliders.back()));
                }
            }
        }

        // The attachments were made from parameters and relays, so they go while both still exist.
        ~Harness()
        {
            sliderAttachments.clear();
            toggleAttachments.clear();
            comboBoxAttachments.clear();
        }

        // Members are built in this order and destroyed in reverse. JUCE must start first and stop
        // last, and the folder must exist before resources takes its path and the processor is
        // made.
        juce::ScopedJuceInitialiser_GUI juce;
        pelk::test::TemporaryFolder folder;
        pelk::ScopedPluginResourceDirectory resources { folder.get() };
        std::unique_ptr<HalcyraAudioProcessor> processor;
        pelk::WebViewOptions options;
        std::vector<std::unique_ptr<pelk::WebSliderRelay>> sliders;
        std::vector<std::unique_ptr<pelk::WebToggleButtonRelay>> toggles;
        std::vector<std::unique_ptr<pelk::WebComboBoxRelay>> comboBoxes;
        std::vector<std::unique_ptr<pelk::WebSliderParameterAttachment>> sliderAttachments;
        std::vector<std::unique_ptr<pelk::WebToggleButtonParameterAttachment>> toggleAttachments;
        std::vector<std::unique_ptr<pelk::WebComboBoxParameterAttachment>> comboBoxAttachments;
    };

    Harness* harness = nullptr;
}

// Runs once before the first input. One harness serves all inputs, so parameter values carry over,
// and a failure may depend on earlier inputs.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    harness = new Harness();
    // Runs on a normal exit, so that the processor and JUCE are taken down in order; an abort
    // skips it.
    std::atexit ([] { delete harness; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Read as the bridge reads a page message; a message with a NUL goes to no listener.
    auto hadNul = false;
    const auto message = pelk::json::parse ({ reinterpret_cast<const char*> (data), size }, pelk::PageBridge::messageLimits, &hadNul);

    if (! message || hadNul)
        return 0;

    // A message without an eventId gives an empty string here, and one without a payload hands its
    // listener a void value.
    const auto eventId = message->getProperty ("eventId", {}).toString();

    // The loop goes on after a match, so every listener registered under the ID is called.
    for (const auto& [id, listener] : harness->options.getEventListeners())
        if (id.toString() == eventId)
            listener (message->getProperty ("payload", {}));

    // Comes before the check, so that changes made by this delivery are checked with the same
    // input.
    harness->processor->deliverPosted();

    for (auto* parameter : harness->processor->getParameters())
    {
        const auto value = parameter->getValue();

        // getValue gives the normalised value, so the range is 0 to 1 whatever the parameter's own
        // units. NaN passes both comparisons, which is why isfinite is needed.
        if (! std::isfinite (value) || value < 0.0f || value > 1.0f)
        {
            std::cerr << parameter->getName (100) << " holds " << value << "\n";
            // Aborting makes the fuzzer report a crash and keep the input.
            std::abort();
        }
    }

    return 0;
}
