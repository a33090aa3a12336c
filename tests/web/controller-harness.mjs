// The real page with its controller, against a stand-in native side that has every native
// function and relay of the editor, the relays starting from the processor's own parameters.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { openNativeSession, pageFile } from "./native-harness.mjs";

const themesFolder = fileURLToPath (new URL ("./theme-pages/", import.meta.url));
const findFile = (name) => (name.startsWith ("themes/") ? join (themesFolder, name) : pageFile (name));

export const compact = { width: 832, height: 520 };
export const expanded = { width: 1240, height: 785 };

// The editor's relays by kind, in its binding order.
const sliderIds = ["velocitylo", "velocitymid", "velocityhi", "continuity", "minduration", "maxduration", "temperature",
                   "topp", "variation", "lock", "repeat", "density", "minnote", "maxnote", "minvelbd", "minvelsd",
                   "minvelch", "minveloh", "minvelpc1", "minvelpc2", "notebd", "notesd", "notech", "noteoh", "notelt",
                   "notemt", "noteht", "noters", "notecp", "notecb", "notecy", "maxpoly", "inversion", "playeverybar",
                   "shiftbar", "learnchannel"];
const toggleIds = ["norest", "fourfloor", "acidstyle", "barboundary", "keepbars", "chordhold"];
const comboBoxIds = ["model", "exportbars", "scalemode", "learnmode", "drumkit"];

export const nativeFunctions = ["getThemes", "selectTheme", "setDarkMode", "getProductInfo", "initModels",
                                "getParameterDefaults", "openURL", "saveSetting", "loadSetting", "exportAndDragMidi",
                                "exportMIDI", "getScales", "getScale", "setScale", "setExpandedView", "getLiveView",
                                "newGroove", "setTextInputFocused", "forwardKeyEvent"];

assert.ok (process.env.PELK_PARAMETER_LIST, "PELK_PARAMETER_LIST names the parameter_list program (CTest sets it)");
export const parameters = JSON.parse (execFileSync (process.env.PELK_PARAMETER_LIST, { encoding: "utf8" }));

const parameter = (id) => parameters.find ((p) => p.id === id);

/** A parameter's normalised value; NaN for a choice of one (it reaches the page as null). */
export const normalised = (id, value) => (value - parameter (id).min) / (parameter (id).max - parameter (id).min);

/** The relays as the editor starts them, each at its parameter's default; `choices` gives a
    combo box other choices and `values` other starting values (in the relay's own terms). */
export function relayStates ({ choices = {}, values = {} } = {}) {
    const slider = (id, index) => {
        const { min, max, step } = parameter (id);
        return { kind: "slider", name: id, value: parameter (id).default, properties: {
            start: min, end: max, skew: 1, name: id, label: "", interval: step,
            numSteps: step > 0 ? Math.round ((max - min) / step) + 1 : 0x7fffffff, parameterIndex: index } };
    };
    const toggle = (id, index) => ({ kind: "toggle", name: id, value: parameter (id).default >= 0.5,
                                     properties: { name: id, parameterIndex: index } });
    const comboBox = (id, index) => {
        const list = choices[id] ?? parameter (id).choices;
        const chosen = Math.min (parameter (id).default, list.length - 1);
        return { kind: "comboBox", name: id, value: list.length > 1 ? chosen / (list.length - 1) : null,
                 properties: { name: id, parameterIndex: index, choices: list } };
    };
    const index = (id) => parameters.findIndex ((p) => p.id === id);
    const relays = [...sliderIds.map ((id) => slider (id, index (id))), ...toggleIds.map ((id) => toggle (id, index (id))),
                    ...comboBoxIds.map ((id) => comboBox (id, index (id)))];

    for (const relay of relays)
        if (relay.name in values)
            relay.value = values[relay.name];

    return relays;
}

export const melodyModel = { name: "Bass to Melody", input: "bass", output: "melody", acidStyle: false };
export const drumModel = { name: "Bass to Drums", input: "bass", output: "drums", acidStyle: false };
export const drumsToDrums = { name: "Drums to Drums", input: "drums", output: "drums", acidStyle: false };
export const acidModel = { name: "Acid Bass", input: "drums", output: "bass", acidStyle: true };
export const models = [melodyModel, drumModel, drumsToDrums, acidModel];

/** What a plug-in with these models answers; the expanded view never stored. */
export function healthyReplies () {
    const defaults = Object.fromEntries (parameters.map ((p) => [p.id, normalised (p.id, p.default)]));
    return {
        initModels: models,
        getParameterDefaults: defaults,
        loadSetting: { success: false, error: "Setting not found" },
        saveSetting: { success: true },
        setExpandedView: true,
        newGroove: true,
        getProductInfo: { productVersion: "1.4.2" },
        getThemes: { themes: [{ file: "", name: "Studio", href: "studio.css", layout: "halcyra.css" }], selected: "" },
        selectTheme: { success: true },
        setDarkMode: { success: true },
        openURL: { success: true },
    };
}

/** The model relay's choices for these entries, as the processor names them. */
export const modelChoices = (entries) => (entries.length === 0 ? ["No models"] : entries.map ((m) => m.name));

/**
 * A session on the real page, with the test themes under "themes/". `load` takes the
 * harness's options, `entries` (the installed models) and `model` (an index into them, the
 * model relay's value), and `replies` merged over the healthy ones (`answering` false: no
 * function answers); it waits until the page shows unless `ready` says otherwise.
 */
export async function openController ({ viewport = compact, platform = "linux", rejecting = false } = {}) {
    const session = await openNativeSession ({ pageName: "HalcyraUI.html", findFile, functions: nativeFunctions, platform,
                                               viewport, rejecting });
    const load = session.load;

    session.load = ({ model = 0, entries = models, replies = {}, answering = true, values = {}, choices = {}, ...options } = {}) => load ({
        replies: answering ? { ...healthyReplies (), initModels: entries, ...replies } : {},
        relays: relayStates ({
            choices: { model: modelChoices (entries), ...choices },
            values: { model: entries.length > 1 ? model / (entries.length - 1) : null, ...values },
        }),
        ready: () => ! document.body.classList.contains ("loading"),
        ...options,
    });
    session.relayWrites = () => session.page.evaluate (() => window.native.relayWrites);
    session.hostSets = (name, value) => session.page.evaluate (([n, v]) => window.native.hostSets (n, v), [name, value]);
    /** Drags the element away with a real pointer, as far as a drag out of the window starts. */
    session.dragAway = async (selector) => {
        const box = await session.page.$eval (selector, (e) => e.getBoundingClientRect ().toJSON ());
        await session.page.mouse.move (box.left + box.width / 2, box.top + box.height / 2);
        await session.page.mouse.down ();
        await session.page.mouse.move (box.left - 60, box.top + 80, { steps: 8 });
        await session.page.mouse.up ();
    };
    return session;
}
