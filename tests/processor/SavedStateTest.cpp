/*
 * Checks how the processor's state goes out to the host as a block of bytes and comes back from
 * one. Helpers build or capture such a block, hand it to setStateInformation and read the outcome
 * through parameters, atomics and a probe; the tests compare that outcome, or a second save, with
 * what is expected. The model folder is set up before a processor is created and outlives it,
 * since the processor finds its models there. A restore on the message thread takes effect at
 * once, one from another thread leaves the model change queued until deliverAsyncUpdates, and a
 * restored groove seed reaches the step seeds when the next audio block runs.
 */
#include "Groove.h"
#include "ModelFolder.h"
#include "ProcessorProbe.h"
#include "PluginResources.h"
#include "SavedState.h"
#include "StateText.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <thread>

using pelk::test::ModelFolder;
using pelk::test::TestHost;

namespace
{
    // Sorted by input voice, then name: bass_drums.bin is entry 4.
    ModelFolder stateModels()
    {
        // The tests rely on this order for the "model" parameter: 0 is drums_bass.bin, which a new
        // processor loads, 1 drums_drums.bin, 2 drums_fx.bin, 3 drums_melody.bin and 4
        // bass_drums.bin. Adding or renaming a file shifts the indices they expect.
        return ModelFolder { "drums_bass.bin", "drums_drums.bin", "drums_fx.bin", "drums_melody.bin", "bass_drums.bin" };
    }

    // The host's wrapper around text: magic, length (the text's own unless given), text, NUL.
    juce::MemoryBlock wrap (const std::string& text, std::optional<juce::uint32> length = {}, bool terminated = true)
    {
        juce::MemoryOutputStream out;
        out.write ("VC2!", 4);
        // writeInt is little-endian, as the format needs. A given length may disagree with the
        // text, which is how a state that lies about its size is made.
        out.writeInt ((int) length.value_or ((juce::uint32) text.size()));
        // Written by size and not as a C string, so a NUL inside the text survives.
        out.write (text.data(), text.size());
        if (terminated)
            out.writeByte (0);
        return out.getMemoryBlock();
    }

    void restore (HalcyraAudioProcessor& processor, const juce::MemoryBlock& bytes)
    {
        // An exactly sized heap copy, so that a read past the end is caught.
        std::vector<char> exact ((const char*) bytes.getData(), (const char*) bytes.getData() + bytes.getSize());
        processor.setStateInformation (exact.data(), (int) exact.size());
    }

    juce::MemoryBlock save (HalcyraAudioProcessor& processor)
    {
        juce::MemoryBlock bytes;
        processor.getStateInformation (bytes);
        return bytes;
    }

    // Parameters hold a value from 0 to 1; this converts it to the parameter's real range, so a
    // test can name 80 for a velocity.
    float plain (HalcyraAudioProcessor& processor, const juce::String& id)
    {
        auto* parameter = processor.parameters.getParameter (id);
        return parameter->convertFrom0to1 (parameter->getValue());
    }

    // Goes through the notifying setter, so whatever listens to the parameter reacts as it would
    // to the host. For "model" that includes applying the model's preset, so a test sets the model
    // first and its own values after it.
    void set (HalcyraAudioProcessor& processor, const juce::String& id, float value)
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // A saved state's attributes and parameter values, whatever their order and number format.
    std::map<std::string, std::string> contents (const juce::MemoryBlock& bytes)
    {
        // Attribute names cannot contain a space, so the "PARAM " prefix keeps parameter ids apart
        // from the root's attributes. Values pass through std::to_string, which makes "4" and
        // "4.0" both "4.000000". Bytes that do not parse give an empty map.
        std::map<std::string, std::string> result;
        const auto xml = juce::AudioProcessor::getXmlFromBinary (bytes.getData(), (int) bytes.getSize());
        if (xml == nullptr)
            return result;

        for (int i = 0; i < xml->getNumAttributes(); ++i)
            result[xml->getAttributeName (i).toStdString()] = xml->getAttributeValue (i).toStdString();

        for (const auto* child : xml->getChildIterator())
            result["PARAM " + child->getStringAttribute ("id").toStdString()] = std::to_string (child->getDoubleAttribute ("value"));

        return result;
    }

    // The name of the model in use, not of the one the parameter points at: after a restore on
    // another thread the two can differ until the queued change has run. Empty when no model is
    // loaded.
    juce::String loadedModelFile (const HalcyraAudioProcessor& processor)
    {
        const auto* model = HalcyraProcessorProbe (processor).currentModel();
        return model != nullptr ? model->info.sourceFile.getFileName() : juce::String();
    }
}

