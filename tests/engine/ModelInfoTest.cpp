/*
 * Checks how model files are described without loading them: voices, four-on-the-floor flag and
 * style come from the file name, and style names from a quick look into the file's headers. Files
 * are built in memory by the model writer, then cut short where a truncated input is wanted. The
 * later tests cover the list built from several files, its order, and how many bytes the look into
 * the headers may read.
 */
#include "ModelInfo.h"
#include "ModelWriter.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

using namespace pelk::modelfile;

namespace
{
    // JUCE's constructor from a plain char pointer expects ASCII, so text with an arrow or a
    // middle dot has to be marked as UTF-8.
    juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

    juce::StringArray peek (const juce::MemoryBlock& bytes)
    {
        // With false the stream refers to the block instead of copying it, so the block must
        // outlive the stream.
        juce::MemoryInputStream stream (bytes, false);
        return ModelInfo::peekStyleNames (stream);
    }

    // Gives each style one override with a single entry, so style data follows the header and the
    // reader has to step over it to reach the next name.
    std::vector<Style> namedStyles (int count)
    {
        std::vector<Style> styles;
        for (int i = 0; i < count; ++i)
            styles.push_back ({ "s" + std::to_string (i), { { {}, { { 1.0f, (uint32_t) i } } } } });
        return styles;
    }
}

