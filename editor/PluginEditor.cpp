/*
 * Shows the page in a web view and carries data between it and the processor. Construction has a
 * fixed order: the web view's options create the parameter relays and native functions, the relays
 * are attached to the processor's parameters, and then the page is loaded. From there a timer
 * compares version counters with the last ones sent and emits events for what changed, while the
 * page calls the native functions for settings, scale, exports and view size. Every size change
 * made here goes through takeViewSize.
 */
#include "PluginEditor.h"

#include "PageResources.h"
#include "WebUtilities.h"
#include "WindowSizeHints.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    using Arguments = juce::Array<juce::var>;
    using Completion = pelk::WebViewOptions::NativeFunctionCompletion;

    const juce::String nothingToExport = "Nothing to export yet: play the transport first";
    const juce::String dragNotStarted = "Drag the MIDI button to your DAW to export";
    const juce::String pageReloaded = "The page stopped and was loaded again";
    const juce::String viewRestarted = "The editor's view stopped and was started again";

    juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        juce::DynamicObject::Ptr result = new juce::DynamicObject();

        for (const auto& [name, value] : properties)
            result->setProperty (name, value);

        // The var takes its own reference to the object before the local pointer lets go of its
        // one.
        return juce::var (result.get());
    }

    /** An argument as an integer; a number beyond the integer range is clamped (a plain
        conversion of one is undefined), anything that is not a number reads as 0. */
    int toInteger (const juce::var& argument)
    {
        if (! argument.isDouble())
            return (int) argument;

        const auto value = (double) argument;
        constexpr auto lowest = (double) std::numeric_limits<int>::min();
        constexpr auto highest = (double) std::numeric_limits<int>::max();
        // For example 3e9 becomes 2147483647. Infinity reads as 0 like NaN, not as the nearest
        // limit, because the finite test comes first.
        return std::isfinite (value) ? (int) juce::jlimit (lowest, highest, value) : 0;
    }

    /** The page's notes: [start - windowStart, length, note, velocity, lane]; a sounding note
        reaches to the capture's position now. Numbers the page cannot draw are left out. */
    juce::var notesVar (const std::vector<pelk::CapturedNote>& notes, juce::int64 windowStart, double now)
    {
        juce::Array<juce::var> list;

        for (const auto& n : notes)
        {
            // A negative length marks a note that is still sounding. Started at 10 with now at
            // 12.5 it is drawn 3.5 steps long, so the step in progress is covered; the lower bound
            // of 0 serves a start that lies ahead of now.
            const auto length = n.length >= 0.0 ? n.length : std::max (0.0, now + 1.0 - n.start);

            if (! std::isfinite (n.start) || ! std::isfinite (length))
                continue;

            list.add (juce::Array<juce::var> { n.start - (double) windowStart, length, n.note, n.velocity, n.lane });
        }

        return list;
    }
} // namespace

// One relay is made for each identifier, in list order, and attachParameters pairs them again by
// index. The same holds for the toggle and combo box lists below, so an identifier belongs in the
// list that fits its control.
const std::vector<juce::String> HalcyraAudioProcessorEditor::sliderParameterIds {
    "velocitylo", "velocitymid", "velocityhi", "continuity", "minduration", "maxduration", "temperature",
    "topp", "variation", "lock", "repeat", "density", "minnote", "maxnote", "minvelbd", "minvelsd",
    "minvelch", "minveloh", "minvelpc1", "minvelpc2", "notebd", "notesd", "notech", "noteoh", "notelt",
    "notemt", "noteht", "noters", "notecp", "notecb", "notecy", "maxpoly", "inversion", "playeverybar",
    "shiftbar", "learnchannel"
};

const std::vector<juce::String> HalcyraAudioProcessorEditor::toggleParameterIds {
    "norest", "fourfloor", "acidstyle", "barboundary", "keepbars", "chordhold"
};

const std::vector<juce::String> HalcyraAudioProcessorEditor::comboBoxParameterIds {
    "model", "exportbars", "scalemode", "learnmode", "drumkit"
};

