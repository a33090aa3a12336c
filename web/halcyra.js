// The page's product script. It binds every control to the plug-in's parameter of the same
// name, fills the model and kit lists, applies the chosen model to the page, switches between
// the compact and the expanded view, explains and reports in the status bar, exports MIDI by
// click or drag, opens the About dialog, and shows the page once what it opens with has come.
// The live view and the scale editor are modules of their own beside it.
import * as Juce from "./index.js";
import { parseNumber, roundTo4, textOf, reportFailure, makeMenuItem, markChosen, showChosen } from "./pelk.js";
import { initThemes, loadThemes, updateDarkModeToggle, showWhenReady } from "./themes.js";
import { scheduleLiveRender, startLiveView } from "./liveview.js";
import { startScaleEditor } from "./scaleeditor.js";

export const voiceNames = { drums: "Drums", bass: "Bass", melody: "Melody", fx: "FX" };
export const noVoice = "—";
export const statusMessageTime = 4000;
export const statusScrollSpeed = 60;
export const newGrooveMessage = "New groove from the next bar: the same input now gets something new";
export const savedMessage = "MIDI file saved to ";
export const cancelled = "User cancelled";

// ---- Values: pure, exported for the tests ----


/** A control's range from its data attributes; a step that is missing or zero counts as 1. */
export function rangeOf ({ min, max, step }) {
    return { min: Number.parseFloat (min), max: Number.parseFloat (max), step: parseNumber (step, 0) || 1 };
}

/** A note input's range: its data-min and data-max, else the MIDI notes. */
export function noteRangeOf ({ min, max }) {
    return { min: parseNumber (min, 0), max: parseNumber (max, 127), step: 1 };
}

/** The control's value for a normalised value: on the control's step grid, 4 decimals. */
export const toUiValue = (normalised, { min, max, step }) => roundTo4 (Math.round (normalised * (max - min) / step) * step + min);

/** The normalised value of a value in the control's units, not clamped. */
export const toNormalised = (value, { min, max }) => (value - min) / (max - min);

/** A range end's default in the control's units, not snapped to the step. */
export const defaultInUnits = (normalised, { min, max }) => roundTo4 (normalised * (max - min) + min);

/** A combo box's choice index; anything but a positive integer (no choices yet, a value the
    plug-in could not express) counts as the first choice. */
export const safeIndex = (index) => (Number.isInteger (index) && index > 0 ? index : 0);

/** The model entries of an initModels reply, every field of the expected type. */
export function readModels (reply) {
    if (! Array.isArray (reply))
        return [];

    return reply.map ((entry) => ({
        name: textOf (entry?.name),
        input: textOf (entry?.input),
        output: textOf (entry?.output),
        acidStyle: entry?.acidStyle === true,
    }));
}

const voiceName = (word) => (Object.hasOwn (voiceNames, word) ? voiceNames[word] : word);

/** What the page shows for a model entry, or for none. */
export function describeModel (model) {
    if (model === undefined)
        return { input: noVoice, output: noVoice, drumsIn: false, drumsOut: false, acidStyle: false };

    return {
        input: voiceName (model.input),
        output: voiceName (model.output),
        drumsIn: model.input === "drums",
        drumsOut: model.output === "drums",
        acidStyle: model.acidStyle,
    };
}

/** The id of a movable control's place in a view, or null for its own place in the panels. */
export const placeIn = ({ pitched, drums }, view) => (view.expanded ? null : view.drums ? drums : pitched);

/** What the status bar shows after an export's reply, or null for nothing. */
export function exportMessage (functionName, reply) {
    if (reply?.success === true)
        return functionName === "exportMIDI" ? savedMessage + textOf (reply.filePath) : null;

    const error = textOf (reply?.error);
    return error === "" || error === cancelled ? null : error;
}

/** Whether keys typed at this element belong to the page rather than the host. */
export function isTextField (element) {
    if (element === null || element === undefined)
        return false;

    if (element.isContentEditable === true || element.tagName === "TEXTAREA")
        return true;

    return element.tagName === "INPUT" && ! ["button", "checkbox", "radio", "range", "submit"].includes (element.type);
}

// ---- The page ----

