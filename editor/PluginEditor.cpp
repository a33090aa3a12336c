#include "PluginEditor.h"

#include "PageResources.h"

const std::vector<juce::String> HalcyraAudioProcessorEditor::sliderParameterIds {
    "velocitylo", "velocitymid", "velocityhi", "continuity", "minduration", "maxduration", "temperature",
    "topp", "variation", "lock", "repeat", "density", "minnote", "maxnote", "minvelbd", "minvelsd",
    "minvelch", "minveloh", "minvelpc1", "minvelpc2", "notebd", "notesd", "notech", "noteoh", "notelt",
    "notemt", "noteht", "noters", "notecp", "notecb", "notecy", "maxpoly", "inversion", "playeverybar",
    "shiftbar", "learnchannel"
};

const std::vector<juce::String> HalcyraAudioProcessorEditor::toggleParameterIds {
    "norest", "fourfloor", "acidstyle", "barboundary", "keepbars", "chordhold"
};

const std::vector<juce::String> HalcyraAudioProcessorEditor::comboBoxParameterIds {
    "model", "exportbars", "scalemode", "learnmode", "drumkit"
};

HalcyraAudioProcessorEditor::HalcyraAudioProcessorEditor (HalcyraAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      processorRef (p),
      webView (createWebViewOptions())
{
    attachParameters();

    addAndMakeVisible (webView);

    const auto [width, height] = getOpeningSize();
    setSize (width, height);

    webView.goToURL (webView.getResourceProviderRoot());

    processorRef.playStateBroadcaster.addChangeListener (this);
    startTimer (33);
}

HalcyraAudioProcessorEditor::~HalcyraAudioProcessorEditor()
{
    // Before any member goes, so that no event is built from a half-destroyed editor.
    processorRef.playStateBroadcaster.removeChangeListener (this);
    stopTimer();
}

void HalcyraAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void HalcyraAudioProcessorEditor::resized()
{
    webView.setBounds (getLocalBounds());
}

void HalcyraAudioProcessorEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
}

void HalcyraAudioProcessorEditor::timerCallback()
{
}

pelk::WebViewOptions HalcyraAudioProcessorEditor::createWebViewOptions()
{
    auto options = themeStore.withNativeFunctions (pelk::WebViewOptions().withNativeIntegrationEnabled())
                       .withResourceProvider (pelk::PageResources::withBuiltInFiles (themeStore));

    for (const auto& id : sliderParameterIds)
        options = options.withOptionsFrom (*sliderRelays.emplace_back (std::make_unique<pelk::WebSliderRelay> (id)));

    for (const auto& id : toggleParameterIds)
        options = options.withOptionsFrom (*toggleRelays.emplace_back (std::make_unique<pelk::WebToggleButtonRelay> (id)));

    for (const auto& id : comboBoxParameterIds)
        options = options.withOptionsFrom (*comboBoxRelays.emplace_back (std::make_unique<pelk::WebComboBoxRelay> (id)));

    return options;
}

void HalcyraAudioProcessorEditor::attachParameters()
{
    const auto parameter = [this] (const juce::String& id) -> juce::RangedAudioParameter&
    {
        auto* found = processorRef.parameters.getParameter (id);
        jassert (found != nullptr); // every bound identifier is one of the processor's parameters
        return *found;
    };

    for (size_t i = 0; i < sliderRelays.size(); ++i)
        sliderAttachments.push_back (std::make_unique<pelk::WebSliderParameterAttachment> (parameter (sliderParameterIds[i]), *sliderRelays[i]));

    for (size_t i = 0; i < toggleRelays.size(); ++i)
        toggleAttachments.push_back (std::make_unique<pelk::WebToggleButtonParameterAttachment> (parameter (toggleParameterIds[i]), *toggleRelays[i]));

    for (size_t i = 0; i < comboBoxRelays.size(); ++i)
        comboBoxAttachments.push_back (std::make_unique<pelk::WebComboBoxParameterAttachment> (parameter (comboBoxParameterIds[i]), *comboBoxRelays[i]));
}

std::pair<int, int> HalcyraAudioProcessorEditor::getOpeningSize() const
{
    juce::var stored;
    const auto expanded = settings.load ("expandedView", stored) && static_cast<bool> (stored);
    return themeStore.getViewSize (expanded, expanded ? expandedSize : compactSize);
}

// Defined beside the editor, so the processor's own code builds without the editor's.
juce::AudioProcessorEditor* HalcyraAudioProcessor::createEditor()
{
    return new HalcyraAudioProcessorEditor (*this);
}
