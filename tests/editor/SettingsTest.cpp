/*
 * Checks a settings store that keeps keys and values as one JSON object in a ".settings" file,
 * with one folder shared and one for each product. The tests save through the store or put a file
 * in place by hand, then load through the store and also read the file directly to compare.
 * Whatever is not a readable object within the limits has to behave like an empty store, and a
 * save that fails has to leave the old bytes and no temporary file. Stores and disks are built
 * afresh in each test, so no state passes from one to the next.
 */
#include "FullDisk.h"
#include "Settings.h"
#include "SpecialFiles.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

namespace
{
    // The folder stands first because both stores take its path when they are built. An empty
    // product name gives the shared store.
    struct Stores
    {
        pelk::test::TemporaryFolder home;
        pelk::Settings shared { "", home.get() };
        pelk::Settings product { "Halcyra", home.get() };

        juce::File productFile() const { return product.getDirectory().getChildFile (".settings"); }
    };

    // Reads the file without the store, so a test sees what was really written. Text that does not
    // parse gives a void value, whose getDynamicObject is null.
    juce::var parse (const juce::File& file) { return juce::JSON::parse (file.loadFileAsString()); }
}

TEST (Settings, Folders)
{
    Stores stores;
    EXPECT_EQ (stores.shared.getDirectory(), stores.home.get().getChildFile ("Pelk"));
    EXPECT_EQ (stores.product.getDirectory(), stores.home.get().getChildFile ("Pelk/Halcyra"));

    // Without a second argument the store lies in the user's real application-data folder. Only
    // the path is compared, so nothing is written there.
    const pelk::Settings user ("Halcyra");
    EXPECT_EQ (user.getDirectory(), juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Pelk/Halcyra"));
}

TEST (Settings, LoadFromNothingCreatesNothing)
{
    Stores stores;
    // The 5 is there to show that a failed load leaves the caller's value as it was, so a default
    // can be put in beforehand.
    juce::var value = 5;
    EXPECT_FALSE (stores.product.load ("expandedView", value));
    EXPECT_EQ (value, juce::var (5));
    EXPECT_FALSE (stores.home.get().getChildFile ("Pelk").exists());
}

TEST (Settings, SaveCreatesFoldersAndKeepsOtherKeys)
{
    Stores stores;
    ASSERT_TRUE (stores.product.save ("expandedView", true));
    EXPECT_TRUE (stores.productFile().existsAsFile());

    const auto written = parse (stores.productFile());
    ASSERT_NE (written.getDynamicObject(), nullptr);
    EXPECT_EQ (written.getDynamicObject()->getProperties().size(), 1);

    ASSERT_TRUE (stores.product.save ("liveFold", "x"));
    ASSERT_TRUE (stores.product.save ("expandedView", false));

    juce::var value;
    ASSERT_TRUE (stores.product.load ("expandedView", value));
    EXPECT_EQ (value, juce::var (false));
    ASSERT_TRUE (stores.product.load ("liveFold", value));
    EXPECT_EQ (value, juce::var ("x"));

    // This copies the properties. The parsed value is a temporary that dies at the end of the
    // statement, so a reference would dangle.
    const auto keys = parse (stores.productFile()).getDynamicObject()->getProperties();
    // Three saves, two keys: the second save of expandedView changed its value and added no entry.
    ASSERT_EQ (keys.size(), 2);
    EXPECT_EQ (keys.getName (0).toString(), "expandedView") << "an existing key keeps its place";

    // No temporary file is left beside the store.
    EXPECT_EQ (stores.product.getDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST (Settings, DamagedFilesReadAsEmptyAndAreReplaced)
{
    // Some of these are proper JSON but no object, others are empty or cut off; all have to count
    // as a store without keys.
    const char* texts[] = { "[1, 2]", "42", "", "{ \"theme\": ", "\"text\"", "null" };

    for (const auto* text : texts)
    {
        SCOPED_TRACE (text);
        Stores stores;
        stores.product.getDirectory().createDirectory();
        stores.productFile().replaceWithText (text);

        juce::var value;
        EXPECT_FALSE (stores.product.load ("theme", value));
        EXPECT_FALSE (stores.product.load ("", value));

        ASSERT_TRUE (stores.product.save ("theme", "dark"));
        const auto keys = parse (stores.productFile()).getDynamicObject()->getProperties();
        // One key only: the save started from an empty object and took nothing over from the
        // damaged text.
        ASSERT_EQ (keys.size(), 1);
        EXPECT_EQ (keys["theme"], juce::var ("dark"));
    }
}

TEST (Settings, HostileFilesReadAsEmptyAndASaveReplacesThem)
{
    using pelk::test::SpecialFile;
    // The object around the arrays is a level of its own: deep (3) gives {"theme": [[[]]]}, four
    // levels. So deep (maxDepth) is exactly one past the limit.
    const auto deep = [] (int depth) { return "{\"theme\": " + juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth) + "}"; };

    const struct
    {
        juce::String name;
        std::optional<SpecialFile> special;
        juce::String text;
    } cases[] = {
        { "nested 100,000 deep", std::nullopt, deep (100000) },
        { "nested one past the limit", std::nullopt, deep (pelk::Settings::fileLimits.maxDepth) },
        { "an escaped NUL", std::nullopt, R"({"theme": "a\u0000b"})" },
        { pelk::test::describe (SpecialFile::fifo), SpecialFile::fifo, {} },
        { pelk::test::describe (SpecialFile::deviceLink), SpecialFile::deviceLink, {} },
        { pelk::test::describe (SpecialFile::sparse600MB), SpecialFile::sparse600MB, {} },
        { pelk::test::describe (SpecialFile::linkOutOfFolder), SpecialFile::linkOutOfFolder, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Stores stores;
        const auto outside = stores.home.get().getChildFile ("elsewhere.json");

        // A special file makes its own parent folder; for plain text, create() does that before
        // the text is written.
        if (c.special)
            ASSERT_TRUE (pelk::test::placeSpecialFile (stores.productFile(), *c.special, outside, R"({"theme": "outside"})"));
        else
            ASSERT_TRUE (stores.productFile().create() && stores.productFile().replaceWithText (c.text));

        juce::var value;
        EXPECT_FALSE (stores.product.load ("theme", value));

        // The save must put a new file in this place instead of writing through the old one, where
        // a FIFO would wait for a reader and a link would lead the text elsewhere.
        ASSERT_TRUE (stores.product.save ("expandedView", true));
        EXPECT_TRUE (stores.product.load ("expandedView", value));
        // Still absent after the save, so nothing of the refused content was merged into the new
        // file.
        EXPECT_FALSE (stores.product.load ("theme", value));

        if (c.special == SpecialFile::linkOutOfFolder)
        {
            EXPECT_EQ (outside.loadFileAsString(), R"({"theme": "outside"})") << "what the link led to is left alone";
        }
    }
}

TEST (Settings, NothingIsSavedThatCouldNotBeReadBack)
{
    Stores stores;
    ASSERT_TRUE (stores.product.save ("kept", 1));
    juce::MemoryBlock before;
    ASSERT_TRUE (stores.productFile().loadFileAsData (before));

    // Wraps the number 1 in arrays, one for each level: nested (3) is [[[1]]].
    const auto nested = [] (int depth)
    {
        juce::var value = 1;
        for (int i = 0; i < depth; ++i)
            value = juce::Array<juce::var> { value };
        return value;
    };

    // The file's object adds one level to the value.
    const auto deepest = pelk::Settings::fileLimits.maxDepth - 1;
    // One level too many. If maxDepth were 10, deepest would be 9: a value of 10 levels is
    // refused, as the object makes it 11, and one of 9 is saved below.
    EXPECT_FALSE (stores.product.save ("deep", nested (deepest + 1)));
    // The text alone takes up the whole byte limit, so the key, quotes and braces push the file
    // past it.
    EXPECT_FALSE (stores.product.save ("long", juce::String::repeatedString ("x", (int) pelk::Settings::fileLimits.maxBytes)));

    juce::MemoryBlock after;
    ASSERT_TRUE (stores.productFile().loadFileAsData (after));
    EXPECT_EQ (after, before) << "a refused save leaves the file as it was";

    ASSERT_TRUE (stores.product.save ("deep", nested (deepest)));
    juce::var value;
    ASSERT_TRUE (stores.product.load ("deep", value));
    EXPECT_EQ (juce::JSON::toString (value, true), juce::JSON::toString (nested (deepest), true));
}

TEST (Settings, KeysAreExactAndNullCounts)
{
    Stores stores;
    stores.product.getDirectory().createDirectory();
    stores.productFile().replaceWithText (R"({ "Theme": "light", "gone": null, "nested": { "a": [1, 2] } })");

    // Starts as 1, so that a void value afterwards can only come from the stored null. A null
    // counts as present, and load returns true for it.
    juce::var value = 1;
    EXPECT_TRUE (stores.product.load ("gone", value));
    EXPECT_TRUE (value.isVoid());

    EXPECT_FALSE (stores.product.load ("theme", value));
    ASSERT_TRUE (stores.product.load ("Theme", value));
    EXPECT_EQ (value, juce::var ("light"));

    ASSERT_TRUE (stores.product.load ("nested", value));
    EXPECT_EQ (value["a"][1], juce::var (2));

    // An empty key is refused even though the file is in order.
    EXPECT_FALSE (stores.product.save ("", 1));
}

TEST (Settings, SharedAndProductStoresAreApart)
{
    Stores stores;
    ASSERT_TRUE (stores.shared.save ("theme", "dark"));
    ASSERT_TRUE (stores.product.save ("expandedView", true));

    EXPECT_TRUE (stores.home.get().getChildFile ("Pelk/.settings").existsAsFile());

    juce::var value;
    EXPECT_FALSE (stores.product.load ("theme", value));
    EXPECT_FALSE (stores.shared.load ("expandedView", value));
    EXPECT_TRUE (stores.shared.load ("theme", value));

    // A copy works on the same folder, so it finds what the first one saved.
    const pelk::Settings copy = stores.product;
    EXPECT_TRUE (copy.load ("expandedView", value));
}

TEST (Settings, AFolderInPlaceOfTheFile)
{
    Stores stores;
    stores.productFile().getChildFile ("keep").create();   // a folder that cannot simply be removed

    juce::var value;
    EXPECT_FALSE (stores.product.load ("theme", value));
    EXPECT_FALSE (stores.product.save ("theme", "dark"));
    EXPECT_TRUE (stores.productFile().getChildFile ("keep").existsAsFile());
    // The one entry counted is the ".settings" folder itself.
    EXPECT_EQ (stores.product.getDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1)
        << "the temporary file is removed";
}

class SettingsOnAFullDisk : public testing::TestWithParam<pelk::test::FullDisk::Kind>
{
};

TEST_P (SettingsOnAFullDisk, ASaveThatDoesNotFitFailsAndKeepsTheFile)
{
    using pelk::test::FullDisk;
    const FullDisk disk (GetParam());
    // Mounting needs rights that not every machine grants, so the case is skipped there instead of
    // failing.
    if (! disk.available())
        GTEST_SKIP() << "a tmpfs cannot be mounted here";

    const pelk::Settings store ("Halcyra", disk.get());
    // A small save that fits gives the failing one something to lose.
    ASSERT_TRUE (store.save ("expandedView", true));
    const auto file = store.getDirectory().getChildFile (".settings");
    juce::MemoryBlock previous, after;
    ASSERT_TRUE (file.loadFileAsData (previous));

    // The text is three times FullDisk::room long, and the save has to report the failure instead
    // of leaving a shortened file.
    EXPECT_FALSE (disk.writeWhenFull ([&] { return store.save ("liveFold", juce::String::repeatedString ("x", 3 * FullDisk::room)); }));

    ASSERT_TRUE (file.loadFileAsData (after));
    EXPECT_EQ (after, previous);
    EXPECT_EQ (store.getDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1)
        << "no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P (FullDisks, SettingsOnAFullDisk,
                          pelk::test::fullDisks(), pelk::test::fullDiskName);
