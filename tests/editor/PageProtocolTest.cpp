// Runs under Xvfb: the real editor on the real processor, spoken to through a fake helper as its page would.
#include "PluginEditor.h"
#include "PluginResources.h"

#include "ModelWriter.h"
#include "FakeHelper.h"
#include "ScopedHome.h"
#include "SpecialFiles.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>

namespace
{

void ignoreXErrors();

using pelk::test::pumpFor;
using pelk::test::pumpUntil;

// On one line, for failure texts, and to quote and escape a text that goes into an expected JSON.
juce::String json (const juce::var& value)
{
    return juce::JSON::toString (value, true);
}

/** Same JSON value, keys in the same order; numbers compare by value (2 and 2.0 are equal). */
bool sameValue (const juce::var& a, const juce::var& b)
{
    const auto isNumber = [] (const juce::var& v) { return v.isInt() || v.isInt64() || v.isDouble(); };

    if (isNumber (a) && isNumber (b))
        return (double) a == (double) b;

    if (a.isArray() && b.isArray())
    {
        const auto& x = *a.getArray();
        const auto& y = *b.getArray();
        // The sizes are compared first, as std::equal with three iterators reads as many elements
        // of y as x has.
        return x.size() == y.size()
            && std::equal (x.begin(), x.end(), y.begin(), [] (const auto& p, const auto& q) { return sameValue (p, q); });
    }

    if (a.getDynamicObject() != nullptr && b.getDynamicObject() != nullptr)
    {
        const auto& x = a.getDynamicObject()->getProperties();
        const auto& y = b.getDynamicObject()->getProperties();

        // Must come before the loop, which indexes both objects by x's count.
        if (x.size() != y.size())
            return false;

        for (int i = 0; i < x.size(); ++i)
            if (x.getName (i) != y.getName (i) || ! sameValue (x.getValueAt (i), y.getValueAt (i)))
                return false;

        return true;
    }

    // juce::var's == converts between types, so the text "1" equals the number 1. Comparing
    // isString as well tells them apart, and isArray keeps an array from matching anything else.
    return a.isArray() == b.isArray() && a == b && a.isString() == b.isString();
}

testing::AssertionResult isJson (const juce::var& actual, const juce::String& expected)
{
    // The expected text is parsed, not compared as text, so its spacing and line breaks do not
    // matter.
    if (sameValue (actual, juce::JSON::parse (expected)))
        return testing::AssertionSuccess();

    return testing::AssertionFailure() << json (actual) << " is not " << expected;
}

/** The editor of a processor, its web view on a fake helper's channel, shown on the desktop
    (events reach only a shown page) with the page loaded. */
class EditorPage
{
public:
    // The editor is created first, on the helper's channel, and only then shown; the constructor
    // returns once the page has loaded, so tests can call it at once. The X error handler must be
    // in place before the window goes on the desktop.
    explicit EditorPage (HalcyraAudioProcessor& processor)
        : editor (createEditor (processor))
    {
        ignoreXErrors();
        editor->addToDesktop (0);
        editor->setVisible (true);
        EXPECT_TRUE (pumpUntil ([this] { return helper.generation() > 0; })) << "the page loads once shown";
    }

    // Runs before the members go: the window leaves the desktop, then the editor is destroyed, and
    // last the helper.
    ~EditorPage() { editor->removeFromDesktop(); }

    juce::var call (const juce::String& name, const juce::Array<juce::var>& params = {}) { return helper.call (name, params); }

    /** Calls a native function without waiting for its answer; returns the call's id. */
    int startCall (const juce::String& name)
    {
        // Taken from the helper's own counter and counted up, so that no two calls started here
        // share an id.
        const auto id = helper.nextResultId++;
        // The name goes into the JSON as it is, so it must need no escaping.
        helper.postMessage ("__juce__invoke", juce::JSON::parse (R"({"name": ")" + name + R"(", "params": [], "resultId": )" + juce::String (id) + "}"));
        return id;
    }

    // Counts since the page was created, so a test that looks for new events compares with an
    // earlier count.
    size_t eventCount (const juce::String& id) { return helper.eventsWithId (id).size(); }

