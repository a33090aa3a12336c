/*
 * Turns a request path into bytes with a MIME type. Paths under "/themes/" go through the theme
 * store and the folder-checked reader; others are cut to their last segment, matched against a
 * fixed list and fetched through the embeddedFiles callback. The HTML page also passes through
 * rewritePage, which fills in the policy, colour mode and stylesheet links by text replacement.
 * getBackgroundColour takes its mode from the same isDark, so that the window's backdrop and the
 * page agree.
 */
#include "PageResources.h"

#include "FolderFiles.h"
#include "PageFiles.h"
#include "WebUtilities.h"

namespace pelk
{

namespace
{
    constexpr auto pageName = "HalcyraUI.html";

    // Checked before the embedded files are asked, so a new page file must be named here as well
    // as built in; the comparison is case-sensitive.
    const juce::StringArray servedNames {
        pageName, "halcyra.js", "liveview.js", "scaleeditor.js", "pelk.js", "controlvalues.js", "themes.js", "index.js", "check_native_interop.js",
        "studio.css", "halcyra.css", "framework.css", "inter.css", "InterVariable.woff2"
    };

    // Copies the bytes, so the source buffer may go as soon as this returns; the name serves to
    // find the MIME type.
    WebResource makeResource (const void* data, size_t size, const juce::String& name)
    {
        const auto* bytes = static_cast<const std::byte*> (data);
        return { std::vector<std::byte> (bytes, bytes + size), web::getMimeType (name) };
    }

    std::optional<juce::MemoryBlock> findBuiltInFile (const juce::String& servedName)
    {
        // The two generated tables run in parallel: the file name at index i belongs to the
        // resource identifier at index i, which fetches the data.
        for (int i = 0; i < PageFiles::namedResourceListSize; ++i)
        {
            if (servedName == PageFiles::originalFilenames[i])
            {
                int size = 0;
                const auto* data = PageFiles::getNamedResource (PageFiles::namedResourceList[i], size);
                return juce::MemoryBlock (data, (size_t) size);
            }
        }

        return std::nullopt;
    }

    // Literal plus signs are escaped first so that unescaping keeps them.
    juce::String unescapeName (const juce::String& escaped)
    {
        // For example "a+b%20c" becomes "a%2Bb%20c" and then "a+b c"; without the first step the
        // plus would turn into a space.
        return juce::URL::removeEscapeChars (escaped.replace ("+", "%2B"));
    }

    /** Everything the page loads comes from the plug-in's own scheme (or is inline data): a
        theme's @import, font or image from the network or a loose file is never fetched.
        Scripts may build functions from text (the control framework's templates do) and
        elements carry inline styles. */
    constexpr auto contentSecurityPolicy =
        "default-src 'self' juce:; script-src 'self' juce: 'unsafe-eval'; style-src 'self' juce: 'unsafe-inline'; "
        "img-src 'self' juce: data:; font-src 'self' juce: data:; connect-src 'self' juce:; media-src 'none'; "
        "object-src 'none'; frame-src 'none'; worker-src 'none'; base-uri 'none'; form-action 'none'";

