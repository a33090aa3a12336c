#pragma once

#include "FakeHelper.h"
#include "WebAssets.h"
#include "WebViewComponent.h"

#include <gtest/gtest.h>

#include <map>

namespace pelk::test
{

inline WebResource resourceOf (const std::string& text, const juce::String& mimeType)
{
    const auto* bytes = reinterpret_cast<const std::byte*> (text.data());
    return { std::vector<std::byte> (bytes, bytes + text.size()), mimeType };
}

/** Serves the given pages by path, and the front-end library. */
inline WebViewOptions::ResourceProvider servePages (std::map<juce::String, std::string> pages)
{
    return [pages] (const juce::String& path) -> std::optional<WebResource>
    {
        if (const auto found = pages.find (path); found != pages.end())
            return resourceOf (found->second, "text/html");
        if (path == "/index.js")
            return resourceOf (std::string (WebAssets::index_js, (size_t) WebAssets::index_jsSize), "text/javascript");
        if (path == "/check_native_interop.js")
            return resourceOf (std::string (WebAssets::check_native_interop_js, (size_t) WebAssets::check_native_interop_jsSize),
                               "text/javascript");
        return std::nullopt;
    };
}

/** The real helper program. */
inline WebViewComponent::HelperStarter realHelper()
{
    return [] { return WebViewComponent::spawnHelper (juce::File (PELK_WEBVIEW_HELPER)); };
}

/** A window on the X server of the test (Xvfb) at a known place, to hold a web view. */
class WebViewWindow : public testing::Test
{
protected:
    static void SetUpTestSuite();

    void SetUp() override
    {
        window.setBounds (40, 40, 400, 300);
        window.addToDesktop (0);
        window.setVisible (true);
    }

    void TearDown() override
    {
        webView.reset();
        window.removeFromDesktop();
    }

    /** A web view on the real helper filling the window, showing the root. */
    void open (const WebViewOptions& options, const WebViewComponent::HelperStarter& starter = realHelper())
    {
        webView = std::make_unique<WebViewComponent> (options, starter);
        window.addAndMakeVisible (*webView);
        webView->setBounds (window.getLocalBounds());
        webView->goToURL (webView->getResourceProviderRoot());
    }

    juce::Component window;
    std::unique_ptr<WebViewComponent> webView;
};

} // namespace pelk::test
