// Runs under Xvfb: the real editor, its web view helper embedded, on the real processor.
#include "PluginEditor.h"
#include "PluginFactory.h"
#include "PluginResources.h"

#include "ScopedHome.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

namespace
{

void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool processIsGone (pid_t pid)
{
    for (int waited = 0; waited < 5000; waited += 20)
    {
        if (kill (pid, 0) != 0)
            return true;
        pump (20);
    }
    return false;
}

/** A test whose user settings live in a fresh home folder. */
class EditorTest : public testing::Test
{
protected:
    void write (const juce::String& relativePath, const juce::String& text) const { home.write (relativePath, text); }

    const pelk::test::ScopedHome home;
    const juce::File& config = home.config;
    pelk::test::TemporaryFolder pluginResources;
    const pelk::ScopedPluginResourceDirectory resourceLookup { pluginResources.get() };
    pelk::test::TestHost host;
};

TEST (EditorBindings, EveryParameterButTheScaleAndFourStyleHasOneRelayOfItsKind)
{
    const HalcyraAudioProcessor processor;
    juce::StringArray bound;

    const auto check = [&] (const std::vector<juce::String>& ids, auto isKind)
    {
        for (const auto& id : ids)
        {
            SCOPED_TRACE (id);
            auto* parameter = processor.parameters.getParameter (id);
            ASSERT_NE (parameter, nullptr);
            EXPECT_TRUE (isKind (parameter));
            EXPECT_FALSE (bound.contains (id));
            bound.add (id);
        }
    };

    check (HalcyraAudioProcessorEditor::sliderParameterIds, [] (auto*) { return true; });
    check (HalcyraAudioProcessorEditor::toggleParameterIds, [] (auto* p) { return dynamic_cast<juce::AudioParameterBool*> (p) != nullptr; });
    check (HalcyraAudioProcessorEditor::comboBoxParameterIds, [] (auto* p) { return dynamic_cast<juce::AudioParameterChoice*> (p) != nullptr; });

    juce::StringArray unbound;
    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter); ! bound.contains (withId->paramID))
            unbound.add (withId->paramID);

    unbound.sort (false);
    EXPECT_EQ (unbound.joinIntoString (","), "fourstyle,scale,scaleroot");
}

TEST_F (EditorTest, ThePluginHasAnEditorShowingThePageOfItsBridge)
{
    const std::unique_ptr<juce::AudioProcessor> plugin (createPluginFilter());
    EXPECT_TRUE (plugin->hasEditor());

    const std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditor());
    auto* halcyra = dynamic_cast<HalcyraAudioProcessorEditor*> (editor.get());
    ASSERT_NE (halcyra, nullptr);

    auto& webView = halcyra->getWebView();
    EXPECT_EQ (webView.getBounds(), editor->getLocalBounds());
    EXPECT_TRUE (webView.isVisible());
    EXPECT_GT (webView.getHelperProcessId(), 0);
    EXPECT_FALSE (editor->isResizable());
}

TEST_F (EditorTest, OpeningSizeFollowsTheStoredViewAndTheSelectedTheme)
{
    const struct
    {
        const char* productSettings; // nullptr: no file
        const char* sharedSettings;
        int width, height;
    } cases[] = {
        { nullptr, nullptr, 832, 520 },
        { R"({"expandedView": true})", nullptr, 1240, 785 },
        { R"({"expandedView": "true"})", nullptr, 1240, 785 },
        { R"({"expandedView": false})", nullptr, 832, 520 },
        { R"({"expandedView": "no"})", nullptr, 832, 520 },
        { "not json", nullptr, 832, 520 },
        { R"({"expandedView": true})", R"({"themeFile": "wide.css"})", 1400, 900 },
        { R"({"expandedView": false})", R"({"themeFile": "wide.css"})", 900, 600 },
    };

    write ("Pelk/Themes/wide.css", "/* @theme Wide */");
    write ("Pelk/Themes/wide.halcyra.css", "/*\n * @expanded 1400x900\n * @compact 900x600\n */");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << (c.productSettings != nullptr ? c.productSettings : "-") << " "
                                         << (c.sharedSettings != nullptr ? c.sharedSettings : "-"));
        config.getChildFile ("Pelk/.settings").deleteFile();
        config.getChildFile ("Pelk/Halcyra/.settings").deleteFile();

        if (c.productSettings != nullptr)
            write ("Pelk/Halcyra/.settings", c.productSettings);
        if (c.sharedSettings != nullptr)
            write ("Pelk/.settings", c.sharedSettings);

        const auto editor = std::make_unique<HalcyraAudioProcessorEditor> (host.processor);
        EXPECT_EQ (editor->getWidth(), c.width);
        EXPECT_EQ (editor->getHeight(), c.height);
    }
}

TEST_F (EditorTest, OpeningAndClosingWhileTheAudioThreadRunsLeavesNoHelper)
{
    std::atomic<bool> running { true };

    // Starts and stops the transport now and then, so play-state changes reach the editors.
    std::thread audio ([&]
    {
        // The processor directly: the test host's block also delivers change messages, which
        // belongs to the message thread.
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;

        for (int block = 0; running.load(); ++block)
        {
            host.playHead.playing = (block / 40) % 2 == 0;
            midi.clear();
            host.processor.processBlock (buffer, midi);
            *host.playHead.timeInSamples += host.playHead.playing ? 256 : 0;
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });

    std::vector<pid_t> helpers;

    for (int i = 0; i < 8; ++i)
    {
        const auto editor = std::make_unique<HalcyraAudioProcessorEditor> (host.processor);
        helpers.push_back (editor->getWebView().getHelperProcessId());
        pump (30 + 20 * (i % 3));
    }

    running = false;
    audio.join();
    pump (50);

    for (const auto pid : helpers)
    {
        SCOPED_TRACE (pid);
        EXPECT_GT (pid, 0);
        EXPECT_TRUE (processIsGone (pid));
    }
}

} // namespace