// Initialising webView already runs createWebViewOptions, which uses themeStore and fills the
// relay vectors. Those members must therefore be declared before webView in the class: members are
// built in declaration order, whatever the order written here.
HalcyraAudioProcessorEditor::HalcyraAudioProcessorEditor (HalcyraAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      processorRef (p),
      webView (createWebViewOptions())
{
    // The relays exist by now and the page is not loaded until further down, so the bindings are
    // in place before its scripts run.
    attachParameters();

    // Until the page has painted, and while it is loaded again, the window shows its background.
    webView.setBackgroundColour (pelk::PageResources::withBuiltInFiles (themeStore).getBackgroundColour());
    webView.onPageRecovered = [this] (pelk::WebViewComponent::Recovery recovery)
    {
        const auto& text = recovery == pelk::WebViewComponent::Recovery::pageReloaded ? pageReloaded : viewRestarted;
        webView.emitEventIfBrowserIsVisible ("statusNotice", text);
    };

    addAndMakeVisible (webView);

    const auto [width, height] = getOpeningSize();
    // The editor has no window yet, so the limits and the size take effect here but the window
    // hints are skipped.
    takeViewSize (width, height);

    webView.goToURL (webView.getResourceProviderRoot());

    processorRef.playStateBroadcaster.addChangeListener (this);
    // A period of 33 ms checks for changes about 30 times a second.
    startTimer (33);
}

HalcyraAudioProcessorEditor::~HalcyraAudioProcessorEditor()
{
    // Before any member goes, so that no event is built from a half-destroyed editor.
    processorRef.playStateBroadcaster.removeChangeListener (this);
    stopTimer();
}

void HalcyraAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void HalcyraAudioProcessorEditor::resized()
{
    webView.setBounds (getLocalBounds());
}

void HalcyraAudioProcessorEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Forced, because a change of play state need not alter any of the values that sendLiveView
    // compares.
    sendLiveView (true);
}

void HalcyraAudioProcessorEditor::timerCallback()
{
    sendLiveView (false);
    sendScale();
}

//==============================================================================
HalcyraAudioProcessorEditor::LiveWindow HalcyraAudioProcessorEditor::getLiveWindow (int liveStep, double outputNow)
{
    // A position the host never gave (not a number, out of range) shows the first window.
    const auto position = liveStep >= 0 ? (juce::int64) liveStep
                        : std::isfinite (outputNow) && std::abs (outputNow) < 1.0e15 ? (juce::int64) std::floor (outputNow)
                                                                                      : juce::int64 { 0 };
    // Rounds down to a multiple of liveViewSteps, for negative positions too, where plain division
    // would round towards zero. If liveViewSteps were 16, position 35 would give 32, -1 and -16
    // would both give -16, and -17 would give -32.
    const auto start = (position >= 0 ? position / liveViewSteps : (position + 1) / liveViewSteps - 1) * liveViewSteps;
    // The second value is the playing step counted from the window's start, such as 3 for step 35
    // in a window from 32, or -1 when there is no live step.
    return { start, liveStep >= 0 ? (int) (liveStep - start) : -1 };
}

void HalcyraAudioProcessorEditor::sendLiveView (bool force)
{
    // The versions are read before the notes are gathered. A change that falls in between leaves
    // an older version on record, so the next tick sends again; read afterwards, it could be
    // missed.
    const auto outputVersion = processorRef.outputCapture.getVersion();
    const auto inputVersion = processorRef.inputCapture.getVersion();
    const auto window = getLiveWindow (processorRef.liveStep.load(), processorRef.outputCapture.getNow());

    // The window and playing step are compared as well as the versions, since the playhead moves
    // on even while no note is captured.
    if (! force && outputVersion == lastOutputVersion && inputVersion == lastInputVersion
        && window.start == lastWindowStart && window.playing == lastPlaying)
        return;

    lastOutputVersion = outputVersion;
    lastInputVersion = inputVersion;
    lastWindowStart = window.start;
    lastPlaying = window.playing;
    webView.emitEventIfBrowserIsVisible ("liveViewChanged", getLiveView());
}

juce::var HalcyraAudioProcessorEditor::getLiveView() const
{
    const auto& output = processorRef.outputCapture;
    const auto& input = processorRef.inputCapture;
    // Worked out afresh rather than passed in, because the page also calls this directly through
    // the native function of the same name.
    const auto window = getLiveWindow (processorRef.liveStep.load(), output.getNow());
    const auto start = (double) window.start;
    const auto end = start + liveViewSteps;
    // The previous window's notes are measured from the current window's start too, so their
    // positions are negative as a rule: with the window at 32, a note at 20 is sent as -12.
    const auto previous = start - liveViewSteps;

    return object ({ { "windowStart", window.start },
                     { "steps", liveViewSteps },
                     { "playing", window.playing },
                     { "output", notesVar (output.getNotes (start, end), window.start, output.getNow()) },
                     { "input", notesVar (input.getNotes (start, end), window.start, input.getNow()) },
                     { "previousOutput", notesVar (output.getNotes (previous, start), window.start, output.getNow()) },
                     { "previousInput", notesVar (input.getNotes (previous, start), window.start, input.getNow()) } });
}