TEST (SavedState, SavesTheWrapperAndAttributes)
{
    const auto models = stateModels();
    HalcyraAudioProcessor processor;
    set (processor, "model", 4);
    processor.grooveSeed.store (-42);

    const auto bytes = save (processor);
    // The wrapper alone takes 9 bytes: 4 of magic, 4 of length and the closing NUL. With more than
    // that there is some text, and the subtraction of 9 below cannot wrap round.
    ASSERT_GT (bytes.getSize(), 9u);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes.getData(), 4), "VC2!");
    EXPECT_EQ (juce::ByteOrder::littleEndianInt ((const char*) bytes.getData() + 4), (juce::uint32) bytes.getSize() - 9);
    EXPECT_EQ (bytes[bytes.getSize() - 1], 0);

    const auto xml = juce::AudioProcessor::getXmlFromBinary (bytes.getData(), (int) bytes.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Halcyra");
    EXPECT_EQ (xml->getIntAttribute ("stateVersion"), 3);
    EXPECT_EQ (xml->getStringAttribute ("modelFile"), "bass_drums.bin");
    EXPECT_EQ (xml->getStringAttribute ("grooveSeed"), "-42");
    EXPECT_EQ (xml->getIntAttribute ("scaleMask"), 0xFFF);
    EXPECT_EQ (xml->getNumChildElements(), 50);

    // The text starts after the 8 header bytes and is read as a C string, so it depends on the
    // closing NUL checked above. This pins the exact bytes, including the attribute order, which
    // the parsed XML above cannot show.
    const juce::String text ((const char*) bytes.getData() + 8);
    EXPECT_TRUE (text.startsWith (R"(<?xml version="1.0" encoding="UTF-8"?> <Halcyra stateVersion="3" )"
                                  R"(modelFile="bass_drums.bin" scaleRoot="0" scaleMask="4095" grooveSeed="-42">)"))
        << text;
    EXPECT_TRUE (text.contains (R"(<PARAM id="model" value="4"/>)")) << text;
}

TEST (SavedState, ARestoredStateGivesTheSameParametersModelScaleAndGroove)
{
    // The two paths differ in when the model changes: at once on the message thread, or later from
    // a queued update. Either way the model's preset must not land on top of the restored values.
    for (const bool onHostThread : { false, true })
    {
        SCOPED_TRACE (onHostThread ? "restored on a host thread" : "restored on the message thread");
        const auto models = stateModels();

        TestHost saved;
        auto& a = saved.processor;
        set (a, "model", 3);   // drums → melody: its preset applies, then the user's own values
        set (a, "velocitylo", 33);
        set (a, "continuity", 0.42f);
        set (a, "lock", -0.37f);
        set (a, "minnote", 50);
        set (a, "exportbars", 4);
        set (a, "scaleroot", 3);
        set (a, "scale", 36);   // Romanian Minor, whose mask Dorian #4 shares
        a.grooveSeed.store (-1234567890123456789);
        const auto bytes = save (a);

        TestHost restored;
        auto& b = restored.processor;
        // The fresh instance starts on another model than the saved one, so the restore has to
        // change the model, which is the step that could bring in a preset.
        ASSERT_EQ (loadedModelFile (b), "drums_bass.bin");

        if (onHostThread)
        {
            // Joined at once, so the restore is over but the model change has not run yet. Until
            // it does, restoredModelIndex holds 3, which marks the coming change as part of a
            // restore.
            std::thread ([&] { restore (b, bytes); }).join();
            EXPECT_EQ (b.restoredModelIndex.load(), 3) << "kept for the queued model change";
            restored.deliverAsyncUpdates();
        }
        else
        {
            restore (b, bytes);
        }

        EXPECT_EQ (b.restoredModelIndex.load(), -1);
        EXPECT_EQ (loadedModelFile (b), "drums_melody.bin");

        // Compares the raw 0 to 1 values exactly, without a tolerance: the text in the state has
        // to carry a float without loss.
        for (int i = 0; i < a.getParameters().size(); ++i)
        {
            auto* pa = dynamic_cast<juce::RangedAudioParameter*> (a.getParameters()[i]);
            SCOPED_TRACE (pa->paramID);
            EXPECT_EQ (pa->getValue(), b.getParameters()[i]->getValue()) << "no preset over the restored values";
        }

        EXPECT_EQ (b.scaleRoot.load(), 3);
        // The table holds masks for root 0, while the processor's mask has bit n for pitch class
        // n. On root 3 the table's mask is therefore rotated up by three places.
        EXPECT_EQ (b.scaleMask.load(), scale::rotateLeft (scale::known[8].mask, 3));
        // The mask alone cannot tell entry 36 from entry 8, which share it, so the saved choice
        // has to decide.
        EXPECT_EQ (b.params.scale->getIndex(), 36);
        EXPECT_EQ (b.grooveSeed.load(), a.grooveSeed.load());

        // The groove restarts from the restored seed: the same step seeds.
        restored.runBlock (64);
        EXPECT_EQ (HalcyraProcessorProbe (b).stepSeeds(), pelk::GrooveSeeds::fromSeed (a.grooveSeed.load()).stepSeeds);
        EXPECT_EQ (contents (save (b)), contents (bytes)) << "saving again gives the same state";

        // The next change of model is the user's: its preset applies.
        set (b, "model", 0);
        EXPECT_FLOAT_EQ (plain (b, "velocitylo"), 80.0f);
    }
}