// The movable controls and their places in the compact view (null: stays in its panel).
const movableControls = [
    { id: "model-dropdown", pitched: "slot-model", drums: "slot-model" },
    { id: "noteMinMax", pitched: "slot-noterange", drums: null },
    { id: "variation", pitched: "slot-pitch-variation", drums: "slot-drum-variation" },
    { id: "density", pitched: "slot-pitch-density", drums: "slot-drum-density" },
    { id: "kit-dropdown", pitched: null, drums: "slot-kit" },
    { id: "lock", pitched: null, drums: "slot-lock" },
    { id: "barboundary", pitched: null, drums: "slot-barboundary", whole: ".chip-group" },
    { id: "fourfloor", pitched: null, drums: "slot-fourfloor" },
];

const page = {
    container: null,
    models: [],
    compactPlaces: [],
    rangeDefaults: [],
};

const statusBar = {
    element: null,
    currentHelpElement: null,
    statusMessageTimer: null,
};

const byId = (id) => document.getElementById (id);
const native = (name) => Juce.getNativeFunction (name);

// ---- Bindings: element id = relay name ----

function bindSlider (id) {
    const element = byId (id);
    const state = Juce.getSliderState (id);
    const range = rangeOf (element.dataset);
    const show = () => { element.dataset.value = String (toUiValue (state.getNormalisedValue (), range)); };

    show ();
    state.valueChangedEvent.addListener (show);
    element.addEventListener ("change", (event) => state.setNormalisedValue (toNormalised (event.detail.value, range)));
}

/** Returns the functions that give the two ends in the control's units. */
function bindRangeSlider (id, minParamId, maxParamId, onChange = () => {}) {
    const element = byId (id);
    const range = rangeOf (element.dataset);
    const ends = [["valueMin", Juce.getSliderState (minParamId)], ["valueMax", Juce.getSliderState (maxParamId)]];

    for (const [key, state] of ends) {
        const show = () => {
            element.dataset[key] = String (toUiValue (state.getNormalisedValue (), range));
            onChange ();
        };
        show ();
        state.valueChangedEvent.addListener (show);
    }

    element.addEventListener ("change", (event) => {
        for (const [key, state] of ends)
            if (typeof event.detail[key] === "number")
                state.setNormalisedValue (toNormalised (event.detail[key], range));
    });

    page.rangeDefaults.push ({ element, range, minParamId, maxParamId });
    return ends.map (([, state]) => () => toUiValue (state.getNormalisedValue (), range));
}

function bindNoteInput (id) {
    const element = byId (id);
    const state = Juce.getSliderState (id);
    const range = noteRangeOf (element.dataset);
    const show = () => { element.dataset.value = String (Math.round (state.getNormalisedValue () * (range.max - range.min) + range.min)); };

    show ();
    state.valueChangedEvent.addListener (show);
    element.addEventListener ("change", (event) => state.setNormalisedValue (toNormalised (event.detail.value, range)));
}

function bindToggle (id, onChange = () => {}) {
    const element = byId (id);
    const state = Juce.getToggleState (id);
    const show = () => {
        element.dataset.toggle = String (state.getValue () === true);
        onChange (state.getValue () === true);
    };

    show ();
    state.valueChangedEvent.addListener (show);
    element.addEventListener ("toggle", (event) => {
        state.setValue (event.detail.enabled === true);
        onChange (event.detail.enabled === true);
    });
}

function bindRadioGroup (id, onChange = () => {}) {
    const element = byId (id);
    const state = Juce.getComboBoxState (id);
    const show = () => {
        const index = safeIndex (state.getChoiceIndex ());
        element.dataset.value = String (index);
        onChange (index);
    };

    show ();
    state.valueChangedEvent.addListener (show);
    element.addEventListener ("change", (event) => {
        const index = Number.parseInt (event.detail.value, 10);

        if (! Number.isInteger (index))
            return;

        state.setChoiceIndex (index);
        onChange (index);
    });
}

/** The ranges' double-click defaults come from the plug-in: the page holds none of its own. */
function applyRangeDefaults () {
    return reportFailure (native ("getParameterDefaults") (), "Error loading parameter defaults:").then ((defaults) => {
        for (const { element, range, minParamId, maxParamId } of page.rangeDefaults) {
            const low = defaults?.[minParamId];
            const high = defaults?.[maxParamId];

            if (typeof low !== "number" || typeof high !== "number")
                continue;

            element.dataset.defaultMin = String (defaultInUnits (low, range));
            element.dataset.defaultMax = String (defaultInUnits (high, range));
        }
    });
}

// ---- Model, kits and the compact places ----

const modelState = () => Juce.getComboBoxState ("model");
const kitState = () => Juce.getComboBoxState ("drumkit");