    juce::String replaceFirst (const juce::String& text, const juce::String& search, const juce::String& replacement)
    {
        // Text without the search string comes back unchanged, so a placeholder missing from the
        // page is passed over without an error.
        const auto at = text.indexOf (search);
        return at < 0 ? text : text.replaceSection (at, search.length(), replacement);
    }
} // namespace

// The theme store is held by reference, so it must outlive this object and its copies.
PageResources::PageResources (const Themes& themeStore, EmbeddedFiles files, std::function<bool()> isSystemDark)
    : themes (themeStore), embeddedFiles (std::move (files)), systemIsDark (std::move (isSystemDark))
{
}

PageResources PageResources::withBuiltInFiles (const Themes& themes)
{
    return { themes, findBuiltInFile, [] { return juce::Desktop::getInstance().isDarkModeActive(); } };
}

std::optional<WebResource> PageResources::operator() (const juce::String& fullPath) const
{
    // The query goes first, since it may hold slashes: "/pelk.js?from=a/b" must give "pelk.js",
    // not "b".
    const auto path = fullPath.upToFirstOccurrenceOf ("?", false, false);

    if (path.startsWith ("/themes/"))
        return serveThemeFile (path.fromFirstOccurrenceOf ("/themes/", false, false));

    auto name = path.fromLastOccurrenceOf ("/", false, false);

    if (name.isEmpty())
        name = pageName;

    if (! servedNames.contains (name))
        return std::nullopt;

    const auto bytes = embeddedFiles (name);

    if (! bytes.has_value())
        return std::nullopt;

    if (name.endsWithIgnoreCase (".html"))
        return rewritePage (*bytes);

    return makeResource (bytes->getData(), bytes->getSize(), name);
}

std::optional<WebResource> PageResources::serveThemeFile (const juce::String& escapedName) const
{
    auto isProductFolder = false;
    const auto file = themes.findFile (unescapeName (escapedName), &isProductFolder);

    if (file == juce::File())
        return std::nullopt;

    const auto bytes = readPlainFileInItsFolder (file, Themes::maxFileBytes);

    if (! bytes)
        return std::nullopt;

    return makeResource (bytes->getData(), bytes->getSize(), file.getFileName());
}

WebResource PageResources::rewritePage (const juce::MemoryBlock& page) const
{
    auto text = page.toString();

    // First in the head, so that it covers every stylesheet the page links.
    text = replaceFirst (text, "<head>", "<head>\n<meta http-equiv=\"Content-Security-Policy\" content=\"" + juce::String (contentSecurityPolicy) + "\">");

    const auto theme = themes.getSelected();
    const auto layoutHref = themes.getLayoutHref (theme);

    text = replaceFirst (text, "_theme_", isDark() ? "dark" : "light");

    // An empty file name stands for the built-in Studio style. Any other is escaped here and comes
    // back as a "/themes/" request, where serveThemeFile unescapes it.
    const auto themeHref = theme.file.isEmpty() ? juce::String ("studio.css") : "themes/" + Themes::escapeParameter (theme.file);
    text = replaceFirst (text, "href=\"studio.css\"", "href=\"" + themeHref + "\"");

    const auto layoutSearch = "href=\"" + themes.layoutName + ".css\"";
    // With no layout to link, the whole href attribute gives way to the word "disabled", so the
    // link names no stylesheet to load.
    text = replaceFirst (text, layoutSearch, layoutHref.isEmpty() ? juce::String ("disabled") : "href=\"" + layoutHref + "\"");

    const auto utf8 = text.toUTF8();
    // sizeInBytes counts the terminating null, which must not be served as part of the page.
    return makeResource (utf8.getAddress(), utf8.sizeInBytes() - 1, pageName);
}

bool PageResources::isDark() const
{
    juce::var mode;
    // A stored mode other than "dark" counts as light; the desktop is asked when no mode could be
    // loaded.
    return themes.loadSetting ("theme", mode) ? mode.toString() == "dark" : systemIsDark();
}

juce::Colour PageResources::getBackgroundColour() const
{
    const auto dark = isDark();
    const auto builtIn = embeddedFiles ("studio.css");
    const auto studio = builtIn ? findBackgroundColour (builtIn->toString(), dark) : std::nullopt;
    const auto theme = themes.getSelected();

    if (theme.file.isNotEmpty())
        if (const auto file = themes.findFile (theme.file); file != juce::File())
            if (const auto colour = findBackgroundColour (file.loadFileAsString(), dark))
                return *colour;

    return studio.value_or (dark ? juce::Colours::black : juce::Colours::white);
}

std::optional<juce::Colour> PageResources::findBackgroundColour (const juce::String& css, bool dark)
{
    // Comments may hold braces and the word "dark".
    juce::String text;

    for (auto rest = css;;)
    {
        const auto open = rest.indexOf ("/*");
        text += rest.substring (0, open < 0 ? rest.length() : open);

        if (open < 0)
            break;

        const auto close = rest.indexOf (open + 2, "*/");

        if (close < 0)
            break;

        rest = rest.substring (close + 2);
    }

    for (auto at = text.indexOf ("--bg:"); at >= 0; at = text.indexOf (at + 1, "--bg:"))
    {
        // The rule's selector, with its media query: what follows the last closed block.
        const auto head = text.substring (0, at);
        // In ":root{--bg:#fff} .dark{--bg:#111}" the second match gets " .dark{" and so counts as
        // dark. Before the first closing brace the index is -1, and the selector starts at 0.
        const auto selector = head.substring (head.lastIndexOfChar ('}') + 1);

        if (selector.containsIgnoreCase ("dark") != dark)
            continue;

        const auto value = text.substring (at + 5).upToFirstOccurrenceOf (";", false, false).upToFirstOccurrenceOf ("}", false, false).trim();
        const auto hex = value.substring (1);

        // Values such as var() or rgb() are passed over, and the search goes on to the next
        // declaration.
        if (! value.startsWithChar ('#') || ! hex.containsOnly ("0123456789abcdefABCDEF"))
            continue;

        // Each digit is doubled, which is a multiplication by 17: "a" is 10 and gives 170, or hex
        // aa.
        if (hex.length() == 3)
            return juce::Colour ((juce::uint8) (hex.substring (0, 1).getHexValue32() * 17),
                                 (juce::uint8) (hex.substring (1, 2).getHexValue32() * 17),
                                 (juce::uint8) (hex.substring (2, 3).getHexValue32() * 17));

        // Six digits leave the alpha byte at zero, so the colour must be made opaque. Other
        // lengths fall through to the next match.
        if (hex.length() == 6)
            return juce::Colour ((juce::uint32) hex.getHexValue32()).withAlpha (1.0f);
    }

    return std::nullopt;
}

} // namespace pelk