// A state that fails to decode must have no effect at all, not even from parts that could be read
// before the fault.
TEST (SavedState, MalformedStatesChangeNothing)
{
    // Its root 2, mask 2741 and velocitylo 1 differ from a new processor's 0, 4095 and 80, so a
    // partly applied state shows up when the processor is saved again.
    const std::string valid = R"(<?xml version="1.0" encoding="UTF-8"?> <Halcyra stateVersion="3" grooveSeed="5" scaleRoot="2" scaleMask="2741"><PARAM id="velocitylo" value="1"/></Halcyra>)";

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
    };

    // The size is given because the literal contains NULs. The header promises 5 bytes of text and
    // the block ends right after it.
    juce::MemoryBlock eightBytes ("VC2!\x05\0\0\0", 8);

    // The length of 60 ends the text just after the attribute name stateVersion: 39 bytes of
    // declaration and space, then 21 of the root tag. The lone 0xF0 announces a four-byte
    // character, and with no NUL after it a decoder that trusts it would read beyond the exactly
    // sized copy.
    const Case cases[] = {
        { "8 bytes", eightBytes },
        { "length 0", wrap (valid, 0u) },
        { "another magic", [&] { auto b = wrap (valid); b[2] = '3'; return b; }() },
        { "not XML", wrap ("just some text") },
        { "another root element", wrap (R"(<Other grooveSeed="5"/>)") },
        { "text cut short by its length", wrap (valid, 60u) },
        { "NUL at offset 8", wrap (std::string ("\0", 1) + valid) },
        { "bytes that are not UTF-8", wrap (R"(<Halcyra grooveSeed="5" modelFile=")" + std::string ("\xff\xfe") + R"("/>)") },
        { "a UTF-8 lead byte at the very end, unterminated", wrap (R"(<Halcyra grooveSeed="5"/>)" + std::string ("\xf0"), {}, false) },
        { "a processing instruction after text, on which JUCE's parser never returns",
          wrap (R"(<?xml version="1.0"?> <Halcyra grooveSeed="5">a<?x?>b</Halcyra>)") },
        { "an attribute given twice", wrap (R"(<Halcyra grooveSeed="5"><PARAM id="scale" value="7" value="1"/></Halcyra>)") },
        { "an overlong UTF-8 form", wrap (R"(<Halcyra grooveSeed="5" a=")" + std::string ("\xc0\xaf") + R"("/>)") },
    };

    const auto models = stateModels();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new host for each case, so that a state wrongly accepted in one case cannot affect the
        // next.
        TestHost host;
        auto& p = host.processor;
        const auto before = save (p);
        const auto version = p.scaleVersion.load();

        restore (p, c.bytes);
        // Runs whatever the restore may have queued, so a late change is caught too.
        host.deliverAsyncUpdates();

        EXPECT_EQ (save (p), before);
        // The restart flag, the scale version and the pending model index are not part of the
        // saved bytes, so the comparison above would miss a change in them.
        EXPECT_FALSE (p.restartGrooveOnNextBlock.load());
        EXPECT_EQ (p.scaleVersion.load(), version);
        EXPECT_EQ (p.restoredModelIndex.load(), -1);
    }
}