void HalcyraAudioProcessorEditor::sendScale()
{
    const auto version = processorRef.scaleVersion.load();

    if (version == lastScaleVersion)
        return;

    // Recorded before the scale is read, so that a change arriving in between differs from it and
    // is sent on the next tick.
    lastScaleVersion = version;
    webView.emitEventIfBrowserIsVisible ("scaleChanged", getScale());
}

juce::var HalcyraAudioProcessorEditor::getScale() const
{
    return object ({ { "root", processorRef.scaleRoot.load() }, { "mask", processorRef.scaleMask.load() } });
}

//==============================================================================
pelk::WebViewOptions HalcyraAudioProcessorEditor::createWebViewOptions()
{
    // This runs while webView is still being initialised, so nothing here may use it directly. The
    // functions registered capture this and reach webView later, when the page calls them.
    auto options = themeStore.withNativeFunctions (pelk::WebViewOptions().withNativeIntegrationEnabled())
                       .withNativeFunction ("getProductInfo", [] (const Arguments&, Completion complete)
                                            { complete (object ({ { "productVersion", PELK_PRODUCT_VERSION } })); })
                       .withResourceProvider (pelk::PageResources::withBuiltInFiles (themeStore));

    options = withPageFunctions (options);

    // Each relay lives in its own allocation, so the references handed out here and in
    // attachParameters stay good while the vector grows. The options are assigned back on each
    // pass, as the call returns the extended set.
    for (const auto& id : sliderParameterIds)
        options = options.withOptionsFrom (*sliderRelays.emplace_back (std::make_unique<pelk::WebSliderRelay> (id)));

    for (const auto& id : toggleParameterIds)
        options = options.withOptionsFrom (*toggleRelays.emplace_back (std::make_unique<pelk::WebToggleButtonRelay> (id)));

    for (const auto& id : comboBoxParameterIds)
        options = options.withOptionsFrom (*comboBoxRelays.emplace_back (std::make_unique<pelk::WebComboBoxRelay> (id)));

    return options;
}

pelk::WebViewOptions HalcyraAudioProcessorEditor::withPageFunctions (pelk::WebViewOptions options)
{
    // Every function answers before it returns but the exports: the save dialog answers
    // exportMIDI, and the helper, once it has tried the drag, exportAndDragMidi.
    const auto answering = [] (auto body)
    {
        // Wraps a function that returns its answer into one that completes with it, so that each
        // body registered this way answers exactly once.
        return [body] (const Arguments& arguments, Completion complete) { complete (body (arguments)); };
    };

    return options
        .withNativeFunction ("initModels", answering ([this] (const Arguments&) { return initModels(); }))
        .withNativeFunction ("getParameterDefaults", answering ([this] (const Arguments&) { return getParameterDefaults(); }))
        .withNativeFunction ("openURL", answering ([] (const Arguments& arguments)
        {
            const auto opened = ! arguments.isEmpty() && pelk::web::openLink (arguments[0].toString());
            return pelk::web::makeResult (opened, "Failed to open URL in default browser");
        }))
        .withNativeFunction ("saveSetting", answering ([this] (const Arguments& arguments) { return saveSetting (arguments); }))
        .withNativeFunction ("loadSetting", answering ([this] (const Arguments& arguments) { return loadSetting (arguments); }))
        .withNativeFunction ("exportAndDragMidi", [this] (const Arguments&, Completion complete) { exportAndDragMidi (std::move (complete)); })
        .withNativeFunction ("exportMIDI", [this] (const Arguments&, Completion complete) { exportMidi (std::move (complete)); })
        .withNativeFunction ("getScales", answering ([] (const Arguments&)
        {
            juce::Array<juce::var> rows;

            for (const auto& row : scale::known)
                rows.add (object ({ { "name", row.name }, { "mask", row.mask } }));

            return juce::var (rows);
        }))
        .withNativeFunction ("getScale", answering ([this] (const Arguments&) { return getScale(); }))
        .withNativeFunction ("setScale", answering ([this] (const Arguments& arguments) { return setScale (arguments); }))
        .withNativeFunction ("setExpandedView", answering ([this] (const Arguments& arguments) { return setExpandedView (arguments); }))
        .withNativeFunction ("getLiveView", answering ([this] (const Arguments&) { return getLiveView(); }))
        .withNativeFunction ("newGroove", answering ([this] (const Arguments&)
        {
            processorRef.requestNewGroove();
            return juce::var (true);
        }))
        .withNativeFunction ("setTextInputFocused", answering ([this] (const Arguments& arguments)
        {
            // Indexing an empty JUCE array gives a default value, so a call without an argument
            // counts as not focused.
            webView.setTextInputFocused ((bool) arguments[0]);
            return juce::var (true);
        }))
        // Keys reach the host through the web view's own forwarding; this only answers.
        .withNativeFunction ("forwardKeyEvent", answering ([] (const Arguments&) { return juce::var (true); }));
}