    // Declared before the editor, because createEditor needs its channel, and so destroyed after
    // it.
    pelk::test::FakeHelper helper;
    std::unique_ptr<HalcyraAudioProcessorEditor> editor;

private:
    HalcyraAudioProcessorEditor* createEditor (HalcyraAudioProcessor& processor)
    {
        const auto fd = helper.editorEnd();
        // The starter is static, shared by all web views, so it is set for this one construction
        // and emptied right after; otherwise a later web view would be given this editor's
        // descriptor. The one descriptor serves both directions.
        pelk::WebViewComponent::setHelperStarter ([fd] { return pelk::WebViewComponent::Helper { fd, fd, 0 }; });
        auto* created = new HalcyraAudioProcessorEditor (processor);
        pelk::WebViewComponent::setHelperStarter ({});
        return created;
    }
};

class PageProtocolTest : public testing::Test
{
protected:
    // The order of these members matters: the home and the empty resource folder must be in place
    // before the host builds its processor, and the processor before the editor. They are
    // destroyed in reverse.
    const pelk::test::ScopedHome home;
    pelk::test::TemporaryFolder pluginResources;
    const pelk::ScopedPluginResourceDirectory resourceLookup { pluginResources.get() };
    pelk::test::TestHost host;
    EditorPage editorPage { host.processor };
    HalcyraAudioProcessor& processor = host.processor;
};

// A length below 0 marks a note that still sounds, and a lane of 0 or more a drum hit.
pelk::CapturedNote note (double start, double length, int pitch, int lane = -1)
{
    return { start, length, pitch, 100, lane >= 0 ? 10 : 1, lane };
}

//==============================================================================
TEST_F (PageProtocolTest, SetScaleBringsRootAndMaskIntoRangeAndKeepsTheRootInTheScale)
{
    // The cases run in order on one processor, each starting from the scale the last one left:
    // "the same scale again" must change nothing, and the calls with too few arguments answer with
    // the scale as it stands.
    const struct
    {
        const char* name;
        juce::Array<juce::var> arguments;
        // The root wraps within the octave and its bit is added to the mask: 25 becomes 1, and
        // 0x91 with bit 1 is 0x93. 1.0e20 gives 7 because it is held to the largest int,
        // 2147483647, which leaves 7 when divided by 12; so 5 becomes 0x85.
        int root, mask;
        bool changes;
    } cases[] = {
        { "root below range", { -1, 0 }, 11, 2048, true },
        { "root above range", { 12, 0 }, 0, 1, true },
        { "mask beyond twelve bits", { 0, 65535 }, 0, 4095, true },
        { "the same scale again", { 0, 65535 }, 0, 4095, false },
        { "root two octaves up", { 25, 0x91 }, 1, 0x93, true },
        { "a number past the integer range", { 1.0e20, 5 }, 7, 0x85, true },
        { "texts read as 0", { "D", "major" }, 0, 1, true },
        { "one argument", { 5 }, 0, 1, false },
        { "no arguments", {}, 0, 1, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The version must rise by exactly one for a change and stay for a repeat, as it is what
        // tells others that the scale moved.
        const auto versionBefore = processor.scaleVersion.load();

        const auto reply = editorPage.call ("setScale", c.arguments);

        EXPECT_TRUE (isJson (reply, "{\"root\": " + juce::String (c.root) + ", \"mask\": " + juce::String (c.mask) + "}"));
        EXPECT_EQ (processor.scaleRoot.load(), c.root);
        EXPECT_EQ (processor.scaleMask.load(), c.mask);
        EXPECT_EQ (processor.scaleVersion.load(), versionBefore + (c.changes ? 1 : 0));
    }

    // The parameters follow the page's scale (the processor's asynchronous update): D major.
    editorPage.call ("setScale", { 2, 0xad6 });
    // 0xad6 has bits 1, 2, 4, 6, 7, 9 and 11, the notes of D major counted from C and not from the
    // root. The root was 0 before, so a value above 0 shows that the update has arrived.
    EXPECT_TRUE (pumpUntil ([&] { return processor.parameters.getParameter ("scaleroot")->getValue() > 0.0f; }));
    EXPECT_EQ (processor.parameters.getParameter ("scale")->getCurrentValueAsText(), "Ionian, Major");

    // Long enough for the editor's timer to tick several times, so an echo would have been sent by
    // now.
    pumpFor (150);
    EXPECT_EQ (editorPage.eventCount ("scaleChanged"), 0u) << "the page's own scale is not echoed";
}

TEST_F (PageProtocolTest, ScaleChangesFromOtherRoadsAreSentOnce)
{
    pumpFor (100);
    EXPECT_EQ (editorPage.eventCount ("scaleChanged"), 0u) << "version 0 is not sent at the first tick";

    // Host automation of "scale": Dorian on C.
    auto* scale = processor.parameters.getParameter ("scale");
    // The host's side takes normalised values, so choice 7 is converted first.
    scale->setValueNotifyingHost (scale->convertTo0to1 (7.0f));
    ASSERT_TRUE (pumpUntil ([&] { return editorPage.eventCount ("scaleChanged") > 0; }));
    // Keeps pumping after the first event, or a second one for the same change would be missed.
    pumpFor (150);

    const auto events = editorPage.helper.eventsWithId ("scaleChanged");
    ASSERT_EQ (events.size(), 1u);
    // 1709 is 1 + 4 + 8 + 32 + 128 + 512 + 1024: bits 0, 2, 3, 5, 7, 9 and 10, Dorian on C.
    EXPECT_TRUE (isJson (events[0].payload, R"({"root": 0, "mask": 1709})"));
}

//==============================================================================
TEST_F (PageProtocolTest, SettingsFunctionsFailWithTheirTextsAndStoreNothingThen)
{
    const auto saveFailed = R"({"success": false, "error": "Failed to save setting"})";
    const auto notFound = R"({"success": false, "error": "Setting not found"})";
    const auto settingsFile = home.config.getChildFile ("Pelk/Halcyra/.settings");

    // A save needs a name that is not empty and a value. Loading before anything was saved is an
    // ordinary "not found".
    const struct
    {
        const char* function;
        juce::Array<juce::var> arguments;
        const char* reply;
    } failures[] = {
        { "saveSetting", {}, saveFailed },
        { "saveSetting", { "", 1 }, saveFailed },
        { "saveSetting", { "liveFold" }, saveFailed },
        { "loadSetting", {}, notFound },
        { "loadSetting", { "liveFold" }, notFound },
        { "loadSetting", { "" }, notFound },
    };

    for (const auto& c : failures)
    {
        SCOPED_TRACE (juce::String (c.function) + " " + json (c.arguments));
        EXPECT_TRUE (isJson (editorPage.call (c.function, c.arguments), c.reply));
        // Neither a refused save nor a load may create the file, not even an empty one.
        EXPECT_FALSE (settingsFile.exists());
    }

    // The value is an object and must come back as an object, not as its text.
    EXPECT_TRUE (isJson (editorPage.call ("saveSetting", { juce::var ("liveFold"), juce::JSON::parse (R"({"input": true})") }), R"({"success": true})"));
    EXPECT_TRUE (isJson (editorPage.call ("loadSetting", { "liveFold" }), R"({"success": true, "value": {"input": true}})"));
    // Now the file exists and only the name is missing, unlike the loads above; the reply is the
    // same.
    EXPECT_TRUE (isJson (editorPage.call ("loadSetting", { "never saved" }), notFound));
}

// A missing argument, an empty text and a number get the same reply as a refused address, so the
// page has a single failure to handle.
TEST_F (PageProtocolTest, OpenUrlRefusesAnythingButWebAndMailAddresses)
{
    // None of these may start anything; the openable forms are checked without opening them.
    for (const auto& arguments : { juce::Array<juce::var>(), juce::Array<juce::var> { "" },
                                   juce::Array<juce::var> { "file:///etc/passwd" }, juce::Array<juce::var> { "/usr/bin/xterm" },
                                   juce::Array<juce::var> { "javascript:alert(1)" }, juce::Array<juce::var> { 42 } })
    {
        SCOPED_TRACE (json (arguments));
        EXPECT_TRUE (isJson (editorPage.call ("openURL", arguments), R"({"success": false, "error": "Failed to open URL in default browser"})"));
    }
}

TEST_F (PageProtocolTest, OpenUrlTakesOnlyAPlainMailAddress)
{
    // Mail programs attach the file an "attach=" field names; a handler may read "-..." as an option.
    for (const auto* link : { "mailto:a@example.com?attach=/home/user/.ssh/id_rsa", "mailto:a@example.com?subject=x",
                              "mailto:-a@example.com", "-a@example.com", "mailto:a@example.com,b@example.com",
                              "mailto:a@-example.com", "mailto:a%40b@example.com" })
    {
        SCOPED_TRACE (link);
        EXPECT_TRUE (isJson (editorPage.call ("openURL", { link }), R"({"success": false, "error": "Failed to open URL in default browser"})"));
    }
}

// What the page sends is untrusted: the bridge refuses it whole or the editor takes it as any
// other text, and every call still gets its answer.
TEST_F (PageProtocolTest, HostileMessagesLeaveTheEditorAnsweringAndTheSettingsAsTheyWere)
{
    // A good save first, so that there is a file to compare with and a value that must survive.
    ASSERT_TRUE (isJson (editorPage.call ("saveSetting", { juce::var ("kept"), 1 }), R"({"success": true})"));
    const auto settingsFile = home.config.getChildFile ("Pelk/Halcyra/.settings");
    const auto settingsBefore = settingsFile.loadFileAsString();
    const auto generation = pelk::channel::numberField (editorPage.helper.generation());
    const auto send = [&] (const std::string& text) { editorPage.helper.send (pelk::channel::Kind::pageMessage, { generation, text }); };

    // 75,000 nested arrays (150 KB) and 100,000 in a setting's value; a NUL in a key and in a value.
    send (std::string (75000, '[') + std::string (75000, ']'));
    // The ids 9001 to 9004 tell the answers apart below. The brackets are balanced, so depth is
    // the only thing to object to.
    send (R"({"eventId":"__juce__invoke","payload":{"name":"saveSetting","params":["deep",)" + std::string (100000, '[')
          + std::string (100000, ']') + R"(],"resultId":9001}})");
    send (R"({"eventId":"__juce__invoke","payload":{"name":"saveSetting","params":["a\u0000b",1],"resultId":9002}})");
    send (R"({"eventId":"__juce__invoke","payload":{"name":"saveSetting","params":["kept","x\u0000y"],"resultId":9003}})");

    // JUCE's JSON writer escapes each "é" in six bytes: 400 KB of them in a message make a
    // file too long to read back, so the save fails rather than leave a file the store refuses.
    std::string accents;
    // 200,000 times two bytes is 400 KB in the message, and 200,000 times six is 1.2 MB in the
    // file.
    for (int i = 0; i < 200000; ++i)
        accents += "\xc3\xa9";
    send (R"({"eventId":"__juce__invoke","payload":{"name":"saveSetting","params":["long",")" + accents + R"("],"resultId":9004}})");
    // The last message sent is awaited first: as messages are handled in order, 9001 would have
    // been answered by now if it ever were.
    EXPECT_TRUE (pumpUntil ([&] { return editorPage.helper.answersTo (9004) == 1; }));

    EXPECT_EQ (editorPage.helper.answersTo (9001), 0) << "no message: nothing to answer";
    EXPECT_TRUE (pumpUntil ([&] { return editorPage.helper.answersTo (9002) == 1 && editorPage.helper.answersTo (9003) == 1; }));

    for (const auto& completion : editorPage.helper.eventsWithId ("__juce__complete"))
    {
        // The completion carries the call's resultId under the name promiseId.
        const auto id = (int) completion.payload["promiseId"];
        SCOPED_TRACE (id);

        if (id == 9002 || id == 9003)
        {
            EXPECT_TRUE (completion.payload["result"].isVoid()) << "refused: the call reached no function";
        }
        else if (id == 9004)
        {
            EXPECT_TRUE (isJson (completion.payload["result"], R"({"success": false, "error": "Failed to save setting"})"));
        }
    }

    // Compared as a whole text, so an added name or a rewritten value would show as well.
    EXPECT_EQ (settingsFile.loadFileAsString(), settingsBefore);
    EXPECT_TRUE (isJson (editorPage.call ("loadSetting", { "kept" }), R"({"success": true, "value": 1})"));
}

TEST_F (PageProtocolTest, EveryRelayRefusesValuesThatAreNoFiniteNumbers)
{
    const auto generation = pelk::channel::numberField (editorPage.helper.generation());
    // Built from the editor's own lists, so a parameter added to one of them is covered without a
    // change here.
    std::vector<std::pair<juce::String, juce::String>> relays;   // event id, parameter

    for (const auto& id : HalcyraAudioProcessorEditor::sliderParameterIds)
        relays.emplace_back ("__juce__slider" + id, id);
    for (const auto& id : HalcyraAudioProcessorEditor::toggleParameterIds)
        relays.emplace_back ("__juce__toggle" + id, id);
    for (const auto& id : HalcyraAudioProcessorEditor::comboBoxParameterIds)
        relays.emplace_back ("__juce__comboBox" + id, id);

    // Keyed by id for the comparison at the end. The cast is not checked, so every parameter must
    // be a RangedAudioParameter.
    std::map<juce::String, float> before;
    for (auto* parameter : processor.getParameters())
        before[dynamic_cast<juce::RangedAudioParameter*> (parameter)->getParameterID()] = parameter->getValue();

    // NaN and infinity as JSON carries them: as text, or as a number beyond any double.
    for (const auto* value : { "\"nan\"", "\"inf\"", "\"-inf\"", "\"text\"", "\"0.5\"", "1e999", "-1e999", "1e300", "null" })
        for (const auto& [eventId, id] : relays)
            editorPage.helper.send (pelk::channel::Kind::pageMessage,
                                    { generation, R"({"eventId":")" + eventId.toStdString() + R"(","payload":{"eventType":"valueChanged","value":)" + value + "}}" });

    // Messages are handled in order: once this call is answered, every value above was.
    EXPECT_TRUE (isJson (editorPage.call ("getScale"), R"({"root": 0, "mask": 4095})"));

    // 1e300 fits a double but not the float a parameter holds, so it would turn infinite only when
    // narrowed. The quoted "0.5" is refused too: a text is no number here, even one that reads as
    // a valid value.
    for (auto* parameter : processor.getParameters())
    {
        const auto& id = dynamic_cast<juce::RangedAudioParameter*> (parameter)->getParameterID();
        SCOPED_TRACE (id);
        EXPECT_TRUE (std::isfinite (parameter->getValue()));
        // Exact equality, as no refused value may move a parameter even slightly.
        EXPECT_EQ (parameter->getValue(), before[id]);
    }
}

//==============================================================================
TEST_F (PageProtocolTest, WithNothingCapturedBothExportsSaySo)
{
    // Both calls are awaited, so exportMIDI must answer before it opens any dialog.
    const auto nothing = R"({"success": false, "error": "Nothing to export yet: play the transport first"})";
    EXPECT_TRUE (isJson (editorPage.call ("exportAndDragMidi"), nothing));
    EXPECT_TRUE (isJson (editorPage.call ("exportMIDI"), nothing));
}

TEST_F (PageProtocolTest, ADraggedExportRepliesWhetherTheHelperStartedTheDragOfTheWrittenFile)
{
    // The note ends at 4 and the capture has reached 8, so there is a finished note to export.
    processor.outputCapture.add (note (0, 4, 60));
    processor.outputCapture.setNow (8);

    for (const auto started : { true, false })
    {
        SCOPED_TRACE (started);
        // Set before the call, which waits until the helper has said whether the drag began.
        editorPage.helper.answerDragsWith (started);
        const auto reply = editorPage.call ("exportAndDragMidi");

        // Frames pile up over both rounds, so the last one belongs to this call; its second field
        // is the path in UTF-8.
        const auto drags = editorPage.helper.framesOf (pelk::channel::Kind::drag);
        ASSERT_FALSE (drags.empty());
        const juce::File dragged (juce::String::fromUTF8 (drags.back().text (1).c_str()));
        // Holds in both rounds: the file is written before the helper is asked, whatever it
        // answers.
        EXPECT_TRUE (dragged.existsAsFile());

        if (started)
            EXPECT_TRUE (isJson (reply, R"({"success": true, "filePath": )" + json (dragged.getFullPathName()) + "}"));
        else
            EXPECT_TRUE (isJson (reply, R"({"success": false, "error": "Drag the MIDI button to your DAW to export"})"));
    }
}

TEST_F (PageProtocolTest, ASecondExportWhileTheSaveDialogIsOpenIsTurnedAway)
{
    // Without a captured note the export would answer at once and open no dialog.
    processor.outputCapture.add (note (0, 4, 60));
    processor.outputCapture.setNow (8);

    // The save dialog answers when it closes; a call while it is open is turned away at once.
    const auto dialogCall = editorPage.startCall ("exportMIDI");
    // The first call is only started, not awaited: its answer comes when the dialog closes, so
    // waiting for it here would never end.
    ASSERT_TRUE (pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }));
    EXPECT_EQ (editorPage.helper.answersTo (dialogCall), 0);

