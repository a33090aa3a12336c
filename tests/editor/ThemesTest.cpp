/*
 * Checks how themes are found in the shared, product and plug-in folders, how their names, layouts
 * and view sizes are read from tags in CSS comments, and how a choice is stored and read back. The
 * tests write files into temporary folders and question one theme store, which has to see each
 * change without being rebuilt. Names and files are judged when they are read: a stored choice
 * that does not resolve gives the built-in theme, and a size that does not parse gives the
 * caller's fallback. The last test goes through the functions offered to the page, which answer
 * with result objects.
 */
#include "Themes.h"

#include "PluginResources.h"
#include "SpecialFiles.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

namespace
{

using Theme = pelk::Themes::Theme;

/** A user folder with the three theme folders, and the store the editor would build. */
class ThemesTest : public testing::Test
{
protected:
    juce::File write (const juce::File& dir, const juce::String& name, const juce::String& text) const
    {
        dir.createDirectory();
        const auto file = dir.getChildFile (name);
        file.replaceWithText (text);
        return file;
    }

    juce::File shared (const juce::String& name, const juce::String& text = {}) const { return write (sharedDir, name, text); }
    juce::File product (const juce::String& name, const juce::String& text = {}) const { return write (productDir, name, text); }
    juce::File plugin (const juce::String& name, const juce::String& text = {}) const { return write (pluginDir, name, text); }

    // Calls a native function as the page would. The reply lands in locals of this method, so the
    // function has to answer before it returns, and exactly once. An unknown name makes at()
    // throw.
    juce::var call (const pelk::WebViewOptions& options, const juce::String& name, juce::Array<juce::var> arguments) const
    {
        juce::var reply;
        auto calls = 0;
        options.getNativeFunctions().at (name) (arguments, [&] (juce::var r) { reply = r; ++calls; });
        EXPECT_EQ (calls, 1);
        return reply;
    }

    // Stores the choice through a settings object of its own, without any check of the name. A
    // failed ASSERT leaves only this helper, not the test that called it.
    void select (const juce::String& file) const { ASSERT_TRUE (pelk::Settings ({}, user.get()).save ("themeFile", file)); }

