/*
 * Turns theme names into style sheets, layout links, window sizes and the page's theme list. A
 * stored choice goes through loadSetting to findFile, which accepts or refuses the name, and then
 * makeTheme reads the file's tags. getViewSize and listThemes both start from that resolved
 * choice, so a selected file that has gone missing counts as the built-in theme in both. The order
 * of getFolders decides which file wins when two folders hold the same name. The page's calls
 * enter through withNativeFunctions, which writes choices to the shared store alone.
 */
#include "Themes.h"

#include "FolderFiles.h"
#include "PluginResources.h"
#include "WebUtilities.h"

#include <algorithm>

namespace pelk
{

namespace
{
    // Read last and never written: the themes chosen in the maker's other product.
    constexpr auto otherProductName = "Orrin";

    juce::String hrefForFile (const juce::String& file)
    {
        // The name becomes one path segment: "my theme.css" gives "themes/my%20theme.css".
        return "themes/" + Themes::escapeParameter (file);
    }
} // namespace

Themes::Themes (juce::String layout, juce::String product)
    : Themes (std::move (layout), std::move (product), juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory))
{
}

// productSettings is built from the member productName, not from the parameter already moved from.
// This works because the header declares productName before the stores. The shared store gets an
// empty name, which places it in the maker's folder itself.
Themes::Themes (juce::String layout, juce::String product, const juce::File& applicationData)
    : layoutName (std::move (layout)),
      productName (std::move (product)),
      sharedSettings ({}, applicationData),
      productSettings (productName, applicationData),
      otherProductSettings (otherProductName, applicationData)
{
}

Themes::Theme Themes::getBuiltIn()
{
    // The empty file name marks the built-in theme. With no layout and isFull false, getLayoutHref
    // falls through to the built-in layout and getViewSize returns its fallback.
    return { {}, "Studio", {}, false };
}

juce::Array<Themes::Folder> Themes::getFolders() const
{
    // The order is the precedence: findFile returns the first match and listThemes keeps the first
    // file of a name, so a shared theme hides a product or plug-in theme of the same name.
    return { Folder { sharedSettings.getDirectory().getChildFile ("Themes"), false },
             Folder { productSettings.getDirectory().getChildFile ("Themes"), true },
             Folder { getPluginResourceDirectory ("_Themes"), false } };
}

juce::File Themes::findFile (const juce::String& name, bool* isProductFolder) const
{
    // The name must be a single path component. Separators and colons are refused, and the leading
    // dot rules out ".." as well as hidden files.
    if (name.isEmpty() || name.containsAnyOf ("/\\:") || name.startsWithChar ('.'))
        return {};

    for (const auto& folder : getFolders())
    {
        // The null pointer also selects the search: callers that cannot learn about a product file
        // do not get one. A layout companion is therefore looked up in the shared and plug-in
        // folders only.
        if (folder.isProductFolder && isProductFolder == nullptr)
            continue;

        const auto file = folder.dir.getChildFile (name);

        // getChildFile resolves relative parts, so the result must still lie directly in this
        // folder. A file that fails either test does not end the search; a later folder may hold a
        // usable one.
        if (file.getParentDirectory().getFullPathName().equalsIgnoreCase (folder.dir.getFullPathName())
            && isPlainFileInItsFolder (file, maxFileBytes))
        {
            if (isProductFolder != nullptr)
                *isProductFolder = folder.isProductFolder;

            return file;
        }
    }

    return {};
}

Themes::Theme Themes::makeTheme (const juce::File& file, bool isFull) const
{
    Theme theme;
    theme.file = file.getFileName();
    theme.isFull = isFull;
    // A file that cannot be read gives empty text and so no tag, and the theme is then named after
    // its file.
    theme.name = getTag (readText (file), "theme");

    if (theme.name.isEmpty())
        theme.name = file.getFileNameWithoutExtension();

    if (! isFull)
    {
        // With the layout "halcyra", "dusk.css" looks for "dusk.halcyra.css". A full theme skips
        // this because it brings its own layout.
        const auto companion = file.getFileNameWithoutExtension() + "." + layoutName + ".css";

        if (findFile (companion) != juce::File())
            theme.layout = companion;
    }

    return theme;
}

