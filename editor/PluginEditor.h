#pragma once

#include "PluginProcessor.h"
#include "Settings.h"
#include "Themes.h"
#include "WebParameterAttachments.h"
#include "WebRelays.h"
#include "FixedWebBrowserComponent.h"

#include <memory>
#include <optional>
#include <vector>

/** The plug-in window: one web view showing the page carried in the plug-in, wired to the
    processor through relays, parameter attachments, native functions and the events
    "liveViewChanged" and "scaleChanged". It exists only while the window is open.
    Everything here runs on the message thread. */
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
    pelk::FixedWebBrowserComponent& getWebView() { return webView; }

    /** The parameters the page binds through relays, by relay kind. */
    static const std::vector<juce::String> sliderParameterIds;
    static const std::vector<juce::String> toggleParameterIds;
    static const std::vector<juce::String> comboBoxParameterIds;

    /** Steps shown by the live view: two bars, starting at a multiple of this. */
    static constexpr int liveViewSteps = 32;

    /** The live view's window: its first step and the playhead's step in it (-1 stopped). */
    struct LiveWindow
    {
        juce::int64 start = 0;
        int playing = -1;
    };

    /** The window holding liveStep, or while stopped (liveStep < 0) the one holding the
        output capture's position outputNow. Pure. */
    static LiveWindow getLiveWindow (int liveStep, double outputNow);

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void timerCallback() override;

    pelk::WebViewOptions createWebViewOptions();
    pelk::WebViewOptions withPageFunctions (pelk::WebViewOptions options);
    void attachParameters();
    std::pair<int, int> getOpeningSize() const;
    void takeViewSize (int width, int height);

    /** Emits "liveViewChanged" when forced or when the window, the playhead or either
        capture changed since the last call; the bookkeeping advances even while hidden. */
    void sendLiveView (bool force);

    /** The two bars around the playhead and the two before them, input and output. */
    juce::var getLiveView() const;

    /** Emits "scaleChanged" when the processor's scale version moved since the last one
        sent or set by the page. */
    void sendScale();

    /** {"root", "mask"} of the scale in force. */
    juce::var getScale() const;

    // The native functions' bodies; each answers the page's arguments.
    juce::var initModels() const;
    juce::var getParameterDefaults() const;
    juce::var saveSetting (const juce::Array<juce::var>& arguments) const;
    juce::var loadSetting (const juce::Array<juce::var>& arguments) const;
    void exportAndDragMidi (pelk::WebViewOptions::NativeFunctionCompletion completion);
    void exportMidi (pelk::WebViewOptions::NativeFunctionCompletion completion);
    juce::var setScale (const juce::Array<juce::var>& arguments);
    juce::var setExpandedView (const juce::Array<juce::var>& arguments);

    /** The file exportMidiFile wrote, or nothing when there is nothing to export. */
    std::optional<juce::File> writeMidiFile() const;

    int lastScaleVersion = 0;
    int lastOutputVersion = 0;
    int lastInputVersion = 0;
    juce::int64 lastWindowStart = -1;
    int lastPlaying = -2;   // no real state has it, so the first tick always sends

    // Destruction runs bottom to top: attachments before the web view, the web view before
    // the relays it talks through, the theme store after the resource provider that reads it.
    HalcyraAudioProcessor& processorRef;
    pelk::Settings settings { "Halcyra" };
    pelk::Themes themeStore { "halcyra", "Halcyra" };
    std::vector<std::unique_ptr<pelk::WebSliderRelay>> sliderRelays;
    std::vector<std::unique_ptr<pelk::WebToggleButtonRelay>> toggleRelays;
    std::vector<std::unique_ptr<pelk::WebComboBoxRelay>> comboBoxRelays;
    pelk::FixedWebBrowserComponent webView;
    std::vector<std::unique_ptr<pelk::WebSliderParameterAttachment>> sliderAttachments;
    std::vector<std::unique_ptr<pelk::WebToggleButtonParameterAttachment>> toggleAttachments;
    std::vector<std::unique_ptr<pelk::WebComboBoxParameterAttachment>> comboBoxAttachments;
    std::unique_ptr<juce::FileChooser> fileChooser;
    bool saveDialogOpen = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalcyraAudioProcessorEditor)
};