// Covers the conversions from older versions and the limits on values out of range. A state
// without stateVersion counts as version 1, where Focus ("topp") ran the other way: 0.2 becomes 1
// - 0.2 = 0.8, and 0.95 would give 0.05 but is held at 0.1. From version 2 on the value is taken
// as it stands.
TEST (SavedState, RestoreMigratesAndChecksTheState)
{
    using Values = std::map<std::string, float>;

    struct Case
    {
        const char* name;
        std::string xml;
        Values expected;
        // What a state without scaleRoot or scaleMask leaves in a new processor: root 0 and all
        // twelve pitch classes.
        int root = 0, mask = 0xFFF;
        const char* modelFile = "drums_bass.bin";
    };

    // scaleMask is stored as a decimal number, so the table's masks are turned into decimal text.
    const auto dorianSharp4 = std::to_string (scale::known[8].mask);
    const auto dorian = std::to_string (scale::known[7].mask);

    // The mask outranks the stored scale choice unless both agree. Mask 0 on root 3 gains the
    // root's own bit, 1 << 3 = 0x008, which matches no known scale, so the choice becomes 38,
    // Custom. A model file name outranks the model index and is matched without regard to case.
    // Index 99 among five models becomes 4, and as the state then no longer names a real model,
    // that model's preset applies: velocitylo ends at 80, not the stored 33.
    const Case cases[] = {
        { "a root element in capitals restores", R"(<HALCYRA stateVersion="3"><PARAM id="velocitylo" value="33"/></HALCYRA>)",
          { { "velocitylo", 33 } } },
        { "version 1 turns Focus round", R"(<Halcyra><PARAM id="topp" value="0.2"/></Halcyra>)", { { "topp", 0.8f } } },
        { "version 1 Focus 0.95 is held at 0.1", R"(<Halcyra stateVersion="1"><PARAM id="topp" value="0.95"/></Halcyra>)", { { "topp", 0.1f } } },
        { "version 1 Focus 0 gives 1", R"(<Halcyra stateVersion="1"><PARAM id="topp" value="0"/></Halcyra>)", { { "topp", 1.0f } } },
        { "version 1 Focus without a value reads as 0.2", R"(<Halcyra stateVersion="1"><PARAM id="topp"/></Halcyra>)", { { "topp", 0.8f } } },
        { "version 2 keeps Focus", R"(<Halcyra stateVersion="2"><PARAM id="topp" value="0.2"/></Halcyra>)", { { "topp", 0.2f } } },
        { "root 14 is held at 11", R"(<Halcyra stateVersion="3" scaleRoot="14"/>)", { { "scaleroot", 11 }, { "scale", 0 } }, 11, 0xFFF },
        { "mask 0 on root 3 keeps the root's bit", R"(<Halcyra stateVersion="3" scaleRoot="3" scaleMask="0"/>)",
          { { "scaleroot", 3 }, { "scale", 38 } }, 3, 0x008 },
        { "Romanian Minor stays on its shared mask",
          R"(<Halcyra stateVersion="3" scaleMask=")" + dorianSharp4 + R"("><PARAM id="scale" value="36"/></Halcyra>)",
          { { "scale", 36 } }, 0, scale::known[8].mask },
        { "a choice that does not match the mask follows it",
          R"(<Halcyra stateVersion="3" scaleMask=")" + dorian + R"("><PARAM id="scale" value="0"/></Halcyra>)",
          { { "scale", 7 } }, 0, scale::known[7].mask },
        { "Custom for a known mask becomes that scale",
          R"(<Halcyra stateVersion="3" scaleMask=")" + dorian + R"("><PARAM id="scale" value="38"/></Halcyra>)",
          { { "scale", 7 } }, 0, scale::known[7].mask },
        { "version 2 model 12 finds bass_drums.bin, no preset",
          R"(<Halcyra stateVersion="2"><PARAM id="model" value="12"/><PARAM id="velocitylo" value="33"/></Halcyra>)",
          { { "model", 4 }, { "fourstyle", 1 }, { "velocitylo", 33 } }, 0, 0xFFF, "bass_drums.bin" },
        { "version 1 model 2 finds drums_drums.bin",
          R"(<Halcyra><PARAM id="model" value="2"/></Halcyra>)",
          { { "model", 1 }, { "fourstyle", 1 } }, 0, 0xFFF, "drums_drums.bin" },
        { "version 3 model file in other letters",
          R"(<Halcyra stateVersion="3" modelFile="BASS_Drums.bin"><PARAM id="model" value="0"/><PARAM id="velocitylo" value="33"/></Halcyra>)",
          { { "model", 4 }, { "velocitylo", 33 }, { "fourstyle", 0 } }, 0, 0xFFF, "bass_drums.bin" },
        { "a model file not installed keeps the stored index, no preset",
          R"(<Halcyra stateVersion="3" modelFile="fx_fx.bin"><PARAM id="model" value="2"/><PARAM id="velocitylo" value="33"/></Halcyra>)",
          { { "model", 2 }, { "velocitylo", 33 } }, 0, 0xFFF, "drums_fx.bin" },
        { "an index past the list is brought into range and gets its preset",
          R"(<Halcyra stateVersion="3"><PARAM id="velocitylo" value="33"/><PARAM id="model" value="99"/></Halcyra>)",
          { { "model", 4 }, { "velocitylo", 80 } }, 0, 0xFFF, "bass_drums.bin" },
        { "a parameter the state lacks keeps its value", R"(<Halcyra stateVersion="3"/>)",
          { { "velocitylo", 80 }, { "minnote", 28 } } },
        { "a value that is no number takes the default",
          R"(<Halcyra stateVersion="3"><PARAM id="continuity" value="nan"/><PARAM id="repeat" value="-inf"/></Halcyra>)",
          { { "continuity", 0.9f }, { "repeat", 0.0f } } },
        { "a scale root of many digits is held at 11",
          R"(<Halcyra stateVersion="3" scaleRoot="-99999999999999999999"/>)", { { "scaleroot", 0 } } },
    };

    const auto models = stateModels();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestHost host;
        auto& p = host.processor;
        // Restored on the message thread, so the model change is complete when this returns and no
        // queued update has to be delivered before the checks.
        restore (p, wrap (c.xml));

        // The tolerance allows for rounding on the way through the 0 to 1 range and, for a
        // migrated Focus, in the subtraction from 1.
        for (const auto& [id, value] : c.expected)
            EXPECT_NEAR (plain (p, id), value, 1.0e-5f) << id;

        EXPECT_EQ (p.scaleRoot.load(), c.root);
        EXPECT_EQ (p.scaleMask.load(), c.mask);
        EXPECT_EQ (loadedModelFile (p), c.modelFile);
        EXPECT_EQ (p.restoredModelIndex.load(), -1);
    }
}