    // The order of the members counts: the folders come first, then the lookup and the paths taken
    // from them, and the theme store last.
    pelk::test::TemporaryFolder user;
    pelk::test::TemporaryFolder resources;
    const pelk::ScopedPluginResourceDirectory resourceLookup { resources.get() };
    juce::File sharedDir = user.get().getChildFile ("Pelk/Themes");
    juce::File productDir = user.get().getChildFile ("Pelk/Halcyra/Themes");
    juce::File pluginDir = resources.get();
    pelk::Themes themes { "halcyra", "Halcyra", user.get() };
};

// The order is also the precedence, since a name found in several folders goes to the first.
TEST_F (ThemesTest, FoldersComeSharedThenProductThenPlugin)
{
    const auto folders = themes.getFolders();
    ASSERT_EQ (folders.size(), 3);
    EXPECT_EQ (folders[0].dir, sharedDir);
    EXPECT_FALSE (folders[0].isProductFolder);
    EXPECT_EQ (folders[1].dir, productDir);
    EXPECT_TRUE (folders[1].isProductFolder);
    EXPECT_EQ (folders[2].dir, pluginDir);
    EXPECT_FALSE (folders[2].isProductFolder);
}

TEST_F (ThemesTest, FindFileRefusesUnsafeNamesAndSkipsTheProductFolderWithoutFlag)
{
    shared ("a.css");
    product ("p.css");
    plugin ("a.css");
    plugin ("b.css");
    shared (".hidden.css");
    sharedDir.getChildFile ("dir.css").createDirectory();

    // "a.css" lies in the shared and the plug-in folder, and the shared one wins. "p.css" lies in
    // the product folder only, so it is found with a flag and not without one. Names with a
    // separator, a colon or a leading dot are refused even where they would lead to a real file,
    // as "../Themes/a.css" does.
    const struct
    {
        const char* name;
        bool withFlag;
        juce::File expected;
        bool expectedFlag;
    } cases[] = {
        { "a.css", false, sharedDir.getChildFile ("a.css"), false },
        { "b.css", true, pluginDir.getChildFile ("b.css"), false },
        { "p.css", true, productDir.getChildFile ("p.css"), true },
        { "p.css", false, {}, false },
        { "", true, {}, false },
        { ".hidden.css", true, {}, false },
        { "../Themes/a.css", true, {}, false },
        { "x/a.css", true, {}, false },
        { "x\\a.css", true, {}, false },
        { "c:a.css", true, {}, false },
        { "..", true, {}, false },
        { "dir.css", true, {}, false },
        { "missing.css", true, {}, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto flag = false;
        // Passing nullptr is how a caller says that it cannot tell a product theme apart, and the
        // product folder is then left out. Not found is an empty File.
        EXPECT_EQ (themes.findFile (c.name, c.withFlag ? &flag : nullptr), c.expected);
        EXPECT_EQ (flag, c.expectedFlag);
    }
}

TEST (ThemeTags, OnlyTagsAtALineStartInsideBlockCommentsCount)
{
    const struct
    {
        const char* content;
        const char* value;
    } cases[] = {
        { "/* @theme Night */", "Night" },
        { "/*\n * @theme  Deep Blue \n */", "Deep Blue" },
        { "/** @theme Starred */", "Starred" },
        { "/* @theme\n*/ /* @theme Second */", "Second" },
        { "/* @theme \n @theme Later */", "Later" },
        { "/* by someone @theme Hidden */", "" },
        { "/* * * @theme Spaced */", "" },
        { "@theme Outside\n/* x */", "" },
        { "/* @themes Plural */", "" },
        { "/* @theme", "" },
        { "/* @theme Unclosed", "Unclosed" },
        { "/* a */ text @theme X /* @theme Y */", "Y" },
        { "/*\r\n\t** \t@theme Tabbed\r\n*/", "Tabbed" },
        { "/* @theme Caf\xc3\xa9 \xe2\x99\xaa */", "Caf\xc3\xa9 \xe2\x99\xaa" },
        { "/* @theme*/ /* @theme\tT */", "T" },
        { "", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.content);
        // Both sides are decoded as UTF-8, because the plain String constructor expects ASCII and
        // two rows hold other characters, or rather bytes beyond it.
        EXPECT_EQ (pelk::Themes::getTag (juce::String::fromUTF8 (c.content), "theme"), juce::String::fromUTF8 (c.value));
    }
}

// 20,000 markers on lines of their own, in comments of their own and on one line: the reading
// looks at each once (its time is measured by the reader benchmark).
TEST (ThemeTags, ManyMarkersAreEachLookedAtOnce)
{
    // The empty tags have no value, so the search must go past all 20,000 of them to reach "Last".
    const auto lines = juce::String::repeatedString (" * @theme \n", 20000);
    EXPECT_EQ (pelk::Themes::getTag ("/*\n" + lines + " * @theme Last\n */", "theme"), "Last");
    EXPECT_EQ (pelk::Themes::getTag (juce::String::repeatedString ("/* @theme */", 20000) + "/* @theme Last */", "theme"), "Last");
    // Here "x" stands before the first marker, so none of them is at the start of the line and the
    // result is empty.
    EXPECT_EQ (pelk::Themes::getTag ("/* x " + juce::String::repeatedString ("@theme ", 20000) + "*/", "theme"), "");
}

TEST_F (ThemesTest, ListingMergesFoldersSortsByNameAndPutsTheBuiltInFirst)
{
    // The shared night.css hides the plug-in's Night.CSS, as names are matched without regard to
    // case; "Other Night" is therefore missing below. Companions and notes.txt are no themes and
    // get no entry of their own.
    shared ("night.css", "/* @theme Night */");
    shared ("night.halcyra.css", "/* @compact 900x600 */");
    shared ("Studio.css", "/* @theme Studio */");
    shared ("notes.txt");
    plugin ("Night.CSS", "/* @theme Other Night */");
    plugin ("amber.css");
    plugin ("Loud.CSS");
    product ("full.css", "/* @theme <b>Bold</b> */");
    product ("full.halcyra.css");
    shared ("My Theme+1.css");

    const auto reply = themes.listThemes();
    const auto json = juce::JSON::toString (reply, true);

    // Sorted by shown name, ignoring case: full.css comes right after the built-in because it is
    // called "<b>Bold</b>". Its layout is empty although a companion lies beside it, since it is a
    // product theme. In an address, "My Theme+1" becomes "My%20Theme%2B1". The built-in and
    // Studio.css share a name and both stay, told apart by the empty file.
    EXPECT_EQ (json,
               R"({"themes": [{"file": "", "name": "Studio", "href": "studio.css", "layout": "halcyra.css"}, )"
               R"({"file": "full.css", "name": "<b>Bold</b>", "href": "themes/full.css", "layout": ""}, )"
               R"({"file": "amber.css", "name": "amber", "href": "themes/amber.css", "layout": "halcyra.css"}, )"
               R"({"file": "Loud.CSS", "name": "Loud", "href": "themes/Loud.CSS", "layout": "halcyra.css"}, )"
               R"({"file": "My Theme+1.css", "name": "My Theme+1", "href": "themes/My%20Theme%2B1.css", "layout": "halcyra.css"}, )"
               R"({"file": "night.css", "name": "Night", "href": "themes/night.css", "layout": "themes/night.halcyra.css"}, )"
               R"({"file": "Studio.css", "name": "Studio", "href": "themes/Studio.css", "layout": "halcyra.css"}], "selected": ""})");
}

TEST_F (ThemesTest, SpecialAndOversizedFilesAreNoThemes)
{
    using pelk::test::SpecialFile;
    // The peak never falls, so the difference at the end shows how far this test raised it.
    const auto peakBefore = pelk::test::peakMemoryMB();

    shared ("real.css", "/* @theme Real */");
    // The closing comment is 18 characters long, so the file has exactly maxFileBytes and must
    // still be listed; the limit itself is allowed.
    shared ("limit.css", juce::String::repeatedString (" ", (int) pelk::Themes::maxFileBytes - 18) + "/* @theme Limit */");
    sharedDir.getChildFile ("sub").createDirectory();
    shared ("sub/target.css", "/* @theme Inside */");
    // A link as such is no reason to refuse a file: this one leads to a place within the theme
    // folder. Its relative target is resolved from the folder of the link.
    ASSERT_EQ (::symlink ("sub/target.css", sharedDir.getChildFile ("inside.css").getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (placeSpecialFile (sharedDir.getChildFile ("fifo.css"), SpecialFile::fifo));
    ASSERT_TRUE (placeSpecialFile (sharedDir.getChildFile ("zero.css"), SpecialFile::deviceLink));
    ASSERT_TRUE (placeSpecialFile (sharedDir.getChildFile ("out.css"), SpecialFile::linkOutOfFolder, user.get().getChildFile ("out.css"),
                                   "/* @theme Outside */"));
    ASSERT_TRUE (placeSpecialFile (sharedDir.getChildFile ("huge.css"), SpecialFile::sparse600MB));
    ASSERT_TRUE (placeSpecialFile (sharedDir.getChildFile ("real.halcyra.css"), SpecialFile::fifo));

    juce::StringArray listed;
    // Kept in a variable because the loop walks an array that belongs to it.
    const auto reply = themes.listThemes();
    for (const auto& entry : *reply["themes"].getArray())
        listed.add (entry["file"].toString() + "=" + entry["name"].toString());

    EXPECT_EQ (listed.joinIntoString (", "), "=Studio, inside.css=Inside, limit.css=Limit, real.css=Real");

    for (const auto* name : { "fifo.css", "zero.css", "out.css", "huge.css", "real.halcyra.css" })
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (themes.findFile (name), juce::File());
        // The store accepts the name; it is getSelected that has to turn it down.
        select (name);
        EXPECT_EQ (themes.getSelected(), pelk::Themes::getBuiltIn());
    }

    select ("real.css");
    EXPECT_EQ (themes.getSelected().layout, "") << "a FIFO is no layout companion";
    // A size of 1 by 2 could come from no tag, as it is far below the smallest one accepted, so it
    // must be the fallback. The fallback itself is not held to the bounds.
    EXPECT_EQ (themes.getViewSize (true, { 1, 2 }), std::pair (1, 2));

    EXPECT_LT (pelk::test::peakMemoryMB() - peakBefore, 100) << "nothing of the 600 MB file or /dev/zero was read";
}

TEST_F (ThemesTest, SelectionFallsBackToTheBuiltInForNamesThatDoNotResolve)
{
    shared ("night.css", "/* @theme Night */");
    shared ("night.halcyra.css");
    shared ("plain.txt");
    product ("full.css");

    // Without a @theme tag the name is that of the file, so full.css is called "full". As a
    // product theme it has no layout and its flag is set. A companion such as night.halcyra.css
    // exists but cannot be selected as a theme.
    const struct
    {
        const char* stored;
        Theme expected;
    } cases[] = {
        { "night.css", { "night.css", "Night", "night.halcyra.css", false } },
        { "full.css", { "full.css", "full", {}, true } },
        { "night.halcyra.css", pelk::Themes::getBuiltIn() },
        { "plain.txt", pelk::Themes::getBuiltIn() },
        { "gone.css", pelk::Themes::getBuiltIn() },
        { "../Themes/night.css", pelk::Themes::getBuiltIn() },
        { ".night.css", pelk::Themes::getBuiltIn() },
    };

    // Nothing has been stored yet, which counts as choosing the built-in.
    EXPECT_EQ (themes.getSelected(), pelk::Themes::getBuiltIn());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        select (c.stored);
        EXPECT_EQ (themes.getSelected(), c.expected);
    }
}

TEST_F (ThemesTest, CompanionsAreFoundOnlyOutsideTheProductFolder)
{
    const auto night = shared ("night.css");
    product ("day.halcyra.css");
    const auto day = shared ("day.css");
    plugin ("dusk.halcyra.css");
    const auto dusk = plugin ("dusk.css");

    // The three companions are missing, in the product folder only, and in the plug-in folder;
    // only the last one counts.
    EXPECT_EQ (themes.makeTheme (night, false).layout, "");
    EXPECT_EQ (themes.makeTheme (day, false).layout, "");
    EXPECT_EQ (themes.makeTheme (dusk, false).layout, "dusk.halcyra.css");
    // The same file, taken as a product theme, gets no layout although the companion is there.
    EXPECT_EQ (themes.makeTheme (dusk, true).layout, "");
}

TEST_F (ThemesTest, ViewSizesComeFromTheCompanionOrAFullThemeWithinBounds)
{
    const std::pair fallback { 832, 520 };

    // A size is two plain numbers joined by "x" or "X", with nothing before, between or after. The
    // widths 400 and 399 lie on either side of the lower bound, and 4000 passes where 4001 does
    // not. The row with eleven digits is more than a 32-bit int can hold and must not wrap round
    // into the range.
    const struct
    {
        const char* tag;
        std::pair<int, int> expected;
    } cases[] = {
        { "1240x785", { 1240, 785 } },
        { "900X600", { 900, 600 } },
        { "400x4000", { 400, 4000 } },
        { "900 x 600", fallback },
        { "399x520", fallback },
        { "4001x600", fallback },
        { "1240x785x2", fallback },
        { "-500x600", fallback },
        { "12a0x600", fallback },
        { "99999999999x600", fallback },
    };

    shared ("night.css", "/* @compact 1000x700 */");
    select ("night.css");
    // The tag stands in the theme itself, where it does not count for a theme outside the product
    // folder; without a companion the fallback holds.
    EXPECT_EQ (themes.getViewSize (false, fallback), fallback);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.tag);
        // The companion is rewritten for each row while the theme store stays the same, so the
        // sizes must be read anew at each call.
        shared ("night.halcyra.css", juce::String ("/*\n * @compact ") + c.tag + "\n * @expanded 1300x800\n */");
        EXPECT_EQ (themes.getViewSize (false, fallback), c.expected);
    }

