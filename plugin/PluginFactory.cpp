// The plug-in as hosts load it: the processor with its editor. Assembled here, beside the
// plug-in's target, so that the processor's library, tests and tools build without the editor.
#include "PluginFactory.h"

#include "PluginEditor.h"
#include "PluginProcessor.h"

namespace
{
    class HalcyraPlugin final : public HalcyraAudioProcessor
    {
    public:
        bool hasEditor() const override { return true; }
        juce::AudioProcessorEditor* createEditor() override { return new HalcyraAudioProcessorEditor (*this); }
    };
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new HalcyraPlugin();
}