bool Themes::loadSetting (const juce::String& key, juce::var& value) const
{
    // The first store that has the key wins, even when its value is empty. Choosing the built-in
    // theme stores an empty name in the shared store, which thus overrides older choices in the
    // other two.
    return sharedSettings.load (key, value) || productSettings.load (key, value) || otherProductSettings.load (key, value);
}

juce::String Themes::readText (const juce::File& file)
{
    // The size limit of 2 MiB also keeps the cast to int in range.
    const auto bytes = readPlainFileInItsFolder (file, maxFileBytes);
    return bytes ? juce::String::createStringFromData (bytes->getData(), (int) bytes->getSize()) : juce::String();
}

bool Themes::isThemeFileName (const juce::File& file)
{
    // A dot left in the stem marks a layout companion: "dusk.css" is a theme, "dusk.halcyra.css"
    // is not.
    return file.hasFileExtension ("css") && ! file.getFileNameWithoutExtension().containsChar ('.');
}

Themes::Theme Themes::getSelected() const
{
    juce::var stored;

    if (loadSetting ("themeFile", stored))
    {
        auto isFull = false;
        const auto file = findFile (stored.toString(), &isFull);

        // findFile accepts file names of any type, so the name test is repeated here: a stored
        // companion or font name leads to the built-in theme.
        if (file != juce::File() && isThemeFileName (file))
            return makeTheme (file, isFull);
    }

    return getBuiltIn();
}

juce::String Themes::getLayoutHref (const Theme& theme) const
{
    if (theme.isFull)
        return {};

    if (theme.layout.isNotEmpty())
        return hrefForFile (theme.layout);

    return layoutName + ".css";
}

std::pair<int, int> Themes::getViewSize (bool expanded, std::pair<int, int> fallback) const
{
    const auto theme = getSelected();
    juce::File file;

    if (theme.isFull)
    {
        // The flag's value is not used afterwards; passing it makes findFile search the product
        // folder too.
        auto isFull = false;
        file = findFile (theme.file, &isFull);
    }
    else if (theme.layout.isNotEmpty())
    {
        file = findFile (theme.layout);
    }

    // Reached with no file by the built-in theme and by a theme without a companion. A full
    // theme's size tags come from its own file, a shared or plug-in theme's from its companion.
    if (file == juce::File())
        return fallback;

    // A tag value of "832x520" becomes "832 520", which splits into two pieces.
    const auto value = getTag (readText (file), expanded ? "expanded" : "compact")
                           .replaceCharacters ("xX", "  ")
                           .trim();

    juce::StringArray pieces;
    pieces.addTokens (value, " \n\r\t", {});

    const auto isSize = [] (const juce::String& piece)
    {
        // At most four digits are converted, so getIntValue cannot overflow. The shifted range
        // accepts 400 to 4000: "399" gives -1 and fails, "4000" gives 3600 and passes.
        return piece.isNotEmpty() && piece.containsOnly ("0123456789") && piece.length() <= 4
               && juce::isPositiveAndNotGreaterThan (piece.getIntValue() - 400, 3600);
    };

    // One bad piece discards both, so a tag's width is not mixed with the fallback's height.
    if (pieces.size() != 2 || ! isSize (pieces[0]) || ! isSize (pieces[1]))
        return fallback;

    return { pieces[0].getIntValue(), pieces[1].getIntValue() };
}