// The seed is read like a leading integer: blanks and a sign are accepted, reading stops at the
// first character that is no digit, text without digits gives 0, and a number too large is held at
// the 64-bit limit.
TEST (SavedState, GrooveSeed)
{
    struct Case
    {
        const char* attribute;   // nullptr: none
        // Empty means no attribute, which differs from a seed of 0: "abc" gives 0 and restarts the
        // groove, while a missing attribute keeps both the seed and the running groove.
        std::optional<juce::int64> seed;
    };

    const Case cases[] = {
        { "-5", -5 }, { "+7", 7 }, { "  12abc", 12 }, { "abc", 0 },
        { "9223372036854775807", std::numeric_limits<juce::int64>::max() },
        { "-9223372036854775808", std::numeric_limits<juce::int64>::min() },
        { "99999999999999999999", std::numeric_limits<juce::int64>::max() },
        { nullptr, std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attribute != nullptr ? c.attribute : "none");
        TestHost host;
        auto& p = host.processor;
        const auto before = p.grooveSeed.load();
        const auto seedsBefore = HalcyraProcessorProbe (p).stepSeeds();

        const std::string seed = c.attribute != nullptr ? std::string (" grooveSeed=\"") + c.attribute + "\"" : std::string();
        restore (p, wrap ("<Halcyra stateVersion=\"3\"" + seed + "/>"));

        // Checked before a block runs, since the restart is carried out by the next block.
        EXPECT_EQ (p.restartGrooveOnNextBlock.load(), c.seed.has_value());
        EXPECT_EQ (p.grooveSeed.load(), c.seed.value_or (before));

        host.runBlock (64);
        // Without a seed the block must leave the step seeds alone, so they are compared with
        // those read before the restore.
        EXPECT_EQ (HalcyraProcessorProbe (p).stepSeeds(),
                   c.seed.has_value() ? pelk::GrooveSeeds::fromSeed (*c.seed).stepSeeds : seedsBefore);
    }
}

TEST (SavedState, ARestoredScaleIsPostedAndSynchronised)
{
    TestHost host;
    auto& p = host.processor;
    // 0x095 is binary 1001 0101, so bits 0, 2, 4 and 7 are set; bit 0 is the root's, so the
    // restore has nothing to add to the mask.
    const int version = p.scaleVersion.load();
    const int custom = 0x095;   // C, E, G, A#... no known scale on C

    restore (p, wrap (R"(<Halcyra stateVersion="3" scaleRoot="0" scaleMask=")" + std::to_string (custom) + R"("/>)"));

    EXPECT_EQ (p.scaleMask.load(), custom);
    // The version must move, as it is the sign that a new scale was posted.
    EXPECT_GT (p.scaleVersion.load(), version);
    EXPECT_EQ (p.params.scale->getIndex(), 38);
    host.deliverAsyncUpdates();
    // The queued synchronisation must not turn Custom into something else, and must clear its
    // pending flag when it is done.
    EXPECT_EQ (p.params.scale->getIndex(), 38);
    EXPECT_FALSE (p.scaleSyncPending.load());
}

// Short text keeps states readable, but exactness comes first: if a float came back slightly
// changed, a state would not save back to the same bytes.
TEST (SavedState, ValuesAreWrittenInTheShortestTextThatReadsBackExactly)
{
    const struct
    {
        float value;
        const char* text;
    } cases[] = { { 1.0f, "1" }, { 0.0f, "0" }, { 100.0f, "100" }, { 0.42f, "0.42" }, { -0.37f, "-0.37" }, { 1.0e-5f, "1e-05" } };

    for (const auto& c : cases)
        EXPECT_EQ (pelk::state::formatValue (c.value), c.text) << c.value;

    // JUCE reads numbers with arithmetic of its own: every text must read back as its float.
    std::mt19937 random (7);
    // The generator's fixed seed makes a failure repeatable. Half the values come from an everyday
    // range; the rest are random bit patterns, which also reach the tiny and huge magnitudes that
    // need an exponent.
    std::uniform_real_distribution<float> spread (-200.0f, 200.0f);
    std::uniform_int_distribution<std::uint32_t> anyBits;

    for (int i = 0; i < 20000; ++i)
    {
        auto value = i % 2 == 0 ? spread (random) : std::bit_cast<float> (anyBits (random));
        // Random bits also give infinities and NaN, which are outside this round trip; NaN would
        // not even equal itself.
        if (! std::isfinite (value))
            continue;

        const auto text = pelk::state::formatValue (value);
        ASSERT_EQ ((float) text.getDoubleValue(), value) << text;
    }
}

namespace
{
    // A state restored by a fresh instance and saved again: the bytes it was restored from.
    void expectSavedBackTheSame (const juce::MemoryBlock& first)
    {
        // The argument must itself come from save(): a text written by hand would fail on its
        // layout alone. The caller's model folder must still be in place, as the new instance
        // loads its models from it.
        TestHost fresh;
        restore (fresh.processor, first);
        fresh.deliverAsyncUpdates();
        const auto second = save (fresh.processor);
        // Compared as text first, because a failure then prints both states; the byte comparison
        // after it also covers the header and the closing NUL.
        EXPECT_EQ (juce::String ((const char*) second.getData() + 8), juce::String ((const char*) first.getData() + 8));
        EXPECT_EQ (second, first);
    }
}

