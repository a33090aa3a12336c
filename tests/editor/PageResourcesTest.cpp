/*
 * Checks what the editor's page asks for and gets: bundled files, theme files from disk, the page
 * itself with its colour mode and theme links filled in, and the background colour read from CSS.
 * The fixture tests build a real folder tree in temporary directories, store settings in it, then
 * request paths through a PageResources whose embedded files come from a small lambda. The
 * BuiltInPageFiles tests instead request the files that are really carried, and the first
 * PageBackground test calls the colour parser directly on strings. Most tests are tables of cases
 * run in order, and settings stored by one row stay in place for the rows after it.
 */
#include "PageResources.h"

#include "PluginResources.h"
#include "SpecialFiles.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

namespace
{

// Miniature page with the parts that get rewritten: a mode placeholder in the body class and the
// two stylesheet links. The second _theme_ at the end must come through untouched, which shows
// that only the first one is replaced.
constexpr auto fixturePage = R"(<body class="_theme_ loading"><link href="studio.css"><link href="halcyra.css"> _theme_)";

// The members depend on their order: the folders come first because the paths, the lookup
// override, the themes and the resources are built from them, and destruction runs the other way
// round, so the folders outlive what uses them.
class PageResourcesTest : public testing::Test
{
protected:
    std::optional<pelk::WebResource> get (const juce::String& path) const { return resources (path); }

    // Turns a missing answer into "<404>", so that one string comparison covers both the body and
    // the absence of one. The length is passed explicitly, so the bytes need no terminating zero.
    static juce::String text (const std::optional<pelk::WebResource>& resource)
    {
        return resource.has_value() ? juce::String::fromUTF8 (reinterpret_cast<const char*> (resource->data.data()), (int) resource->data.size())
                                    : juce::String ("<404>");
    }

    // Gives an empty string for a missing answer, which is why the "<404>" rows in the tables pair
    // with an empty type.
    static juce::String mimeType (const std::optional<pelk::WebResource>& resource)
    {
        return resource.has_value() ? resource->mimeType : juce::String();
    }

    // Creates the folder first, so a test can write into a theme folder that does not exist yet.
    juce::File writeTheme (const juce::File& dir, const juce::String& name, const juce::String& content) const
    {
        dir.createDirectory();
        const auto file = dir.getChildFile (name);
        file.replaceWithText (content);
        return file;
    }

    // Saves through a short-lived Settings object on the same user folder, so the value reaches
    // the resources under test only by way of what was stored. The assertion lives in a helper: a
    // failed save marks the test as failed but returns only from here, and the test carries on.
    void store (const juce::String& key, const juce::String& value) const { ASSERT_TRUE (pelk::Settings ({}, user.get()).save (key, value)); }

    pelk::test::TemporaryFolder user;
    pelk::test::TemporaryFolder pluginFolder;
    // Makes the temporary folder the place where shipped plugin resources are looked up, so themes
    // written there are found without being passed to Themes.
    const pelk::ScopedPluginResourceDirectory resourceLookup { pluginFolder.get() };
    juce::File sharedThemes = user.get().getChildFile ("Pelk/Themes");
    juce::File productThemes = user.get().getChildFile ("Pelk/Halcyra/Themes");
    pelk::Themes themes { "halcyra", "Halcyra", user.get() };
    // Read through a captured this on each call of the lambda below, so a test can flip it after
    // the resources are built.
    bool systemDark = false;

