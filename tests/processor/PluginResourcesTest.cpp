/*
 * Checks how the path of a plug-in binary maps to its resource folder and how files are found
 * there. The path mapping is tested with made-up paths; the lookup is tried first from the test
 * program itself, which lies in no bundle, and then with a scoped override that points it to a
 * temporary folder and must stay alive while the lookups run.
 */
#include "PluginResources.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

TEST (PluginResources, ResourceFolderOfABinary)
{
    struct Case
    {
        const char* binary;
        const char* expected;
    };

    // A .vst3 binary counts only below Contents and an architecture folder, so Other/x86_64-linux
    // and a binary directly in the bundle give an empty path; a .lv2 binary lies directly in its
    // bundle.
    const Case cases[] = {
        { "/p/PelkHalcyra.vst3/Contents/x86_64-linux/PelkHalcyra.so", "/p/PelkHalcyra.vst3/Contents/Resources" },
        { "/p/PelkHalcyra.lv2/PelkHalcyra.so", "/p/PelkHalcyra.lv2/Resources" },
        { "/p/Pelk Halcyra.lv2/Pelk Halcyra.so", "/p/Pelk Halcyra.lv2/Resources" },
        { "/p/X.VST3/Contents/aarch64-linux/X.so", "/p/X.VST3/Contents/Resources" },
        { "/p/x.vst3/Other/x86_64-linux/x.so", "" },
        { "/p/x.vst3/x.so", "" },
        { "/usr/lib/x86_64-linux-gnu/libfoo.so", "" },
        { "/build/tests/processor_tests", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.binary);
        EXPECT_EQ (pelk::resourceDirectoryForBinary (juce::File (c.binary)).getFullPathName(), juce::String (c.expected));
    }
}

TEST (PluginResources, OutsideABundleNothingIsFound)
{
    EXPECT_EQ (pelk::getPluginResourceDirectory ("_Models"), juce::File());
    EXPECT_TRUE (pelk::findPluginResources ("_Models", "*").isEmpty());
}

TEST (PluginResources, FindsFilesDirectlyInTheFolderIgnoringCase)
{
    pelk::test::TemporaryFolder folder;
    for (const auto* name : { "bass_drums.bin", "KIT_HOUSE.BIN", "kit_general.bin", "notes.txt" })
        folder.write (name, juce::MemoryBlock (4, true));
    // This folder matches *.bin by name and the file below lies one level down; neither may appear
    // in the results.
    folder.get().getChildFile ("folder.bin").createDirectory();
    folder.get().getChildFile ("sub").createDirectory();
    folder.get().getChildFile ("sub/melody_fx.bin").replaceWithText ("x");

    const pelk::ScopedPluginResourceDirectory resources (folder.get());

    // Under the override the sub-folder name is not appended.
    for (const auto* sub : { "_Models", "_Themes", "" })
        EXPECT_EQ (pelk::getPluginResourceDirectory (sub), folder.get());

    struct Case
    {
        const char* wildcard;
        std::vector<juce::String> expected;
    };

    const Case cases[] = {
        { "*.bin", { "KIT_HOUSE.BIN", "bass_drums.bin", "kit_general.bin" } },
        { "kit_house.bin", { "KIT_HOUSE.BIN" } },
        { "Kit_General.Bin", { "kit_general.bin" } },
        { "kit_breaks.bin", {} },
        { "bass_drum?.bin", { "bass_drums.bin" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.wildcard);
        std::vector<juce::String> names;
        for (const auto& file : pelk::findPluginResources ("_Models", c.wildcard))
            names.push_back (file.getFileName());
        // Sorting makes the comparison independent of the search order; capitals sort before small
        // letters, so KIT_HOUSE.BIN comes first.
        std::sort (names.begin(), names.end());
        EXPECT_EQ (names, c.expected);
    }

    folder.get().deleteRecursively();
    EXPECT_TRUE (pelk::findPluginResources ("_Models", "*.bin").isEmpty());
}