TEST (SavedState, ARestoredStateSavesBackTheSameBytes)
{
    {
        // Every shipped model with its preset, and values of every kind moved off it.
        pelk::ScopedPluginResourceDirectory resources (juce::File (PELK_SHIPPED_MODELS_DIR));
        const int modelCount = (int) HalcyraAudioProcessor().models.size();
        // With no models found the loop below would do nothing and the test would pass without
        // checking anything.
        ASSERT_GT (modelCount, 1);

        for (int model = 0; model < modelCount; ++model)
        {
            SCOPED_TRACE (model);
            TestHost host;
            auto& p = host.processor;
            // Set before the others, since the preset this brings in would overwrite them.
            set (p, "model", (float) model);
            set (p, "continuity", 0.4237f);
            set (p, "lock", -0.37f);
            set (p, "temperature", 1.0f);
            set (p, "minnote", 50);
            set (p, "scaleroot", 3);
            set (p, "scale", 7);
            // Far beyond 2^53, so a seed that passed through a double anywhere would lose its last
            // digits.
            p.grooveSeed.store (-1234567890123456789 + model);
            host.deliverAsyncUpdates();

            expectSavedBackTheSame (save (p));
        }
    }

    // States of older versions, and of this one as an older build wrote it (other attribute
    // order, values of both number formats).
    const auto models = stateModels();
    // The long continuity value is 0.42 as a float written out with a double's digits; it must
    // read back as the same float. The last state also holds a parameter id the processor does not
    // have.
    const char* older[] = {
        R"(<Halcyra><PARAM id="model" value="12"/><PARAM id="topp" value="0.3"/><PARAM id="continuity" value="0.5"/></Halcyra>)",
        R"(<Halcyra stateVersion="2" scaleRoot="2" scaleMask="1709"><PARAM id="model" value="2.0"/><PARAM id="scale" value="7.0"/></Halcyra>)",
        R"(<?xml version="1.0" encoding="UTF-8"?> <Halcyra grooveSeed="-42" stateVersion="3" modelFile="bass_drums.bin" scaleRoot="2" )"
        R"(scaleMask="1709"><PARAM id="model" value="4.0"/><PARAM id="topp" value="0.5"/><PARAM id="velocitylo" value="33"/>)"
        R"(<PARAM id="continuity" value="0.4199999868869781"/><PARAM id="unknown" value="1.0"/></Halcyra>)",
    };

    for (const auto* text : older)
    {
        SCOPED_TRACE (text);
        TestHost host;
        restore (host.processor, wrap (text));
        host.deliverAsyncUpdates();
        // These texts are not laid out as the processor writes them, so they are restored and
        // saved once, and it is that save which has to stay the same from then on.
        expectSavedBackTheSame (save (host.processor));
    }
}