    // The last row left an unusable compact size in the companion, yet the expanded one is still
    // read: the two tags do not depend on each other.
    EXPECT_EQ (themes.getViewSize (true, fallback), std::pair (1300, 800));

    // A product theme carries its sizes in its own file. This one names no compact size, so that
    // view gets the fallback.
    product ("full.css", "/* @expanded 2000x1000 */");
    select ("full.css");
    EXPECT_EQ (themes.getViewSize (true, fallback), std::pair (2000, 1000));
    EXPECT_EQ (themes.getViewSize (false, fallback), fallback);

    // An empty name selects the built-in, which leaves the size to the caller.
    select ("");
    EXPECT_EQ (themes.getViewSize (true, { 1240, 785 }), std::pair (1240, 785));
}

TEST_F (ThemesTest, SettingsAreReadSharedThenProductThenOtherProduct)
{
    // The values are saved from the weakest store to the strongest, so each save has to take over
    // from the one before while the older values stay in their files.
    const pelk::Settings sharedStore ({}, user.get());
    const pelk::Settings productStore ("Halcyra", user.get());
    const pelk::Settings otherStore ("Orrin", user.get());
    juce::var value;

    EXPECT_FALSE (themes.loadSetting ("theme", value));

    // The theme store was built for "Halcyra" and never told of "Orrin", yet it finds that
    // product's setting when nothing nearer has one.
    ASSERT_TRUE (otherStore.save ("theme", "other"));
    EXPECT_TRUE (themes.loadSetting ("theme", value));
    EXPECT_EQ (value, juce::var ("other"));

    ASSERT_TRUE (productStore.save ("theme", "product"));
    EXPECT_TRUE (themes.loadSetting ("theme", value));
    EXPECT_EQ (value, juce::var ("product"));

    ASSERT_TRUE (sharedStore.save ("theme", "shared"));
    EXPECT_TRUE (themes.loadSetting ("theme", value));
    EXPECT_EQ (value, juce::var ("shared"));
}