/** The model in force, or undefined while the list has not come or is shorter. */
function currentModel () {
    return page.models[safeIndex (modelState ().getChoiceIndex ())];
}

/** A list and its combo box: the plug-in's changes redraw the list, the user's choice sets the
    state; `update` redraws. */
function bindList (id, state, update) {
    state.valueChangedEvent.addListener (update);
    state.propertiesChangedEvent.addListener (update);
    byId (id).addEventListener ("change", (event) => {
        state.setChoiceIndex (event.detail.value);
        update ();
    });
}

function updateModel () {
    byId ("model-dropdown").dataset.value = String (safeIndex (modelState ().getChoiceIndex ()));

    const shown = describeModel (currentModel ());
    const classes = page.container.classList;
    classes.toggle ("zuzeva-drums", shown.drumsIn);
    classes.toggle ("halcyra-drums", shown.drumsOut);
    placeControls ();
    classes.toggle ("acid-style", shown.acidStyle);

    byId ("routing-in").textContent = shown.input;
    byId ("routing-out").textContent = shown.output;
    byId ("live-in-voice").textContent = shown.input === noVoice ? "" : shown.input;
    byId ("live-out-voice").textContent = shown.output === noVoice ? "" : shown.output;
    scheduleLiveRender ();
}

function updateKits () {
    const state = kitState ();
    const choices = Array.isArray (state.properties.choices) ? state.properties.choices.map (String) : [];
    const menu = byId ("kit-menu");

    if (menu.children.length !== choices.length)
        menu.replaceChildren (...choices.map (makeMenuItem));

    const index = safeIndex (state.getChoiceIndex ());
    const list = byId ("kit-dropdown");
    list.dataset.value = String (index);
    showChosen (list, choices[index] ?? "");

    for (const item of menu.children)
        markChosen (item, item.dataset.value === String (index));
}

function loadModels () {
    return native ("initModels") ().then ((reply) => {
        page.models = readModels (reply);
        byId ("model-menu").replaceChildren (...page.models.map ((model, index) => makeMenuItem (model.name, index)));
        updateModel ();
    });
}

/** Leaves an empty comment named after each movable control where it lives in the markup. */
function buildCompactPlaces () {
    page.compactPlaces = movableControls.map ((control) => {
        const own = byId (control.id);
        const element = control.whole === undefined ? own : own.closest (control.whole);
        const marker = document.createComment (control.id);
        element.before (marker);
        return { ...control, element, marker };
    });
}

function placeControls () {
    const classes = page.container.classList;
    const view = { expanded: classes.contains ("expanded"), drums: classes.contains ("halcyra-drums") };

    for (const entry of page.compactPlaces) {
        const placeId = placeIn (entry, view);
        const place = placeId === null ? null : byId (placeId);

        if (place !== null && entry.element.parentElement !== place)
            place.append (entry.element);
        else if (place === null && entry.marker.nextSibling !== entry.element)
            entry.marker.after (entry.element);
    }
}

// ---- Views ----

const isExpanded = () => page.container.classList.contains ("expanded");

/** The editor takes the window size of the view (and of the theme). */
function resizeWindow (expanded) {
    reportFailure (native ("setExpandedView") (expanded), "Error resizing window:");
}

function setExpandedView (expanded) {
    page.container.classList.toggle ("expanded", expanded);
    byId ("expandView").dataset.toggle = String (expanded);
    placeControls ();
    resizeWindow (expanded);
}

/** The view the user chose last; when none was stored the editor opened compact already. */
function startExpandedView () {
    placeControls ();
    byId ("expandView").addEventListener ("toggle", (event) => {
        const expanded = event.detail.enabled === true;
        setExpandedView (expanded);
        reportFailure (native ("saveSetting") ("expandedView", expanded), "Error saving expanded view setting:");
    });

    return native ("loadSetting") ("expandedView").then ((reply) => {
        if (reply?.success === true)
            setExpandedView (reply.value === true || reply.value === "true");
    });
}

// ---- Status bar ----

/** The nearest element from this one up that has a help text, or null. */
function helpElementOf (target) {
    for (let element = target; element instanceof Element; element = element.parentElement)
        if (element.dataset?.help)
            return element;

    return null;
}

function updateHelpInfo (target) {
    if (statusBar.statusMessageTimer !== null)
        return;

    statusBar.currentHelpElement = helpElementOf (target);
    showStatusText (statusBar.currentHelpElement?.dataset.help ?? "");
}