    pelk::PageResources resources {
        themes,
        [] (const juce::String& name) -> std::optional<juce::MemoryBlock>
        {
            // strlen leaves out the terminating zero, so the served page can be compared byte for
            // byte with the expected text.
            if (name == "HalcyraUI.html")
                return juce::MemoryBlock (fixturePage, strlen (fixturePage));
            // The body is the file's own name, so an answer shows which file was looked up,
            // whatever path was requested.
            if (name == "halcyra.js" || name == "InterVariable.woff2")
                return juce::MemoryBlock (name.toRawUTF8(), (size_t) name.getNumBytesAsUTF8());
            return std::nullopt;
        },
        [this] { return systemDark; }
    };
};

TEST_F (PageResourcesTest, EmbeddedFilesAreFoundByTheirExactLastPathComponent)
{
    // Only the text after the last slash and before any query counts, so "/any/folder/halcyra.js"
    // and "/%2E%2E/halcyra.js" both find halcyra.js. The name is matched as written: other letter
    // case fails, and "/halcyra%2Ejs" fails because escapes are not decoded for embedded files.
    const struct
    {
        const char* path;
        const char* body; // "<404>" for no answer
        const char* mimeType;
    } cases[] = {
        { "/halcyra.js", "halcyra.js", "text/javascript" },
        { "/any/folder/halcyra.js", "halcyra.js", "text/javascript" },
        { "/halcyra.js?v=2", "halcyra.js", "text/javascript" },
        { "/InterVariable.woff2", "InterVariable.woff2", "font/woff2" },
        { "/HALCYRA.JS", "<404>", "" },
        { "/favicon.ico", "<404>", "" },
        { "/pelk.js", "<404>", "" }, // listed but not carried
        { "/themes", "<404>", "" },
        { "/themes/", "<404>", "" },
        { "/%2E%2E/halcyra.js", "halcyra.js", "text/javascript" },
        { "/halcyra%2Ejs", "<404>", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        const auto answer = get (c.path);
        EXPECT_EQ (text (answer), c.body);
        EXPECT_EQ (mimeType (answer), c.mimeType);
    }
}

TEST_F (PageResourcesTest, ThemeFilesAreUnescapedAndConfinedToTheThemeFolders)
{
    writeTheme (sharedThemes, "My Theme.css", "blank");
    // The next two names differ only in plus and space, with different bodies, so a decoder that
    // turned "+" into a space would serve the wrong one.
    writeTheme (sharedThemes, "a+b.css", "plus");
    writeTheme (sharedThemes, "a b.css", "space");
    writeTheme (sharedThemes, "bg.png", "png");
    writeTheme (productThemes, "full.css", "full");
    writeTheme (pluginFolder.get(), "shipped.css", "shipped");
    // Sits one level above the shared theme folder, exactly where "../x.css" would lead, so a path
    // that escaped would return "outside" instead of "<404>".
    writeTheme (user.get().getChildFile ("Pelk"), "x.css", "outside");
    writeTheme (sharedThemes, ".hidden.css", "hidden");
    sharedThemes.getChildFile ("sub").createDirectory();
    writeTheme (sharedThemes.getChildFile ("sub"), "in.css", "nested");

    // Here escapes are decoded, unlike for embedded names: "a%2Bb.css" becomes "a+b.css". The
    // decoded name must still be a plain visible file name, so an escaped slash, backslash or
    // leading dot is refused just as the literal one is. "sub%2Fin.css" names a file that does
    // exist, so its refusal comes from the rule and not from a missing file.
    const struct
    {
        const char* path;
        const char* body;
        const char* mimeType;
    } cases[] = {
        { "/themes/My%20Theme.css", "blank", "text/css" },
        { "/themes/a+b.css", "plus", "text/css" },
        { "/themes/a%2Bb.css", "plus", "text/css" },
        { "/themes/a%20b.css", "space", "text/css" },
        { "/themes/bg.png?x", "png", "image/png" },
        { "/themes/full.css", "full", "text/css" },
        { "/themes/shipped.css", "shipped", "text/css" },
        { "/themes/../x.css", "<404>", "" },
        { "/themes/%2E%2E/x.css", "<404>", "" },
        { "/themes/%2E%2E%2Fx.css", "<404>", "" },
        { "/themes/a%2Fb.css", "<404>", "" },
        { "/themes/sub%2Fin.css", "<404>", "" },
        { "/themes/sub/in.css", "<404>", "" },
        { "/themes/..%5Cx.css", "<404>", "" },
        { "/themes/.hidden.css", "<404>", "" },
        { "/themes/%2Ehidden.css", "<404>", "" },
        { "/themes/sub", "<404>", "" },
        { "/themes/missing.css", "<404>", "" },
        { "/Themes/a+b.css", "<404>", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        const auto answer = get (c.path);
        EXPECT_EQ (text (answer), c.body);
        EXPECT_EQ (mimeType (answer), c.mimeType);
    }
}

TEST_F (PageResourcesTest, OnlyRegularThemeFilesWithinTheLimitAreServed)
{
    using pelk::test::SpecialFile;
    writeTheme (sharedThemes, "real.css", "real");
    // The relative target resolves next to the link, so alias.css ends at a regular file in the
    // same folder and is expected to be served.
    ASSERT_EQ (::symlink ("real.css", sharedThemes.getChildFile ("alias.css").getFullPathName().toRawUTF8()), 0);
    // Exactly at the limit, which is inclusive: the full maxFileBytes must come back.
    writeTheme (sharedThemes, "limit.css", juce::String::repeatedString ("x", (int) pelk::Themes::maxFileBytes));

    // Each kind is named by its number, so the loop below can ask for it again. Placing it is
    // asserted because a file that was never created would also answer "<404>" and make the later
    // check pass for nothing.
    for (const auto kind : pelk::test::allSpecialFiles)
        ASSERT_TRUE (placeSpecialFile (sharedThemes.getChildFile (juce::String ((int) kind) + ".css"), kind,
                                       user.get().getChildFile ("outside.css"), "outside"));

    EXPECT_EQ (text (get ("/themes/real.css")), "real");
    EXPECT_EQ (text (get ("/themes/alias.css")), "real");
    EXPECT_EQ (get ("/themes/limit.css")->data.size(), pelk::Themes::maxFileBytes);

    for (const auto kind : pelk::test::allSpecialFiles)
    {
        SCOPED_TRACE (pelk::test::describe (kind));
        EXPECT_EQ (text (get ("/themes/" + juce::String ((int) kind) + ".css")), "<404>");
    }
}

TEST_F (PageResourcesTest, ThePageOpensInTheStoredOrSystemModeWithTheSelectedThemeLinked)
{
    writeTheme (sharedThemes, "My Theme.css", "/* @theme Mine */");
    writeTheme (sharedThemes, "night.css", "");
    writeTheme (sharedThemes, "night.halcyra.css", "");
    writeTheme (productThemes, "full.css", "");

    // Rows build on each other, since a null leaves the stored value as it was; the unset cases
    // must therefore come first. Once a mode is stored the system mode no longer matters: "Dark"
    // is not exactly "dark", so it opens light even with a dark system. A plain theme replaces the
    // studio.css link, a night.halcyra.css beside night.css also replaces the product link, and a
    // theme from the product folder disables that link. A stored theme with no file leaves both
    // links as they were.
    const struct
    {
        const char* themeFile; // nullptr: not stored
        const char* mode;      // nullptr: not stored
        bool systemDark;
        const char* page;
    } cases[] = {
        { nullptr, nullptr, false, R"(<body class="light loading"><link href="studio.css"><link href="halcyra.css"> _theme_)" },
        { nullptr, nullptr, true, R"(<body class="dark loading"><link href="studio.css"><link href="halcyra.css"> _theme_)" },
        { nullptr, "dark", false, R"(<body class="dark loading"><link href="studio.css"><link href="halcyra.css"> _theme_)" },
        { nullptr, "Dark", true, R"(<body class="light loading"><link href="studio.css"><link href="halcyra.css"> _theme_)" },
        { "My Theme.css", "light", true, R"(<body class="light loading"><link href="themes/My%20Theme.css"><link href="halcyra.css"> _theme_)" },
        { "night.css", "light", false, R"(<body class="light loading"><link href="themes/night.css"><link href="themes/night.halcyra.css"> _theme_)" },
        { "full.css", "light", false, R"(<body class="light loading"><link href="themes/full.css"><link disabled> _theme_)" },
        { "gone.css", "light", false, R"(<body class="light loading"><link href="studio.css"><link href="halcyra.css"> _theme_)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.page);
        if (c.themeFile != nullptr)
            store ("themeFile", c.themeFile);
        if (c.mode != nullptr)
            store ("theme", c.mode);
        systemDark = c.systemDark;

        // The root path, the page's own name and the name with a query must all give the same
        // rewritten page.
        for (const auto* path : { "/", "/HalcyraUI.html", "/HalcyraUI.html?x=1" })
        {
            SCOPED_TRACE (path);
            const auto answer = get (path);
            EXPECT_EQ (text (answer), c.page);
            EXPECT_EQ (mimeType (answer), "text/html");
        }
    }
}

TEST (BuiltInPageFiles, TheFontAndFrontEndLibraryAreCarried)
{
    const pelk::Themes themes { "halcyra", "Halcyra" };
    const auto resources = pelk::PageResources::withBuiltInFiles (themes);

    for (const auto* path : { "/InterVariable.woff2", "/inter.css", "/index.js", "/check_native_interop.js", "/themes.js", "/studio.css", "/" })
    {
        SCOPED_TRACE (path);
        const auto answer = resources (path);
        ASSERT_TRUE (answer.has_value());
        EXPECT_FALSE (answer->data.empty());
    }

    // A WOFF2 file begins with the four bytes "wOF2", so this catches a font that is present but
    // is not in the format its name claims.
    const auto font = resources ("/InterVariable.woff2");
    EXPECT_EQ (juce::String (reinterpret_cast<const char*> (font->data.data()), 4), "wOF2");
}

// A theme's @import, font or image from the network or a loose file is never fetched.
TEST (BuiltInPageFiles, ThePageLoadsNothingFromOutsideThePlugin)
{
    const pelk::Themes themes { "halcyra", "Halcyra" };
    const auto page = pelk::PageResources::withBuiltInFiles (themes) ("/");
    ASSERT_TRUE (page.has_value());

    const auto html = juce::String::fromUTF8 (reinterpret_cast<const char*> (page->data.data()), (int) page->data.size());
    const auto policyAt = html.indexOf ("<meta http-equiv=\"Content-Security-Policy\"");
    ASSERT_GE (policyAt, 0);
    // A policy in a meta element does not cover what precedes it, so a stylesheet linked earlier
    // would load without it.
    EXPECT_LT (policyAt, html.indexOf ("<link")) << "before the first stylesheet";
    EXPECT_GT (policyAt, html.indexOf ("<head>"));

    // Takes the value of the content attribute alone, as the tag itself contains "http-equiv" and
    // would trip the check for "http" below. The single quotes around 'self' do not end the value.
    const auto policy = html.substring (policyAt).fromFirstOccurrenceOf ("content=\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
    // default-src is the fallback for fetch directives that are not given, so this start limits
    // them to the page's own origin and the juce: scheme.
    EXPECT_TRUE (policy.startsWith ("default-src 'self' juce:;"));
    EXPECT_FALSE (policy.containsIgnoreCase ("http")) << policy;
    EXPECT_FALSE (policy.contains ("*")) << policy;
}

// Its note for theme makers mentions the tags without forming any: a copy of the file must
// ask for no window size.
TEST (BuiltInPageFiles, StudioIsNamedByItsTagAndAsksForNoSize)
{
    const pelk::Themes themes { "halcyra", "Halcyra" };
    const auto studio = pelk::PageResources::withBuiltInFiles (themes) ("/studio.css");
    ASSERT_TRUE (studio.has_value());

    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (studio->data.data()), (int) studio->data.size());
    EXPECT_EQ (pelk::Themes::getTag (text, "theme"), "Studio");
    EXPECT_EQ (pelk::Themes::getTag (text, "compact"), "");
    EXPECT_EQ (pelk::Themes::getTag (text, "expanded"), "");
}

TEST (PageBackground, TheThemesBgTokenOfTheColourMode)
{
    // Has decoys around the right values: a commented-out dark rule with #ffffff that must be
    // ignored, a second colour token, and a dark media query that must not leak into the light
    // result.
    const auto studioLike = R"(/* a note on body.dark { --bg: #ffffff; } */
:root, body.light { --bg: #e7e3dd; --chassis: #f5f3ef; }
@media (prefers-color-scheme: dark) { :root { --bg: #131215; } }
body.dark { --bg: #131215; })";

    // Colours come back opaque, and #AbC doubles each digit to aabbcc. Three or six hex digits are
    // accepted here; eight digits, a non-hex digit and rgb() give no colour, and the search does
    // not move on to --chassis instead. A :root rule alone answers for light but not for dark, so
    // the caller can tell that the theme has no dark value.
    const struct
    {
        const char* css;
        bool dark;
        std::optional<juce::Colour> colour;
    } cases[] = {
        { studioLike, false, juce::Colour (0xffe7e3dd) },
        { studioLike, true, juce::Colour (0xff131215) },
        { ":root { --bg:#AbC; }", false, juce::Colour (0xffaabbcc) },
        { ":root { --bg: #e7e3dd }", false, juce::Colour (0xffe7e3dd) },
        { ":root { --bg: #e7e3dd; }", true, std::nullopt },
        { ":root { --bg: rgb(1, 2, 3); --chassis: #123456; }", false, std::nullopt },
        { ":root { --bg: #e7e3dz; }", false, std::nullopt },
        { ":root { --bg: #e7e3dd80; }", false, std::nullopt },
        { "", false, std::nullopt },
        { "body { --bg:", false, std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.css) + (c.dark ? " dark" : " light"));
        EXPECT_EQ (pelk::PageResources::findBackgroundColour (c.css, c.dark), c.colour);
    }
}

TEST_F (PageResourcesTest, TheBackgroundFollowsTheSelectedThemeAndModeElseStudio)
{
    writeTheme (sharedThemes, "plum.css", ":root { --bg: #402040; } body.dark { --bg: #100810; }");
    writeTheme (sharedThemes, "odd.css", ":root { --bg: hsl(0 0% 50%); }");
    // Needs its own instance because the fixture's lambda carries no studio.css, the sheet that
    // supplies the fallback colour. It is built before any setting is stored, so the colour has to
    // follow later changes.
    const pelk::PageResources withStudio { themes,
                                           [] (const juce::String& name) -> std::optional<juce::MemoryBlock>
                                           {
                                               const juce::String css = ":root { --bg: #e7e3dd; } body.dark { --bg: #131215; }";
                                               if (name == "studio.css")
                                                   return juce::MemoryBlock (css.toRawUTF8(), css.getNumBytesAsUTF8());
                                               return std::nullopt;
                                           },
                                           [this] { return systemDark; } };

    // Both settings are stored for every row, so these rows do not depend on their order. odd.css
    // offers no readable colour, so dark falls back to Studio's dark 131215, and the missing
    // gone.css falls back to Studio's light e7e3dd.
    const struct
    {
        const char* themeFile;
        const char* mode;
        juce::Colour colour;
    } cases[] = {
        { "", "light", juce::Colour (0xffe7e3dd) },
        { "", "dark", juce::Colour (0xff131215) },
        { "plum.css", "light", juce::Colour (0xff402040) },
        { "plum.css", "dark", juce::Colour (0xff100810) },
        { "odd.css", "dark", juce::Colour (0xff131215) },
        { "gone.css", "light", juce::Colour (0xffe7e3dd) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.themeFile) + " " + c.mode);
        store ("themeFile", c.themeFile);
        store ("theme", c.mode);
        EXPECT_EQ (withStudio.getBackgroundColour(), c.colour);
    }
}

} // namespace
