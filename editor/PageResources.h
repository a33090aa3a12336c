#pragma once

#include "Themes.h"
#include "WebViewOptions.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <optional>

namespace pelk
{

/** Answers the page's requests: the page files carried in the plug-in under their served
    names, theme files under "/themes/", nothing else. The page is rewritten as it is served
    so that it opens in the right colour mode with the selected theme and layout linked, and
    with a content security policy that lets it load nothing from outside the plug-in.
    Keeps no state between requests. */
class PageResources
{
public:
    /** The stored bytes of a served name, or nothing when the plug-in does not carry it. */
    using EmbeddedFiles = std::function<std::optional<juce::MemoryBlock> (const juce::String& servedName)>;

    PageResources (const Themes& themes, EmbeddedFiles files, std::function<bool()> isSystemDark);

    /** The files built into the plug-in; with the desktop's dark mode. Message thread. */
    static PageResources withBuiltInFiles (const Themes& themes);

    /** path starts with "/", is still escaped and may carry a query; nothing gives 404.
        Message thread; allocates, reads settings and theme files. */
    std::optional<WebResource> operator() (const juce::String& path) const;

    /** Whether the page opens dark: the stored colour mode, else the desktop's. Message thread. */
    bool isDark() const;

    /** The page's background in the selected theme and colour mode, for what shows before the
        page has painted: Studio's when the theme does not name one that can be read here.
        Message thread; reads settings and the theme file. */
    juce::Colour getBackgroundColour() const;

    /** The colour a stylesheet gives "--bg" in rules for the dark mode (with "dark" in their
        selector or media query) or for the light one (without), as #rgb or #rrggbb. Pure. */
    static std::optional<juce::Colour> findBackgroundColour (const juce::String& css, bool dark);

private:
    std::optional<WebResource> serveThemeFile (const juce::String& escapedName) const;
    WebResource rewritePage (const juce::MemoryBlock& page) const;

    const Themes& themes;
    EmbeddedFiles embeddedFiles;
    std::function<bool()> systemIsDark;
};

} // namespace pelk