/** Shows a message for a while; help texts wait until it has gone. */
function showStatusMessage (text) {
    clearTimeout (statusBar.statusMessageTimer);
    showStatusText (text);
    statusBar.statusMessageTimer = setTimeout (() => {
        statusBar.statusMessageTimer = null;
        showStatusText (statusBar.currentHelpElement?.dataset.help ?? "");
    }, statusMessageTime);
}

/** How far and how long a text too long for the status bar scrolls, at an even pace. */
export function statusScroll (overflow) {
    return overflow > 0 ? { by: -Math.ceil (overflow), seconds: Math.ceil (overflow) / statusScrollSpeed } : null;
}

/** The status bar's one line; a text that does not fit scrolls once to its end, so that all
    of it can be read. The same text again leaves it where it is. */
function showStatusText (text) {
    const bar = statusBar.element;

    if (bar.textContent === text)
        return;

    bar.classList.remove ("scrolling");

    if (text === "") {
        bar.replaceChildren ();
        return;
    }

    const line = document.createElement ("span");
    line.className = "status-text";
    line.textContent = text;
    bar.replaceChildren (line);
    const scroll = statusScroll (line.scrollWidth - line.clientWidth);

    if (scroll === null)
        return;

    bar.style.setProperty ("--scroll-by", scroll.by + "px");
    bar.style.setProperty ("--scroll-time", scroll.seconds + "s");
    bar.classList.add ("scrolling");
}

function startStatusBar () {
    statusBar.element = document.querySelector (".status-bar");
    document.addEventListener ("pointerover", (event) => updateHelpInfo (event.target));
    document.addEventListener ("focusin", (event) => updateHelpInfo (event.target));
    // The native side's word that it brought the page back.
    window.__JUCE__.backend.addEventListener ("statusNotice", (text) => showStatusMessage (String (text)));
}

function startNewGroove () {
    byId ("newGroove").addEventListener ("click", () => {
        native ("newGroove") ().then (() => showStatusMessage (newGrooveMessage),
                                      (error) => console.error ("Error starting a new groove:", error));
    });
}

// ---- MIDI export ----

function exportMidi (functionName) {
    native (functionName) ().then ((reply) => {
        const message = exportMessage (functionName, reply);

        if (message !== null)
            showStatusMessage (message);
    }, (error) => console.error (`Error calling ${functionName}:`, error));
}

/** A drag writes the file and the native side drags it out; a click saves it. The page itself
    takes no drops, so nothing dragged over it is opened in it. */
function startMidiExport () {
    const button = byId ("midiDrag");
    button.draggable = true;
    button.addEventListener ("dragstart", (event) => {
        event.preventDefault ();
        exportMidi ("exportAndDragMidi");
    });
    button.addEventListener ("click", (event) => {
        event.preventDefault ();
        exportMidi ("exportMIDI");
    });

    const refuseDrop = (event) => {
        event.preventDefault ();

        if (event.dataTransfer !== null)
            event.dataTransfer.dropEffect = "none";
    };
    document.addEventListener ("dragover", refuseDrop, { passive: false });
    document.addEventListener ("dragenter", refuseDrop, { passive: false });
}

// ---- About dialog, themes and links ----

function loadProductVersion () {
    reportFailure (native ("getProductInfo") (), "Error loading product info:").then ((reply) => {
        const version = textOf (reply?.productVersion);

        if (version !== "")
            byId ("about-version").textContent = "Version " + version;
    });
}

function startAboutAndThemes () {
    // A theme may ask for other window sizes; the rolls are drawn in the theme's colours.
    initThemes ({ changed: () => {
        scheduleLiveRender ();
        resizeWindow (isExpanded ());
    } });

    for (const id of ["theme-css", "layout-css"])
        byId (id).addEventListener ("load", scheduleLiveRender);

    const dialog = byId ("about-modal");
    const logo = document.querySelector (".logo");
    // The dialog takes the focus, and gives it back to the logo when it closes.
    const close = () => {
        dialog.classList.remove ("active");
        if (dialog.contains (document.activeElement))
            logo.focus ();
    };
    logo.addEventListener ("click", (event) => {
        event.preventDefault ();
        dialog.classList.add ("active");
        dialog.querySelector (".modal").focus ();
        updateDarkModeToggle ();
        loadThemes ();
    });
    dialog.querySelector (".modal-close").addEventListener ("click", close);
    // Escape closes it, unless a list in it took the key to close itself.
    document.addEventListener ("keydown", (event) => {
        if (event.key === "Escape" && ! event.defaultPrevented && dialog.classList.contains ("active"))
            close ();
    });

    document.addEventListener ("click", (event) => {
        const link = event.target instanceof Element ? event.target.closest ("a.external") : null;

        if (link === null)
            return;

        event.preventDefault ();
        reportFailure (native ("openURL") (link.href), "Error opening URL:");
    });
}