    EXPECT_TRUE (isJson (editorPage.call ("exportMIDI"), R"({"success": false, "error": "User cancelled"})"));
    // The refusal must go to the second call alone and leave the first one pending.
    EXPECT_EQ (editorPage.helper.answersTo (dialogCall), 0);

    // Closes the dialog with 0, the result JUCE uses for a cancelled one.
    juce::Component::getCurrentlyModalComponent()->exitModalState (0);
    ASSERT_TRUE (pumpUntil ([&] { return editorPage.helper.answersTo (dialogCall) > 0; }));
    // Time for a second answer to arrive, as the check below wants exactly one.
    pumpFor (100);
    EXPECT_EQ (editorPage.helper.answersTo (dialogCall), 1);

    // Closed, the dialog opens again for the next call.
    const auto againCall = editorPage.startCall ("exportMIDI");
    ASSERT_TRUE (pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }));
    juce::Component::getCurrentlyModalComponent()->exitModalState (0);
    EXPECT_TRUE (pumpUntil ([&] { return editorPage.helper.answersTo (againCall) == 1; }));
}

//==============================================================================
TEST_F (PageProtocolTest, ParameterDefaultsAreEveryParametersNormalisedDefault)
{
    const auto defaults = editorPage.call ("getParameterDefaults");
    auto* properties = defaults.getDynamicObject();
    ASSERT_NE (properties, nullptr);
    // The loop below finds a parameter that is missing from the reply; this finds an entry too
    // many. Adding or removing a parameter means changing the number.
    EXPECT_EQ (properties->getProperties().size(), 50);

    for (auto* parameter : processor.getParameters())
    {
        const auto& id = dynamic_cast<juce::RangedAudioParameter*> (parameter)->getParameterID();
        SCOPED_TRACE (id);
        // What cannot be written as a JSON number (NaN, infinity) would arrive as null.
        const auto& value = defaults[juce::Identifier (id)];
        // A whole number such as 0 or 1 may come through JSON as an integer, so both kinds count.
        EXPECT_TRUE (value.isDouble() || value.isInt()) << json (value);
    }

    // Divided as floats and then widened, because a parameter's default is a float: 100/127 worked
    // out in double differs from it by far more than 1.0e-12.
    EXPECT_NEAR ((double) defaults["velocitymid"], (double) (100.0f / 127.0f), 1.0e-12);
    EXPECT_NEAR ((double) defaults["maxnote"], (double) (72.0f / 127.0f), 1.0e-12);
    EXPECT_EQ ((double) defaults["model"], 0.0) << "the single choice \"No models\"";
}