TEST_F (ThemesTest, NativeFunctionsStoreChoicesAndReplyAsResults)
{
    shared ("night.css");
    auto changes = 0;
    // The second argument is called when a theme is chosen; the counter shows how often.
    const auto options = themes.withNativeFunctions ({}, [&] { ++changes; });

    EXPECT_EQ (juce::JSON::toString (call (options, "selectTheme", { "night.css" }), true), R"({"success": true})");
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (call (options, "getThemes", {})["selected"], juce::var ("night.css"));

    // Stored as given; reading it back refuses the name.
    EXPECT_TRUE (static_cast<bool> (call (options, "selectTheme", { "../night.css" })["success"]));
    EXPECT_EQ (call (options, "getThemes", {})["selected"], juce::var (""));

    const struct
    {
        juce::Array<juce::var> arguments;
        // The argument is read as a boolean: 1 counts as true, and a call without arguments counts
        // as false and stores "light".
        const char* stored;
    } modes[] = { { { true }, "dark" }, { { false }, "light" }, { {}, "light" }, { { 1 }, "dark" } };

    for (const auto& mode : modes)
    {
        SCOPED_TRACE (mode.stored);
        EXPECT_TRUE (static_cast<bool> (call (options, "setDarkMode", mode.arguments)["success"]));
        juce::var value;
        EXPECT_TRUE (themes.loadSetting ("theme", value));
        EXPECT_EQ (value, juce::var (mode.stored));
    }

    // A file where the maker's folder should be makes every store fail.
    user.get().getChildFile ("Pelk").deleteRecursively();
    user.get().getChildFile ("Pelk").replaceWithText ("blocked");
    EXPECT_EQ (juce::JSON::toString (call (options, "selectTheme", { "x.css" }), true),
               R"({"success": false, "error": "Could not save the theme"})");
    // Three calls of selectTheme, three changes: the one that failed to save is counted too, and
    // the setDarkMode calls in between added none.
    EXPECT_EQ (changes, 3);
    EXPECT_EQ (juce::JSON::toString (call (options, "setDarkMode", { true }), true),
               R"({"success": false, "error": "Could not save dark mode"})");
}

} // namespace