TEST (ModelInfo, FileNames)
{
    struct Case
    {
        const char* file;
        bool listed;
        Voice input = Voice::Drums;
        Voice output = Voice::Drums;
        bool fourOnTheFloor = false;
        const char* style = "";
        const char* display = "";
    };

    // Matching ignores case, and underscores in the style part become spaces. The doubled
    // underscore in "bass_drums__house" thus leaves a style with a leading space, and its display
    // name keeps a small h because the first character is that space. A repeated "4otf" is
    // consumed before the style is taken, so "4otf_4otf_x" gives "x".
    const Case cases[] = {
        { "kit_general.bin", false },
        { "bass.bin", false },
        { "notes_bass.bin", false },
        { "bass__drums.bin", false },
        { "_bass_drums.bin", false },
        { "bass_drums.bin", true, Voice::Bass, Voice::Drums, false, "", "Bass \xe2\x86\x92 Drums" },
        { "Bass_Drums_House.bin", true, Voice::Bass, Voice::Drums, false, "house", "Bass \xe2\x86\x92 Drums \xc2\xb7 House" },
        { "bass_drums_4otf.bin", true, Voice::Bass, Voice::Drums, true, "", "Bass \xe2\x86\x92 Drums 4/4" },
        { "bass_drums_4otf_4otf_x.bin", true, Voice::Bass, Voice::Drums, true, "x", "Bass \xe2\x86\x92 Drums 4/4 \xc2\xb7 X" },
        { "bass_drums_4otf_house.bin", true, Voice::Bass, Voice::Drums, true, "house", "Bass \xe2\x86\x92 Drums 4/4 \xc2\xb7 House" },
        { "melody_fx_deep_house.bin", true, Voice::Melody, Voice::FX, false, "deep house", "Melody \xe2\x86\x92 FX \xc2\xb7 Deep house" },
        { "bass_drums__house.bin", true, Voice::Bass, Voice::Drums, false, " house", "Bass \xe2\x86\x92 Drums \xc2\xb7  house" },
        { "drums_melody_.bin", true, Voice::Drums, Voice::Melody, false, "", "Drums \xe2\x86\x92 Melody" },
        { "fx_bass_4OTF_Acid.bin", true, Voice::FX, Voice::Bass, true, "acid", "FX \xe2\x86\x92 Bass 4/4 \xc2\xb7 Acid" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const juce::File file ("/models/" + juce::String (c.file));
        const auto info = ModelInfo::fromFileName (file);

        // Must be an assertion that stops the test, since the checks below dereference the
        // optional.
        ASSERT_EQ (info.has_value(), c.listed);
        if (! c.listed)
            continue;

        EXPECT_EQ (info->sourceFile, file);
        EXPECT_EQ (info->inputVoice, c.input);
        EXPECT_EQ (info->outputVoice, c.output);
        EXPECT_EQ (info->fourOnTheFloor, c.fourOnTheFloor);
        EXPECT_EQ (info->style, utf8 (c.style));
        EXPECT_EQ (info->getDisplayName(), utf8 (c.display));
    }
}

TEST (ModelInfo, VoiceNames)
{
    EXPECT_EQ (ModelInfo::getVoiceName (Voice::Drums), "Drums");
    EXPECT_EQ (ModelInfo::getVoiceName (Voice::Bass), "Bass");
    EXPECT_EQ (ModelInfo::getVoiceName (Voice::Melody), "Melody");
    EXPECT_EQ (ModelInfo::getVoiceName (Voice::FX), "FX");
    // Values on either side of the four voices give an empty name instead of reading outside the
    // names.
    EXPECT_EQ (ModelInfo::getVoiceName ((Voice) 4), "");
    EXPECT_EQ (ModelInfo::getVoiceName ((Voice) -1), "");
}

TEST (ModelInfo, StyleNamePeek)
{
    const auto seventy = writeVersion2 ({}, namedStyles (70));
    auto threeOfFive = writeVersion2 ({}, namedStyles (5));
    // Three complete styles of 24 header and 16 data bytes end at 148, so the cut at 158 leaves 10
    // bytes of the fourth header. The names already read are kept.
    threeOfFive.setSize (16 + 8 + 4 + 3 * (24 + 16) + 10);   // cut inside the fourth style header

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        std::vector<juce::String> expected;
    };

    std::vector<juce::String> first64;
    for (int i = 0; i < 64; ++i)
        first64.push_back ("s" + juce::String (i));

    // Damaged or older files yield an empty list or the names read so far. The cut at 15 is one
    // byte short of the 16-byte file header; the cut at 24 ends right before the style count.
    const Case cases[] = {
        { "70 styles give the first 64", seventy, first64 },
        { "section ends after three headers", threeOfFive, { "s0", "s1", "s2" } },
        { "no styles", writeVersion2 ({}, {}), {} },
        { "version 1", writeVersion1 ({}), {} },
        { "legacy", writeLegacy ({}), {} },
        { "header cut short", juce::MemoryBlock (seventy.getData(), 15), {} },
        { "styles section past the end", [] { auto b = writeVersion2 ({}, namedStyles (1)); b.setSize (24); return b; }(), {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto names = peek (c.bytes);
        ASSERT_EQ (names.size(), (int) c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ (names[(int) i], c.expected[i]);
    }
}

TEST (ModelInfo, StyleNamesAreLatin1UpToTheFirstNul)
{
    // Byte 0xE9 is é in Latin-1 and must come back as the two UTF-8 bytes C3 A9. The empty name
    // keeps its place in the list, so positions still match the styles, and the sixteen-character
    // name is returned whole.
    auto bytes = writeVersion2 ({}, { { "caf\xe9", {} }, { "", {} }, { "0123456789abcdef", {} } });
    const auto names = peek (bytes);

    ASSERT_EQ (names.size(), 3);
    EXPECT_EQ (names[0], utf8 ("caf\xc3\xa9"));
    EXPECT_EQ (names[1], "");
    EXPECT_EQ (names[2], "0123456789abcdef");
}

TEST (ModelInfo, SortOrder)
{
    const std::vector<juce::String> stored { "bass_drums_b.bin", "bass_drums.bin", "Bass_melody.bin", "bass_bass_x.bin",
                                             "fx_drums.bin", "drums_bass_x.bin", "bass_drums_a.bin", "melody_fx.bin" };
    // Files are grouped by input voice in the order drums, bass, melody, FX, then sorted by file
    // name with case respected. "Bass_melody" leads its group because a capital B sorts before a
    // small one, and "bass_drums.bin" precedes "bass_drums_a.bin" because a dot sorts before an
    // underscore.
    const std::vector<juce::String> expected { "drums_bass_x.bin", "Bass_melody.bin", "bass_bass_x.bin", "bass_drums.bin",
                                               "bass_drums_a.bin", "bass_drums_b.bin", "melody_fx.bin", "fx_drums.bin" };

    juce::Array<juce::File> files;
    for (const auto& name : stored)
        files.add (juce::File ("/nowhere/" + name));
    // The name holds no pair of voices, so this file must be missing from the result.
    files.add (juce::File ("/nowhere/kit_house.bin"));

    const auto models = pelk::describeModels (files);

    std::vector<juce::String> names;
    for (const auto& info : models)
        names.push_back (info.sourceFile.getFileName());

    EXPECT_EQ (names, expected);
}

TEST (ModelInfo, DiscoveryPeeksVersion2Headers)
{
    pelk::test::TemporaryFolder folder;
    const auto v2 = folder.write ("bass_drums.bin", writeVersion2 ({}, { { "acid", {} }, { "4/4", {} } }));
    const auto v1 = folder.write ("melody_bass.bin", writeVersion1 ({}));

    // The files go in with melody first, but the bass model comes out at index 0 because of the
    // sort by input voice.
    const auto models = pelk::describeModels ({ v1, v2 });
    ASSERT_EQ (models.size(), 2u);
    EXPECT_EQ (models[0].styleNames, juce::StringArray ({ "acid", "4/4" }));
    EXPECT_TRUE (models[1].styleNames.isEmpty());
}

TEST (ModelInfo, ThePeekReadsOnlyHeaders)
{
    // Counts the bytes actually read, seeks excluded.
    struct CountingStream : juce::MemoryInputStream
    {
        using juce::MemoryInputStream::MemoryInputStream;
        int bytesRead = 0;

        // JUCE's typed reads such as readInt end up in this virtual function, so they are counted
        // too. Adding the returned number instead of the requested size keeps a short read at the
        // end honest.
        int read (void* destination, int size) override
        {
            const int n = juce::MemoryInputStream::read (destination, size);
            bytesRead += n;
            return n;
        }
    };

    std::vector<StyleOverride> overrides;
    for (uint32_t i = 0; i < 40; ++i)
        overrides.push_back ({ { i }, std::vector<Entry> (60, { 1.0f, i }) });

    Node tree;
    for (uint32_t i = 0; i < 40; ++i)
        tree.at ({ i }).entries = std::vector<Entry> (60, { 1.0f, i });

    const auto bytes = writeVersion2 (tree, { { "a", overrides }, { "b", overrides } });
    CountingStream stream (bytes, false);

    EXPECT_EQ (ModelInfo::peekStyleNames (stream), juce::StringArray ({ "a", "b" }));
    // That is the file header, the style count and two style headers, 68 bytes in total. The 7200
    // entries in the tree and the overrides must be skipped by seeking.
    EXPECT_EQ (stream.bytesRead, 16 + 4 + 2 * 24);
    EXPECT_GT (bytes.getSize(), 40000u);
}