// Does without the fixture, whose processor is built before a test body runs: here the model files
// must be on disk first.
TEST (PageProtocolModels, EachModelIsListedWithItsVoicesAndWhetherItHasAnAcidStyle)
{
    const pelk::test::ScopedHome home;
    pelk::test::TemporaryFolder folder;
    const pelk::ScopedPluginResourceDirectory resources { folder.get() };

    pelk::modelfile::Node root;
    root.at ({ 1 }).entries = { { 1.0f, 1 } };
    // A small model with one named style and nothing in it: the name alone decides what is listed.
    const auto withStyle = [&] (const char* style) { return pelk::modelfile::writeVersion2 (root, { { style, {} } }); };

    // The first two parts of a file name are the input and the output; a further part such as
    // "dark" changes neither. Of the four only bass_melody counts as acid: bass_drums has the
    // style but plays drums, and "Acid" and "acidic" are not the exact name.
    folder.write ("bass_melody.bin", withStyle ("acid"));
    folder.write ("bass_drums.bin", withStyle ("acid"));
    folder.write ("drums_bass.bin", withStyle ("Acid"));
    folder.write ("melody_fx_dark.bin", withStyle ("acidic"));

    HalcyraAudioProcessor processor;
    EditorPage editorPage (processor);
    const auto models = editorPage.call ("initModels");

    // An ASSERT, as the loop below indexes the processor's models by this count.
    ASSERT_EQ (models.size(), 4);
    juce::StringArray listed;

    for (int i = 0; i < models.size(); ++i)
    {
        // The reply keeps the order of the processor's list, so an index means the same model on
        // both sides.
        const auto& info = processor.models[(size_t) i];
        EXPECT_EQ (models[i]["name"].toString(), info.getDisplayName());
        listed.add (models[i]["input"].toString() + ">" + models[i]["output"].toString()
                    + ((bool) models[i]["acidStyle"] ? " acid" : ""));
    }

    // Sorted, so the expected text does not depend on the order in which the folder was read.
    listed.sort (false);
    EXPECT_EQ (listed.joinIntoString (","), "bass>drums,bass>melody acid,drums>bass,melody>fx");
}

