#pragma once

#include "Settings.h"
#include "WebViewOptions.h"

#include <functional>
#include <optional>
#include <utility>

namespace pelk
{

/** The native side of themes: the three theme folders, the tags theme files carry in their
    comments, the selected theme, its layout link and window sizes, and the page's theme
    functions. Holds only names: every call reads folders, files and settings anew.

    Only a regular file of at most maxFileBytes inside its folder, links resolved, counts as
    a file of a theme folder (see FolderFiles.h): anything else there (a FIFO, a device, a link
    out of the folder, a file too long to serve) is not listed, found or served.
    Every function: message thread; allocates, reads files. */
class Themes
{
public:
    /** Stylesheets run to some tens of KB; room for fonts or images embedded in one. */
    static constexpr size_t maxFileBytes = 2 * 1024 * 1024;

    struct Theme
    {
        juce::String file; // empty for the built-in theme
        juce::String name;
        juce::String layout; // the layout companion's file name, or empty
        bool isFull = false; // from the product's own folder: brings its layout too

        bool operator== (const Theme&) const = default;
    };

    struct Folder
    {
        juce::File dir;
        bool isProductFolder = false;
    };

    Themes (juce::String layoutName, juce::String productName);

    /** For tests: the stores and folders as if the user's application-data folder were
        applicationData. */
    Themes (juce::String layoutName, juce::String productName, const juce::File& applicationData);

    static Theme getBuiltIn();

    /** Shared themes, then the product's own (full) themes, then those in the plug-in. */
    juce::Array<Folder> getFolders() const;

    /** The file name directly in a theme folder; the empty file when refused or missing.
        With isProductFolder all three folders are searched and it reports where the file
        was found; without it the product folder is skipped. */
    juce::File findFile (const juce::String& name, bool* isProductFolder = nullptr) const;

    /** The first non-empty value of "@tag" at the start of a line inside a block comment.
        Linear in the content. */
    static juce::String getTag (const juce::String& content, const juce::String& tag);

    Theme makeTheme (const juce::File& file, bool isFull) const;

    /** From the shared store, then the product's, then the maker's other product's. */
    bool loadSetting (const juce::String& key, juce::var& value) const;

    Theme getSelected() const;

    /** Empty for a full theme; the escaped companion under "themes/"; else the built-in layout. */
    juce::String getLayoutHref (const Theme& theme) const;

    /** The size the selected theme's tags ask for, else fallback. */
    std::pair<int, int> getViewSize (bool expanded, std::pair<int, int> fallback) const;

    /** Adds getThemes, selectTheme and setDarkMode; changed runs after selectTheme stores. */
    WebViewOptions withNativeFunctions (const WebViewOptions& options, std::function<void()> changed = {}) const;

    /** The reply of getThemes: every theme, built-in first, and the selected file. */
    juce::var listThemes() const;

    /** Escapes every UTF-8 byte but letters, digits and "_-.~()" as %XX. Pure. */
    static juce::String escapeParameter (const juce::String& text);

    const juce::String layoutName;

private:
    static bool isThemeFileName (const juce::File& file);
    static juce::String readText (const juce::File& file);

    juce::String productName;
    Settings sharedSettings;
    Settings productSettings;
    Settings otherProductSettings;
};

} // namespace pelk