// ---- Keys and the host ----

/** macOS and Linux: the native side passes keys to the host unless a text field of the page has focus. */
function reportTextFocus () {
    const report = () => reportFailure (native ("setTextInputFocused") (isTextField (document.activeElement)),
                                        "Error setting text input focus:");
    document.addEventListener ("focusin", report);
    // The focused element is up to date only after the focus has moved on.
    document.addEventListener ("focusout", () => setTimeout (report, 0));
}

/** Windows: the space bar plays and stops the host unless it is typed into an input. */
function forwardSpaceBar () {
    const forward = (event) => {
        if (event.code !== "Space" && event.key !== " ")
            return;

        if (event.target instanceof Element && event.target.tagName === "INPUT")
            return;

        event.preventDefault ();

        if (event.type === "keydown" && document.activeElement !== document.body)
            document.activeElement?.blur ();

        reportFailure (native ("forwardKeyEvent") ("Space", event.type === "keydown" ? "down" : "up"), "Error forwarding key:");
    };
    document.addEventListener ("keydown", forward);
    document.addEventListener ("keyup", forward);
}

// Each platform's editor passes keys to the host in its own way. Any other platform runs
// neither of these: what its editor needs from the page goes in this table.
const hostKeysByPlatform = { macos: reportTextFocus, linux: reportTextFocus, windows: forwardSpaceBar };

function startHostKeys () {
    const platform = window.__JUCE__?.initialisationData?.__juce__platform?.[0];

    if (Object.hasOwn (hostKeysByPlatform, platform))
        hostKeysByPlatform[platform] ();
}

// ---- Start-up: bindings exist before the calls whose answers they show ----

const sliderIds = ["continuity", "topp", "temperature", "variation", "lock", "repeat", "density", "playeverybar",
                   "shiftbar", "maxpoly", "inversion", "velocitylo", "velocitymid", "velocityhi", "minvelbd",
                   "minvelsd", "minvelch", "minveloh", "minvelpc1", "minvelpc2"];
const noteInputIds = ["notebd", "notesd", "notech", "noteoh", "notelt", "notemt", "noteht", "noters", "notecp",
                      "notecb", "notecy", "learnchannel"];
const toggleIds = ["norest", "acidstyle", "fourfloor", "barboundary", "keepbars", "chordhold"];

/** The ends of the note range in MIDI notes, for the output roll. */
const noteRange = { low: () => 0, high: () => 127 };

function start () {
    page.container = document.querySelector (".container");

    sliderIds.forEach ((id) => bindSlider (id));
    bindRangeSlider ("durationMinMax", "minduration", "maxduration");
    [noteRange.low, noteRange.high] = bindRangeSlider ("noteMinMax", "minnote", "maxnote", scheduleLiveRender);
    applyRangeDefaults ();
    noteInputIds.forEach ((id) => bindNoteInput (id));
    toggleIds.forEach ((id) => bindToggle (id));

    startNewGroove ();
    bindRadioGroup ("exportbars");

    buildCompactPlaces ();

    bindList ("model-dropdown", modelState (), updateModel);
    bindList ("kit-dropdown", kitState (), updateKits);
    updateKits ();

    const modelsLoaded = loadModels ();
    startStatusBar ();
    startMidiExport ();
    const liveFoldLoaded = startLiveView ({ currentModel, noteRange: () => [noteRange.low (), noteRange.high ()] });
    // The status bar shows a hovered key's new help text at once.
    const scaleLoaded = startScaleEditor ({ bindRadioGroup, showStatusMessage,
                                            helpChanged: () => updateHelpInfo (statusBar.currentHelpElement) });
    const expandedViewLoaded = startExpandedView ();
    startAboutAndThemes ();
    startHostKeys ();
    loadProductVersion ();
    showWhenReady ([modelsLoaded, liveFoldLoaded, scaleLoaded, expandedViewLoaded]);
}

// Node's test runner imports this module for its value functions; only a page has a document.
if (typeof document !== "undefined")
    start ();