// Files a download, another program or a careless user leaves in the settings and theme
// folders: the editor opens, its page's calls are answered, and memory stays bounded.
TEST (PageProtocolHostileFolders, TheEditorOpensAndAnswersWhateverTheUserFoldersHold)
{
    using pelk::test::SpecialFile;
    // Balanced and otherwise valid JSON, so its depth is the only ground for refusing it.
    const auto deep = "{\"themeFile\": " + juce::String::repeatedString ("[", 100000) + juce::String::repeatedString ("]", 100000) + "}";

    struct Case
    {
        juce::String name;
        // Called once the case's own home exists and before the processor is built, as that and
        // the editor are what read these files.
        std::function<void (const pelk::test::ScopedHome&)> make;
    };

    std::vector<Case> cases {
        { "both settings files nested 100,000 deep", [&] (auto& home)
          {
              home.write ("Pelk/.settings", deep);
              home.write ("Pelk/Halcyra/.settings", deep);
          } },
    };

    // Each kind of file is tried twice: in place of the settings files, and in place of a selected
    // theme's files. The kind is captured by value, since the lambdas run after this loop has
    // ended.
    for (const auto kind : pelk::test::allSpecialFiles)
    {
        cases.push_back ({ juce::String ("settings files that are ") + pelk::test::describe (kind), [kind] (auto& home)
        {
            // If the outside file were read, its expandedView would show below, in the editor's
            // width and in loadSetting.
            for (const auto* path : { "Pelk/.settings", "Pelk/Halcyra/.settings" })
                ASSERT_TRUE (placeSpecialFile (home.config.getChildFile (path), kind, home.config.getChildFile ("outside.json"),
                                               "{\"themeFile\": \"outside.css\", \"expandedView\": true}"));
        } });

        cases.push_back ({ juce::String ("the selected theme and its companion are ") + pelk::test::describe (kind), [kind] (auto& home)
        {
            // The settings file itself is plain here, so the theme is really looked for. Had its
            // text been read, "@expanded 1000x700" could change the editor's size.
            home.write ("Pelk/.settings", R"({"themeFile": "hostile.css"})");
            for (const auto* path : { "Pelk/Themes/hostile.css", "Pelk/Themes/hostile.halcyra.css", "Pelk/Halcyra/Themes/hostile.css" })
                ASSERT_TRUE (placeSpecialFile (home.config.getChildFile (path), kind, home.config.getChildFile ("outside.css"),
                                               "/* @theme Outside\n * @expanded 1000x700 */"));
        } });
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const pelk::test::ScopedHome home;
        pelk::test::TemporaryFolder folder;
        const pelk::ScopedPluginResourceDirectory resources { folder.get() };
        c.make (home);
        // A peak never falls again, so the difference is what this case added beyond everything
        // run before it.
        const auto peakBefore = pelk::test::peakMemoryMB();

        HalcyraAudioProcessor processor;
        EditorPage editorPage (processor);

        EXPECT_EQ (editorPage.editor->getWidth(), 832) << "the compact size: no setting or theme asked for another";
        const auto themes = editorPage.call ("getThemes");
        ASSERT_TRUE (themes["themes"].isArray());
        // The built-in theme still leads the list, and a selected theme that cannot be read counts
        // as none selected.
        EXPECT_EQ (themes["themes"][0]["name"].toString(), "Studio");
        EXPECT_EQ (themes["selected"].toString(), "");
        EXPECT_TRUE (isJson (editorPage.call ("loadSetting", { "expandedView" }), R"({"success": false, "error": "Setting not found"})"));
        // The refused theme is refused as a page resource too, while the page itself is still
        // served.
        EXPECT_EQ (editorPage.helper.request ("/themes/hostile.css").status, 404);
        EXPECT_EQ (editorPage.helper.request ("/").status, 200);

        // A save replaces what could not be read.
        EXPECT_TRUE (isJson (editorPage.call ("saveSetting", { juce::var ("liveFold"), true }), R"({"success": true})"));
        EXPECT_TRUE (isJson (editorPage.call ("loadSetting", { "liveFold" }), R"({"success": true, "value": true})"));

        // The bound leaves room for the editor's own memory and is far below the 600 MB of the
        // sparse file.
        EXPECT_LT (pelk::test::peakMemoryMB() - peakBefore, 200) << "nothing of 600 MB or /dev/zero was read";
    }
}

