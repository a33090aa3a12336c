// The scale editor of the product script: the scale in force on a one-octave keyboard with
// its root, changed by clicking keys, from the list of known scales, or found by the plug-in
// itself in the scale modes Auto and Learn.
import * as Juce from "./index.js";
import { clamp, noteNames, makeMenuItem, markChosen, showChosen } from "./pelk.js";

const scaleModes = ["select", "edit", "auto", "learn"];
const keyActions = [
    "Click to move the scale to this root",
    "Click to put it in or out of the scale, Shift+Click or double-click to make it the root",
    "The scale follows the notes coming in",
    "Hold a key on the learn channel for the root, press others to put them in or out",
];
const learnEditAction = "Press keys on the learn channel to put them in or out, the root to start over";
// Clicks in the modes where the plug-in finds the scale only say why nothing changes.
const clickRefusals = [null, null, "In Auto mode the scale follows the notes coming in",
                       "In Learn mode the scale is played in on the learn channel"];
const whiteKeys = [0, 2, 4, 5, 7, 9, 11];
const blackKeys = [[1, 1], [3, 2], [6, 4], [8, 5], [10, 6]];

/** The scale in force: root 0..11 and the absolute mask; chromatic on C until the plug-in
    answers. */
const scaleState = { root: 0, mask: 4095 };

const scaleEditor = {
    scales: [],
    scaleMode: 0,
    learnMode: 0,
    // Set at start-up.
    keys: [],
    container: null,
    dropdown: null,
    menu: null,
    rootBadge: null,
    showStatusMessage: null,
    helpChanged: null,
};

// ---- Values: pure, exported for the tests ----

/** The mask turned by a number of semitones (negative turns wrap): by the root, a relative
    mask becomes absolute; by minus the root, the reverse. */
export function rotate (mask, semitones) {
    const s = ((semitones % 12) + 12) % 12;
    const bits = mask & 4095;
    return ((bits << s) | (bits >> (12 - s))) & 4095;
}

/** The index of the first known scale with these notes on this root, else -1. */
export function findScale (root, mask, scales = scaleEditor.scales) {
    const relative = rotate (mask, -root);
    return scales.findIndex ((scale) => scale.mask === relative);
}

/** A key's help text: its name, its part in the scale, and what a click does in the mode. */
export function keyHelp (pitchClass, { root, mask }, scaleMode, learnMode) {
    const part = pitchClass === root ? " (root)" : (mask >> pitchClass) & 1 ? " (in scale)" : "";
    const action = scaleMode === 3 && learnMode === 1 ? learnEditAction : keyActions[scaleMode];
    return `${noteNames[pitchClass]}${part}. ${action}`;
}

/** The scale a click on a key asks for, or null when the click changes nothing: Select
    moves the scale to the key, Edit switches the key in or out (Shift: makes it the root). */
export function scaleAfterClick (scaleMode, { root, mask }, pitchClass, shift) {
    if (scaleMode === 0)
        return { root: pitchClass, mask: rotate (mask, pitchClass - root) };

    if (scaleMode !== 1)
        return null;

    if (shift)
        return { root: pitchClass, mask };

    return pitchClass === root ? null : { root, mask: mask ^ (1 << pitchClass) };
}

/** A ScaleInfo from the plug-in as the page keeps it: whole numbers only, the root in
    0..11 and in its own scale; null for anything else. */
export function readScale (info) {
    if (! Number.isInteger (info?.root) || ! Number.isInteger (info?.mask))
        return null;

    const root = ((info.root % 12) + 12) % 12;
    return { root, mask: (info.mask | (1 << root)) & 4095 };
}

/** The known scales of a getScales reply; rows that are not {name, mask} are left out. */
export function readScales (reply) {
    if (! Array.isArray (reply))
        return [];

    return reply.filter ((row) => typeof row?.name === "string" && Number.isInteger (row?.mask));
}

// ---- The keyboard and the list ----

function makeKey (pitchClass, colour) {
    const key = document.createElement ("div");
    key.className = "piano-key " + colour;
    key.dataset.pc = String (pitchClass);
    const mark = document.createElement ("span");
    mark.className = "piano-root-mark";
    key.append (mark);
    return key;
}

function makeKeys (holder) {
    for (const pitchClass of whiteKeys) {
        const key = makeKey (pitchClass, "white");
        const name = document.createElement ("span");
        name.className = "piano-key-name";
        name.textContent = noteNames[pitchClass];
        key.append (name);
        holder.append (key);
    }

    // The layout centres each black key on the gap its left edge is put at.
    for (const [pitchClass, gap] of blackKeys) {
        const key = makeKey (pitchClass, "black");
        key.style.left = `${gap / 7 * 100}%`;
        holder.append (key);
    }

    return [...holder.children];
}