// JUCE's XML writer turns "^" into "&#94;", a tab into "&#9;" and any character beyond ASCII
// into a reference of up to ten bytes; the restore may also add a parameter element for every
// parameter a state lacks, and the save its own attributes.
TEST (SavedState, WhatARestoreTookSavesToWhatARestoreTakes)
{
    // With stateVersion and scaleRoot this fills the root element to exactly maxAttributes. The
    // state is accepted, but the save's own modelFile, scaleMask and grooveSeed would take it over
    // the limit.
    std::string unknownAttributes;
    for (int i = 0; i < pelk::state::maxAttributes - 2; ++i)
        unknownAttributes += " u" + std::to_string (i) + "=\"1\"";

    const auto param = std::string (R"(<PARAM id="topp" value="0.25"/><PARAM id="temperature" value="1.5"/>)");
    const struct
    {
        const char* name;
        std::string text;
        // Unknown content is kept when the saved state still fits the limits and dropped when it
        // does not. Written out, 15,000 carets take 5 bytes each, 75,000 in all; 16,000 tabs take
        // 64,000; and 12,000 accented letters, 24,000 bytes when read, take 72,000.
        bool keepsWhatItDoesNotKnow;
    } cases[] = {
        { "15,000 carets in an unknown attribute",
          R"(<Halcyra stateVersion="3" scaleRoot="4" extra=")" + std::string (15000, '^') + "\">" + param + "</Halcyra>", false },
        { "16,000 tabs in an unknown attribute of a parameter",
          R"(<Halcyra stateVersion="3" scaleRoot="4"><PARAM id="topp" value="0.25" note=")" + std::string (16000, '\t')
              + R"("/><PARAM id="temperature" value="1.5"/></Halcyra>)", false },
        { "letters beyond ASCII",
          R"(<Halcyra stateVersion="3" scaleRoot="4" extra=")" + juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 12000).toStdString()
              + "\">" + param + "</Halcyra>", false },
        { "as many attributes as a state may have, before the save adds its own",
          R"(<Halcyra stateVersion="3")" + unknownAttributes + " scaleRoot=\"4\">" + param + "</Halcyra>", false },
        { "an unknown attribute that leaves no room for the parameters the restore adds",
          R"(<Halcyra stateVersion="3" scaleRoot="4" extra=")" + std::string (pelk::state::maxTextBytes - 300, 'x') + "\">"
              + param + "</Halcyra>", false },
        { "a few carets, which fit", R"(<Halcyra stateVersion="3" scaleRoot="4" extra="^^^">)" + param + "</Halcyra>", true },
    };

    const auto models = stateModels();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestHost host;
        restore (host.processor, wrap (c.text));
        host.deliverAsyncUpdates();
        // Stops here if the state was refused, as the checks below would then be looking at a
        // processor that never received it.
        ASSERT_EQ (plain (host.processor, "topp"), 0.25f) << "the state was taken";

        const auto first = save (host.processor);
        // Asks the decoder directly, so a save that goes over the limits is reported here and not
        // as a wrong parameter further down.
        ASSERT_NE (pelk::state::decode (first.getData(), (int) first.getSize()), nullptr) << "saved as a restore takes it";
        const juce::String saved ((const char*) first.getData() + 8);
        // The leading space makes these match attribute names. " u0=" stands for the whole
        // generated series.
        EXPECT_EQ (saved.contains (" extra=") || saved.contains (" note=") || saved.contains (" u0="), c.keepsWhatItDoesNotKnow);

        // Nothing the user had is lost, and the state saves back the same.
        TestHost fresh;
        restore (fresh.processor, first);
        fresh.deliverAsyncUpdates();
        EXPECT_EQ (plain (fresh.processor, "topp"), 0.25f);
        EXPECT_EQ (plain (fresh.processor, "temperature"), 1.5f);
        EXPECT_EQ (fresh.processor.scaleRoot.load(), 4);
        // None of the texts holds a seed, so this is the first processor's own, which must have
        // travelled in the save.
        EXPECT_EQ (fresh.processor.grooveSeed.load(), host.processor.grooveSeed.load());
        expectSavedBackTheSame (first);
    }
}

namespace
{
    struct Hostile
    {
        std::string name;
        juce::MemoryBlock bytes;
    };

    // 64 MiB of text between head and tail in a wrapper, made in place: on some machines
    // the first touch of that much memory takes seconds, so it is touched once.
    juce::MemoryBlock blob (const std::string& head, const std::string& tail)
    {
        // The text alone is 67,108,864 bytes; the block adds 8 of header and 1 NUL, which still
        // fits the int that setStateInformation takes.
        const size_t length = 64 << 20;
        juce::MemoryBlock bytes (8 + length + 1);
        auto* data = static_cast<char*> (bytes.getData());

        const auto lengthField = juce::ByteOrder::swapIfBigEndian ((juce::uint32) length);
        std::memcpy (data, "VC2!", 4);
        std::memcpy (data + 4, &lengthField, 4);
        std::memcpy (data + 8, head.data(), head.size());
        // The filler takes what head and tail leave of the length. The subtraction is unsigned, so
        // the two together must not be longer than the length.
        std::memset (data + 8 + head.size(), 'x', length - head.size() - tail.size());
        std::memcpy (data + 8 + length - tail.size(), tail.data(), tail.size());
        data[8 + length] = 0;
        return bytes;
    }