TEST_F (PageProtocolTest, NoModelsInstalledListsNone)
{
    // The fixture's resource folder is empty; the page gets an empty list, not an error.
    EXPECT_TRUE (isJson (editorPage.call ("initModels"), "[]"));
}

//==============================================================================
TEST_F (PageProtocolTest, TheLiveWindowFollowsThePlayheadOrTheLastPositionReached)
{
    // A window is 32 steps and starts at a multiple of 32. Step 37 lies in the window from 32 and
    // plays its step 5. With liveStep -1 nothing plays and the output's position decides: 70 gives
    // 64. Rounding goes down, not towards zero, so -1 gives -32 and -33 gives -64. A position that
    // is not finite gives window 0.
    const struct
    {
        int liveStep;
        double outputNow;
        juce::int64 windowStart;
        int playing;
    } cases[] = {
        { 37, 0, 32, 5 },
        { 31, 0, 0, 31 },
        { 32, 0, 32, 0 },
        { -1, 70, 64, -1 },
        { -1, 0, 0, -1 },
        { -1, -1, -32, -1 },
        { -1, -33, -64, -1 },
        { -1, std::numeric_limits<double>::quiet_NaN(), 0, -1 },
        { -1, std::numeric_limits<double>::infinity(), 0, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.liveStep << " " << c.outputNow);
        processor.liveStep = c.liveStep;
        processor.outputCapture.setNow (c.outputNow);

        const auto view = editorPage.call ("getLiveView");
        EXPECT_EQ ((juce::int64) view["windowStart"], c.windowStart);
        EXPECT_EQ ((int) view["playing"], c.playing);
        EXPECT_EQ ((int) view["steps"], 32);
    }
}