juce::String Themes::escapeParameter (const juce::String& text)
{
    juce::String escaped;

    for (auto* byte = text.toRawUTF8(); *byte != 0; ++byte)
    {
        // Taken as unsigned, a byte above 127 stays a two-digit value; a negative int would print
        // as eight hex digits. "é" is two bytes and becomes "%C3%A9".
        const auto c = static_cast<unsigned char> (*byte);

        if (juce::CharacterFunctions::isLetterOrDigit (static_cast<char> (c)) && c < 128)
            escaped << static_cast<char> (c);
        else if (juce::String ("_-.~()").containsChar (static_cast<juce::juce_wchar> (c)))
            escaped << static_cast<char> (c);
        else
            escaped << "%" << juce::String::toHexString (static_cast<int> (c)).paddedLeft ('0', 2).toUpperCase();
    }

    return escaped;
}

juce::var Themes::listThemes() const
{
    juce::Array<Theme> themes;
    juce::StringArray taken;

    for (const auto& folder : getFolders())
    {
        for (const auto& file : folder.dir.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
        {
            // The wildcard is case-sensitive on Linux; the extension test is not. A FIFO, a
            // device, a link out of the folder or a file too long to be served is no theme.
            if (! isThemeFileName (file) || taken.contains (file.getFileName(), true) || ! isPlainFileInItsFolder (file, maxFileBytes))
                continue;

            // Recorded only after every test has passed, so an unusable file does not hide a good
            // one of the same name in a later folder.
            taken.add (file.getFileName());
            themes.add (makeTheme (file, folder.isProductFolder));
        }
    }

    std::sort (themes.begin(), themes.end(), [] (const Theme& a, const Theme& b)
    {
        return a.name.compareIgnoreCase (b.name) < 0;
    });
    // Inserted after the sort so that it stays first whatever the other names are.
    themes.insert (0, getBuiltIn());

    juce::Array<juce::var> entries;

    for (const auto& theme : themes)
    {
        auto entry = juce::DynamicObject::Ptr (new juce::DynamicObject());
        entry->setProperty ("file", theme.file);
        entry->setProperty ("name", theme.name);
        entry->setProperty ("href", theme.file.isEmpty() ? juce::String ("studio.css") : hrefForFile (theme.file));
        entry->setProperty ("layout", getLayoutHref (theme));
        // The var takes its own reference, so the entry outlives the local pointer.
        entries.add (juce::var (entry.get()));
    }

    auto reply = juce::DynamicObject::Ptr (new juce::DynamicObject());
    reply->setProperty ("themes", entries);
    // This is the resolved choice, not the stored text: when the stored file is missing it is
    // empty and matches the built-in entry.
    reply->setProperty ("selected", getSelected().file);
    return juce::var (reply.get());
}

// The functions capture this object by pointer, so it must outlive the web view that is given the
// returned options.
WebViewOptions Themes::withNativeFunctions (const WebViewOptions& options, std::function<void()> changed) const
{
    return options
        .withNativeFunction ("getThemes", [this] (const juce::Array<juce::var>&, WebViewOptions::NativeFunctionCompletion complete)
        {
            complete (listThemes());
        })
        .withNativeFunction ("selectTheme", [this, changed] (const juce::Array<juce::var>& arguments, WebViewOptions::NativeFunctionCompletion complete)
        {
            // A call without arguments stores an empty name, which selects the built-in theme.
            // changed runs before the reply and does not depend on whether the save succeeded.
            const auto stored = sharedSettings.save ("themeFile", arguments.isEmpty() ? juce::String() : arguments[0].toString());

            if (changed)
                changed();

            complete (web::makeResult (stored, "Could not save the theme"));
        })
        .withNativeFunction ("setDarkMode", [this] (const juce::Array<juce::var>& arguments, WebViewOptions::NativeFunctionCompletion complete)
        {
            // The emptiness test comes first so that arguments[0] is read only when present; no
            // argument means light.
            const auto dark = ! arguments.isEmpty() && static_cast<bool> (arguments[0]);
            complete (web::makeResult (sharedSettings.save ("theme", dark ? "dark" : "light"), "Could not save dark mode"));
        });
}

} // namespace pelk