    std::vector<Hostile> hostileStates()
    {
        // Each would change the seed, the scale and a parameter if it were restored.
        const std::string start = R"(<?xml version="1.0" encoding="UTF-8"?> )";
        const std::string root = R"(<Halcyra stateVersion="3" scaleRoot="5" scaleMask="2741" grooveSeed="5")";
        const std::string param = R"(<PARAM id="velocitylo" value="33"/>)";

        // a0 is 100 characters and each further level repeats the one before ten times, so a7
        // expands to 100 x 10^7, a billion characters, from a text of well under two thousand
        // bytes. The state uses it twice.
        std::string bomb = "<!DOCTYPE Halcyra [<!ENTITY a0 \"" + std::string (100, 'x') + "\">";
        for (int level = 1; level < 8; ++level)
        {
            bomb += "<!ENTITY a" + std::to_string (level) + " \"";
            for (int i = 0; i < 10; ++i)
                bomb += "&a" + std::to_string (level - 1) + ";";
            bomb += "\">";
        }
        bomb += "]>";

        // Well-formed, so only its depth speaks against it: a parser that calls itself for each
        // element could run out of stack.
        std::string deep = start + root + ">";
        for (int i = 0; i < 100000; ++i)
            deep += "<a>";
        for (int i = 0; i < 100000; ++i)
            deep += "</a>";
        deep += param + "</Halcyra>";

        // The root is level 1, the loop adds maxNesting - 1 levels and the PARAM inside them is
        // one more, which makes maxNesting + 1.
        std::string pastTheLimit = start + root + ">";
        for (int i = 1; i < pelk::state::maxNesting; ++i)
            pastTheLimit += "<a>";
        pastTheLimit += param;
        for (int i = 1; i < pelk::state::maxNesting; ++i)
            pastTheLimit += "</a>";
        pastTheLimit += "</Halcyra>";

        std::vector<Hostile> states;
        states.push_back ({ "a self-referencing entity",
                            wrap (start + R"(<!DOCTYPE Halcyra [<!ENTITY a "x&a;">]>)" + root + R"( modelFile="&a;">)" + param + "</Halcyra>") });
        states.push_back ({ "an entity expansion bomb", wrap (start + bomb + root + R"( modelFile="&a7;&a7;">)" + param + "</Halcyra>") });
        states.push_back ({ "an external entity",
                            wrap (start + R"(<!DOCTYPE Halcyra [<!ENTITY x SYSTEM "file:///etc/passwd">]>)" + root + R"( modelFile="&x;">)" + param + "</Halcyra>") });
        // Refused although it declares nothing to expand: a document type is enough.
        states.push_back ({ "a document type without entities", wrap (start + "<!DOCTYPE Halcyra>" + root + ">" + param + "</Halcyra>") });
        states.push_back ({ "100,000-deep nesting", wrap (deep) });
        states.push_back ({ "nesting one past the limit", wrap (pastTheLimit) });
        states.push_back ({ "a 64 MiB blob", blob (start + root + ">", param + "</Halcyra>") });
        // 0xC3 opens a two-byte character, but 0x28 is not a continuation byte.
        states.push_back ({ "invalid UTF-8", wrap (start + root + " modelFile=\"\xc3\x28\">" + param + "</Halcyra>") });
        return states;
    }

    // Restores bytes (a memory block is allocated to its exact size, so a read past the end
    // is caught) and returns how long the restore took.
    double timedRestore (HalcyraAudioProcessor& processor, const juce::MemoryBlock& bytes)
    {
        // Calls setStateInformation directly, as the copy made by restore() would count towards
        // the time.
        const auto began = juce::Time::getMillisecondCounterHiRes();
        processor.setStateInformation (bytes.getData(), (int) bytes.getSize());
        return juce::Time::getMillisecondCounterHiRes() - began;
    }

    // A refused state leaves the processor as it was and returns at once. The bound only
    // catches a hang or a runaway cost; the times themselves are printed.
    void expectRefused (HalcyraAudioProcessor& p, const juce::MemoryBlock& bytes, double& slowest)
    {
        // Taken anew on each call, so one processor can serve a whole series of states. The
        // restart flag must be clear on entry, since it is expected to be clear afterwards and
        // nothing here resets it.
        const auto before = save (p);
        const auto model = loadedModelFile (p);
        const auto version = p.scaleVersion.load();
        const auto seed = p.grooveSeed.load();

        const auto took = timedRestore (p, bytes);

        EXPECT_LT (took, 1000.0);
        // Carries the maximum across calls for the caller to print; start it at 0.
        slowest = std::max (slowest, took);
        EXPECT_EQ (save (p), before);
        EXPECT_EQ (loadedModelFile (p), model);
        EXPECT_EQ (p.scaleVersion.load(), version);
        EXPECT_EQ (p.grooveSeed.load(), seed);
        EXPECT_FALSE (p.restartGrooveOnNextBlock.load());
    }
}

TEST (SavedState, HostileStatesChangeNothingAndReturnAtOnce)
{
    const auto models = stateModels();
    TestHost host;
    auto& p = host.processor;
    // Moved off the defaults, and to values other than the hostile states carry, so both a fall
    // back to defaults and a partial restore would be seen. The model comes first because of its
    // preset.
    set (p, "model", 2);
    set (p, "velocitylo", 50);
    double slowest = 0.0;

    for (const auto& state : hostileStates())
    {
        SCOPED_TRACE (state.name);
        expectRefused (p, state.bytes, slowest);
    }

    std::cout << "slowest refusal of a hostile state: " << slowest << " ms\n";
}

TEST (SavedState, AStateCutShortChangesNothing)
{
    const auto models = stateModels();
    TestHost saved;
    set (saved.processor, "model", 4);
    set (saved.processor, "velocitylo", 33);
    set (saved.processor, "scaleroot", 3);
    saved.processor.grooveSeed.store (-42);
    const auto whole = save (saved.processor);

    // Left at its defaults, which differ from the saved model, velocity and root, so anything
    // taken from a cut state would show.
    TestHost host;
    double slowest = 0.0;

    // Cuts before the NUL; without the NUL alone the text is whole and restores.
    for (size_t size = 0; size < whole.getSize() - 1; size += 10)
    {
        // Sizes run 0, 10, 20 and so on: first an empty block, then the header with 2 bytes of
        // text. The length field still gives the full length, so it promises more than is there.
        SCOPED_TRACE (size);
        expectRefused (host.processor, juce::MemoryBlock (whole.getData(), size), slowest);
    }

    std::cout << "slowest refusal of a cut state: " << slowest << " ms\n";
}