TEST_F (PageProtocolTest, TheLiveViewListsTheNotesOfTheWindowAndTheTwoBarsBefore)
{
    // Starts are sent relative to the window, here from 32: the note at 30 becomes -2, the one at
    // 10 becomes -22. The lists keep the order of capture, not of time, so the note at 40 comes
    // before the one at 36.
    auto& output = processor.outputCapture;
    output.add (note (30, 4, 60));       // across the window start: in both lists
    output.add (note (40, -1, 62));      // still sounding
    output.add (note (36, 0.5, 36, 3));  // a drum hit
    output.add (note (10, 2, 64));       // two bars before only
    output.add (note (70, 1, 65));       // after the window
    // Gives the sounding note its length: from 40 up to and including step 45 is 6. The input's
    // note, from 33 to 40, gets 8 in the same way.
    output.setNow (45);
    processor.inputCapture.add (note (33, -1, 48));
    processor.inputCapture.setNow (40);
    processor.liveStep = 45;

    EXPECT_TRUE (isJson (editorPage.call ("getLiveView"), R"({
        "windowStart": 32, "steps": 32, "playing": 13,
        "output": [[-2, 4, 60, 100, -1], [8, 6, 62, 100, -1], [4, 0.5, 36, 100, 3]],
        "input": [[1, 8, 48, 100, -1]],
        "previousOutput": [[-2, 4, 60, 100, -1], [-22, 2, 64, 100, -1]],
        "previousInput": []
    })"));

    // A note that began on the step being played sounds for that step.
    output.setNow (40);
    // 40 to 40, counted inclusively, is 1. The window stays at 32, as liveStep is still 45.
    EXPECT_TRUE (isJson (editorPage.call ("getLiveView")["output"][1], "[8, 1, 62, 100, -1]"));

    // A sounding note whose end cannot be drawn is left out rather than sent as null.
    output.setNow (std::numeric_limits<double>::infinity());
    EXPECT_TRUE (isJson (editorPage.call ("getLiveView")["output"], "[[-2, 4, 60, 100, -1], [4, 0.5, 36, 100, 3]]"));
}

