#pragma once

#include "PluginProcessor.h"
#include "Settings.h"
#include "Themes.h"
#include "WebParameterAttachments.h"
#include "WebRelays.h"
#include "WebViewComponent.h"

#include <memory>
#include <vector>

/** The plug-in window: one web view showing the page carried in the plug-in, wired to the
    processor through relays, parameter attachments and native functions. It exists only
    while the window is open. Everything here runs on the message thread. */
class HalcyraAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    private juce::Timer,
                                    private juce::ChangeListener
{
public:
    static constexpr std::pair<int, int> compactSize { 832, 520 };
    static constexpr std::pair<int, int> expandedSize { 1240, 785 };

    explicit HalcyraAudioProcessorEditor (HalcyraAudioProcessor& processor);
    ~HalcyraAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The web view, for tests that look at the helper or the page root. */
    pelk::WebViewComponent& getWebView() { return webView; }

    /** The parameters the page binds through relays, by relay kind. */
    static const std::vector<juce::String> sliderParameterIds;
    static const std::vector<juce::String> toggleParameterIds;
    static const std::vector<juce::String> comboBoxParameterIds;

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void timerCallback() override;

    pelk::WebViewOptions createWebViewOptions();
    void attachParameters();
    std::pair<int, int> getOpeningSize() const;

    // Destruction runs bottom to top: attachments before the web view, the web view before
    // the relays it talks through, the theme store after the resource provider that reads it.
    HalcyraAudioProcessor& processorRef;
    pelk::Settings settings { "Halcyra" };
    pelk::Themes themeStore { "halcyra", "Halcyra" };
    std::vector<std::unique_ptr<pelk::WebSliderRelay>> sliderRelays;
    std::vector<std::unique_ptr<pelk::WebToggleButtonRelay>> toggleRelays;
    std::vector<std::unique_ptr<pelk::WebComboBoxRelay>> comboBoxRelays;
    pelk::WebViewComponent webView;
    std::vector<std::unique_ptr<pelk::WebSliderParameterAttachment>> sliderAttachments;
    std::vector<std::unique_ptr<pelk::WebToggleButtonParameterAttachment>> toggleAttachments;
    std::vector<std::unique_ptr<pelk::WebComboBoxParameterAttachment>> comboBoxAttachments;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalcyraAudioProcessorEditor)
};