function renderScale () {
    const { root, mask } = scaleState;
    const index = findScale (root, mask);

    for (const key of scaleEditor.keys) {
        const pitchClass = Number (key.dataset.pc);
        key.classList.toggle ("in-scale", ((mask >> pitchClass) & 1) === 1);
        key.classList.toggle ("root", pitchClass === root);
        key.dataset.help = keyHelp (pitchClass, scaleState, scaleEditor.scaleMode, scaleEditor.learnMode);
    }

    scaleEditor.helpChanged ();
    scaleEditor.rootBadge.textContent = noteNames[root];
    // The control framework shows a known scale's name; notes no known scale has are "Custom".
    scaleEditor.dropdown.dataset.value = String (index);

    if (index < 0) {
        for (const item of scaleEditor.menu.children)
            markChosen (item, false);

        showChosen (scaleEditor.dropdown, "Custom");
    }
}

function takeScale (info) {
    const scale = readScale (info);

    if (scale === null)
        return;

    Object.assign (scaleState, scale);
    renderScale ();
}

/** The page's one way to change the scale: shown at once, then as the plug-in has it. */
function setScale (root, mask) {
    Object.assign (scaleState, { root, mask: (mask | (1 << root)) & 4095 });
    renderScale ();
    Juce.getNativeFunction ("setScale") (scaleState.root, scaleState.mask)
        .then (takeScale, (error) => console.error ("Error setting scale:", error));
}

function clickKey (key, shift) {
    const refusal = clickRefusals[scaleEditor.scaleMode];

    if (refusal !== null) {
        scaleEditor.showStatusMessage (refusal);
        return;
    }

    const scale = scaleAfterClick (scaleEditor.scaleMode, scaleState, Number (key.dataset.pc), shift);

    if (scale !== null)
        setScale (scale.root, scale.mask);
}

function setScaleMode (index) {
    scaleEditor.scaleMode = clamp (index, 0, scaleModes.length - 1) || 0;
    scaleModes.forEach ((name, mode) => scaleEditor.container.classList.toggle (`scale-${name}`, mode === scaleEditor.scaleMode));
    renderScale ();
}

function setLearnMode (index) {
    scaleEditor.learnMode = clamp (index, 0, 1) || 0;
    renderScale ();
}

// Caught before the control framework sees the click: a drum input has nothing to find a
// scale in. Keyboard, wheel and host automation may still choose Auto.
function refuseAutoForDrums (event) {
    if (! scaleEditor.container.classList.contains ("zuzeva-drums")
        || ! (event.target instanceof Element) || event.target.closest ("#scalemode .scale-auto") === null)
        return;

    event.preventDefault ();
    event.stopPropagation ();
    scaleEditor.showStatusMessage ("Auto needs a pitched input: this model follows drums");
}

function fillScaleMenu () {
    scaleEditor.menu.replaceChildren (...scaleEditor.scales.map ((scale, index) => makeMenuItem (scale.name, index)));
}

function loadScales () {
    return Juce.getNativeFunction ("getScales") ()
        .then ((reply) => {
            scaleEditor.scales = readScales (reply);
            fillScaleMenu ();
            renderScale ();
            return Juce.getNativeFunction ("getScale") ();
        })
        .then (takeScale)
        .catch ((error) => console.error ("Error loading scales:", error));
}

// ---- Start-up ----

/**
 * Makes the keys and wires the editor. `bindRadioGroup(id, onChange)` binds a radio group to
 * its relay, `showStatusMessage(text)` shows a message in the status bar, and `helpChanged()`
 * runs after the keys' help texts change, so that the status bar can show a hovered key's new
 * text. Resolves once the known scales and the scale in force have arrived, or failed.
 */
export function startScaleEditor ({ bindRadioGroup, showStatusMessage, helpChanged }) {
    const byId = (id) => document.getElementById (id);
    const holder = byId ("scale-keys").querySelector (".piano-keys");
    Object.assign (scaleEditor, {
        keys: makeKeys (holder),
        container: document.querySelector (".container"),
        dropdown: byId ("scale-dropdown"),
        menu: byId ("scale-menu"),
        rootBadge: byId ("scale-root"),
        showStatusMessage,
        helpChanged,
    });

    const keyOf = (event) => (event.target instanceof Element ? event.target.closest (".piano-key") : null);
    holder.addEventListener ("click", (event) => {
        const key = keyOf (event);
        if (key !== null)
            clickKey (key, event.shiftKey);
    });
    // Its two clicks have switched the key out and back in: the mask is the one before.
    holder.addEventListener ("dblclick", (event) => {
        const key = keyOf (event);
        if (key !== null && scaleEditor.scaleMode === 1)
            setScale (Number (key.dataset.pc), scaleState.mask);
    });

    scaleEditor.dropdown.addEventListener ("change", (event) => {
        const index = event.detail?.value;
        const scale = Number.isInteger (index) ? scaleEditor.scales[index] : undefined;
        if (scale !== undefined)
            setScale (scaleState.root, rotate (scale.mask, scaleState.root));
    });

    window.addEventListener ("click", refuseAutoForDrums, { capture: true });
    bindRadioGroup ("scalemode", setScaleMode);
    bindRadioGroup ("learnmode", setLearnMode);
    window.__JUCE__.backend.addEventListener ("scaleChanged", takeScale);

    renderScale ();
    return loadScales ();
}