TEST_F (PageProtocolTest, LiveViewEventsFollowChangesAndTheBookkeepingAdvancesWhileHidden)
{
    const auto events = [&] { return editorPage.eventCount ("liveViewChanged"); };

    // The first tick always sends; ticks without a change after it send nothing.
    ASSERT_TRUE (pumpUntil ([&] { return events() > 0; }));
    // Lets the sends that follow the page's loading die down before the count is taken.
    pumpFor (300);
    const auto settled = events();
    pumpFor (150);
    EXPECT_EQ (events(), settled);

    // Each step starts from the state the one before left. From 31 to 32 the playhead enters the
    // next window, and that still makes one event, not two. The play state's message forces a send
    // although nothing in the view differs.
    const struct
    {
        const char* name;
        std::function<void()> change;
        size_t sent;
    } steps[] = {
        { "a new captured note", [&] { processor.outputCapture.add (note (1, 1, 60)); }, 1 },
        { "a new input note", [&] { processor.inputCapture.add (note (1, 1, 48)); }, 1 },
        { "the playhead moves", [&] { processor.liveStep = 31; }, 1 },
        { "the window moves", [&] { processor.liveStep = 32; }, 1 },
        { "transport start or stop, unchanged", [&] { processor.playStateBroadcaster.sendChangeMessage(); }, 1 },
        { "nothing", [] {}, 0 },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        const auto before = events();
        step.change();
        // For "nothing" the condition holds at once, and the 150 ms after it are the actual test.
        // A timeout needs no check here, as the exact count below fails then.
        pumpUntil ([&] { return events() >= before + step.sent; });
        pumpFor (150);   // several ticks, for anything sent twice
        EXPECT_EQ (events(), before + step.sent);
    }

    // The last event must show the final state: step 32 is the first step of the window from 32.
    const auto shown = editorPage.helper.eventsWithId ("liveViewChanged").back().payload;
    EXPECT_EQ ((int) shown["windowStart"], 32);
    EXPECT_EQ ((int) shown["playing"], 0);

    // Hidden: the page is unloaded and nothing is sent, yet what changed meanwhile counts as
    // sent; shown, the page is loaded anew and reads the state itself.
    const auto before = events();
    // A higher generation later proves that the page was loaded again, and not merely shown.
    const auto shownFirst = editorPage.helper.generation();
    editorPage.editor->setVisible (false);
    // Changed while no page is loaded; the 300 ms that follow give the timer time to take note of
    // it.
    processor.liveStep = 33;
    pumpFor (300);
    EXPECT_EQ (editorPage.helper.framesOf (pelk::channel::Kind::unload).size(), 1u);
    editorPage.editor->setVisible (true);
    EXPECT_TRUE (pumpUntil ([&] { return editorPage.helper.generation() > shownFirst; }));
    pumpFor (150);
    // The step to 33 is never sent as an event, neither while hidden nor after the page is back.
    EXPECT_EQ (events(), before);

    processor.liveStep = 34;
    // Shows that events flow again after the reload, one per change; 34 is step 2 of the window.
    ASSERT_TRUE (pumpUntil ([&] { return events() == before + 1; }));
    EXPECT_EQ ((int) editorPage.helper.eventsWithId ("liveViewChanged").back().payload["playing"], 2);
}

} // namespace

// Last, as Xlib's macros clash with the names above.
#include <X11/Xlib.h>

namespace
{

// Hosts install an X error handler of their own. Without one, JUCE's window set-up on a bare
// X server (no window manager has made the _NET_WM_PID atom yet) hits Xlib's fatal default.
void ignoreXErrors()
{
    // Applies to the whole process. Xlib ignores the returned value, so the 0 means nothing.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
}

} // namespace