juce::var HalcyraAudioProcessorEditor::initModels() const
{
    juce::Array<juce::var> entries;

    // The entries keep the order of the processor's models. The acid flag needs both a style named
    // "acid" and an output voice other than drums, so a drum model with that style still reports
    // false.
    for (const auto& model : processorRef.models)
        entries.add (object ({ { "name", model.getDisplayName() },
                               { "input", ModelInfo::getVoiceName (model.inputVoice).toLowerCase() },
                               { "output", ModelInfo::getVoiceName (model.outputVoice).toLowerCase() },
                               { "acidStyle", model.outputVoice != Voice::Drums && model.styleNames.contains ("acid") } }));

    return entries;
}

juce::var HalcyraAudioProcessorEditor::getParameterDefaults() const
{
    juce::DynamicObject::Ptr defaults = new juce::DynamicObject();

    for (auto* parameter : processorRef.getParameters())
    {
        // The defaults go out normalised, from 0 to 1, not in the parameter's own units: on a
        // linear range of 0 to 127 a default of 64 is sent as about 0.504. Parameters that are not
        // ranged are left out.
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            defaults->setProperty (ranged->getParameterID(), (double) ranged->getDefaultValue());
    }

    return juce::var (defaults.get());
}

juce::var HalcyraAudioProcessorEditor::saveSetting (const Arguments& arguments) const
{
    // The tests run from left to right, so the settings are not touched when the value is missing
    // or the name is empty; both cases get the same reply as a save that failed.
    const auto saved = arguments.size() >= 2 && arguments[0].toString().isNotEmpty()
                       && settings.save (arguments[0].toString(), arguments[1]);
    return pelk::web::makeResult (saved, "Failed to save setting");
}

juce::var HalcyraAudioProcessorEditor::loadSetting (const Arguments& arguments) const
{
    juce::var value;

    // A setting that was not found is answered as a failure, so the page can tell it from one
    // stored with an empty value.
    if (arguments.isEmpty() || ! settings.load (arguments[0].toString(), value))
        return pelk::web::makeResult (false, "Setting not found");

    auto reply = pelk::web::makeResult (true, {});
    // Relies on makeResult returning an object; with a plain value there would be nothing to add
    // the property to.
    reply.getDynamicObject()->setProperty ("value", value);
    return reply;
}

std::optional<juce::File> HalcyraAudioProcessorEditor::writeMidiFile() const
{
    const auto path = processorRef.exportMidiFile();

    // An empty path and a path with no file behind it are treated alike, and both callers report
    // them as nothing to export.
    if (path.isEmpty() || ! juce::File (path).existsAsFile())
        return std::nullopt;

    return juce::File (path);
}

void HalcyraAudioProcessorEditor::exportAndDragMidi (Completion completion)
{
    const auto file = writeMidiFile();

    if (! file)
        return completion (pelk::web::makeResult (false, nothingToExport));

    // The callback owns its path and completion, because the answer may come after this method has
    // returned and its local file is gone. The path is added to the reply when the drag has
    // started, and not otherwise.
    pelk::web::dragFileOut (*file, webView, [path = file->getFullPathName(), completion = std::move (completion)] (bool started)
    {
        auto reply = pelk::web::makeResult (started, dragNotStarted);

        if (started)
            reply.getDynamicObject()->setProperty ("filePath", path);

        completion (reply);
    });
}

void HalcyraAudioProcessorEditor::exportMidi (Completion completion)
{
    // One dialog at a time: a second launch would take over the open one and drop its answer.
    if (saveDialogOpen)
        return completion (pelk::web::makeResult (false, "User cancelled"));

    const auto file = writeMidiFile();

    if (! file)
        return completion (pelk::web::makeResult (false, nothingToExport));

    // Set before the launch, so that an answer given at once would still clear it; set afterwards,
    // it would stay on and refuse every later export. Both failure replies above return before
    // this point and leave it off.
    saveDialogOpen = true;
    pelk::web::saveFileAs (fileChooser, *file, "Save MIDI File", "mid",
                           [this, completion = std::move (completion)] (const juce::var& reply)
                           {
                               // The dialog is the editor's member, so it answers only while the editor exists.
                               saveDialogOpen = false;
                               // Comes after the flag is cleared, so that an export started in
                               // response to the reply is not refused.
                               completion (reply);
                           });
}

juce::var HalcyraAudioProcessorEditor::setScale (const Arguments& arguments)
{
    // With fewer than two arguments nothing is changed and the reply carries the current scale.
    // Numbers from the page may arrive as doubles, hence the clamped conversion.
    if (arguments.size() >= 2)
        processorRef.setScale (toInteger (arguments[0]), toInteger (arguments[1]));

    // The reply tells the page the scale, so the timer must not send it again.
    lastScaleVersion = processorRef.scaleVersion.load();
    return getScale();
}

juce::var HalcyraAudioProcessorEditor::setExpandedView (const Arguments& arguments)
{
    // A missing argument means the compact view. The choice is not stored here: getOpeningSize
    // reads it from the "expandedView" setting, which the page can write through saveSetting.
    const auto expanded = ! arguments.isEmpty() && (bool) arguments[0];
    const auto [width, height] = themeStore.getViewSize (expanded, expanded ? expandedSize : compactSize);
    takeViewSize (width, height);
    return true;
}

/** The page is laid out for its view's size alone, so that size is also the only one a host
    can give the editor, and the window says so, so that the host's window follows it both
    ways. */
void HalcyraAudioProcessorEditor::takeViewSize (int width, int height)
{
    // Equal lower and upper limits leave a single allowed size. They are moved first so that the
    // new size already fits them when the host hears of it; the other way round it would be
    // measured against the old ones.
    setResizeLimits (width, height, width, height);
    setSize (width, height);

    // After the wrapper's own hints, written as it passed the new size on to the host.
    if (auto* peer = getPeer())
        pelk::setFixedWindowSize (*peer, width, height);
}

void HalcyraAudioProcessorEditor::attachParameters()
{
    const auto parameter = [this] (const juce::String& id) -> juce::RangedAudioParameter&
    {
        auto* found = processorRef.parameters.getParameter (id);
        jassert (found != nullptr); // every bound identifier is one of the processor's parameters
        return *found;
    };

    // Relay i was made from identifier i, so the index alone ties them together. The loops run
    // over the relays, so if this were called before createWebViewOptions had filled them, nothing
    // would be bound and no error would show.
    for (size_t i = 0; i < sliderRelays.size(); ++i)
        sliderAttachments.push_back (std::make_unique<pelk::WebSliderParameterAttachment> (parameter (sliderParameterIds[i]), *sliderRelays[i]));

    for (size_t i = 0; i < toggleRelays.size(); ++i)
        toggleAttachments.push_back (std::make_unique<pelk::WebToggleButtonParameterAttachment> (parameter (toggleParameterIds[i]), *toggleRelays[i]));

    for (size_t i = 0; i < comboBoxRelays.size(); ++i)
        comboBoxAttachments.push_back (std::make_unique<pelk::WebComboBoxParameterAttachment> (parameter (comboBoxParameterIds[i]), *comboBoxRelays[i]));
}

std::pair<int, int> HalcyraAudioProcessorEditor::getOpeningSize() const
{
    juce::var stored;
    // A setting that was never stored opens the compact view. The size comes from the same call as
    // in setExpandedView, so opening expanded and switching to expanded give the same window.
    const auto expanded = settings.load ("expandedView", stored) && static_cast<bool> (stored);
    return themeStore.getViewSize (expanded, expanded ? expandedSize : compactSize);
}
