// The page's markup and layout in Chromium: the contract with the processor's parameters,
// the labels and help texts, what each model and view shows, hides and dims, and that
// nothing leaves the window. Screenshots of both views are kept as test artefacts.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { startBrowser, compact, expanded, artifactFolder } from "./page-harness.mjs";

const markup = readFileSync (new URL ("../../web/HalcyraUI.html", import.meta.url), "utf8");
assert.ok (process.env.PELK_PARAMETER_LIST, "PELK_PARAMETER_LIST names the parameter_list program (CTest sets it)");
const parameters = JSON.parse (execFileSync (process.env.PELK_PARAMETER_LIST, { encoding: "utf8" }));

let browser;
before (async () => { browser = await startBrowser (); });
after (async () => { await browser?.close (); });

const melody = { input: "bass", output: "melody" };
const drums = { input: "bass", output: "drums" };

/** The page in a view with a model put in force as the page controller does. */
async function openWith ({ size = compact, model = melody, view = false, mode = "light" } = {}) {
    const opened = await browser.open ({ size, mode });
    await opened.page.evaluate (([m, e]) => {
        window.standIn.setModel (m);
        window.standIn.setExpanded (e);
    }, [model, view]);
    return opened;
}

/** The same page at another window size, with another model and view. */
async function reshow ({ page }, { size = compact, model = melody, view = false } = {}) {
    await page.setViewportSize (size);
    await page.evaluate (([m, e]) => {
        window.standIn.setModel (m);
        window.standIn.setExpanded (e);
    }, [model, view]);
}

async function closeClean ({ errors, close }) {
    await close ();
    assert.deepEqual (errors, [], "console errors");
}

test ("the served file: stylesheets in order, the body's classes, the product script last", () => {
    const links = [...markup.matchAll (/<link rel="stylesheet"([^>]*)>/g)].map ((m) => m[1].trim ());
    assert.deepEqual (links, ['href="inter.css"', 'href="framework.css"', 'id="theme-css" href="studio.css"',
                              'id="layout-css" href="halcyra.css"']);
    // The resource provider replaces the first "_theme_" and rewrites these two links.
    assert.ok (markup.indexOf ("_theme_") === markup.indexOf ('<body class="_theme_ loading">') + 13);
    assert.equal (markup.split ('href="studio.css"').length, 2);
    assert.equal (markup.split ('href="halcyra.css"').length, 2);
    assert.match (markup, /<meta charset="utf-8">/);
    assert.match (markup, /<meta name="viewport" content="width=device-width, initial-scale=1">/);
    assert.match (markup, /<title>Pelk Halcyra<\/title>/);
    assert.match (markup, /<script type="module" src="halcyra.js"><\/script>\s*<\/body>/);
    assert.equal (markup.match (/<script/g).length, 1);
});

test ("the outline: container parts in order, icons, the About dialog after the container", async () => {
    const opened = await browser.open ();
    const outline = await opened.page.evaluate (() => ({
        parts: [...document.querySelector ("main.container").children].map ((e) => e.className),
        afterContainer: document.querySelector ("main.container").nextElementSibling.id,
        icons: [...document.querySelectorAll ("svg symbol")].map ((s) => s.id),
        uses: [...document.querySelectorAll ("use")].map ((u) => [u.closest ("button").id, u.getAttribute ("href")]),
        duplicates: [...document.querySelectorAll ("[id]")].map ((e) => e.id).filter ((id, i, all) => all.indexOf (id) !== i),
        expandClasses: document.getElementById ("expandView").className,
        midiDraggable: document.getElementById ("midiDrag").draggable,
    }));
    assert.deepEqual (outline.parts, ["app-header", "panel global-panel gen-panel", "panel global-panel voice-panel",
                                      "panel scale-panel melodic-ctl", "panel global-panel compact-drums",
                                      "panel tracks drum-map", "panel live-view", "status-bar"]);
    assert.equal (outline.afterContainer, "about-modal");
    assert.deepEqual (outline.icons, ["expand", "recycle"]);
    assert.deepEqual (outline.uses, [["newGroove", "#recycle"], ["expandView", "#expand"]]);
    assert.deepEqual (outline.duplicates, []);
    assert.equal (outline.expandClasses, "btn ghost-btn icon-btn toggle-btn disabled");
    assert.ok (outline.midiDraggable);
    await closeClean (opened);
});

// How each of the processor's parameters shows on the page; scale: page units per unit of
// the parameter (the percent parameters show 0..100). Ranges, steps and defaults come from
// the processor itself.
const onPage = [
    ["model", "list", "model-dropdown"],
    ["velocitylo", "slider"], ["velocitymid", "slider"], ["velocityhi", "slider"],
    ["continuity", "slider", "continuity", 100],
    ["minduration", "rangeLow", "durationMinMax"], ["maxduration", "rangeHigh", "durationMinMax"],
    ["temperature", "slider"], ["topp", "slider"], ["variation", "slider", "variation", 100],
    ["barboundary", "toggle"], ["keepbars", "toggle"],
    ["drumkit", "list", "kit-dropdown"],
    ["lock", "slider"], ["repeat", "slider"],
    ["minnote", "rangeLow", "noteMinMax"], ["maxnote", "rangeHigh", "noteMinMax"],
    ["density", "slider", "density", 100],
    ...["bd", "sd", "ch", "oh", "pc1", "pc2"].map ((lane) => ["minvel" + lane, "slider"]),
    ...["bd", "sd", "ch", "oh", "lt", "mt", "ht", "rs", "cp", "cb", "cy"].map ((drum) => ["note" + drum, "note"]),
    ["maxpoly", "slider"], ["inversion", "slider"],
    ["chordhold", "toggle"], ["norest", "toggle"], ["fourfloor", "toggle"], ["acidstyle", "toggle"],
    // The 4/4 style has no control; the scale editor sets root and scale through its own calls.
    ["fourstyle", "absent"],
    ["playeverybar", "slider"], ["shiftbar", "slider"],
    ["exportbars", "radio"], ["scalemode", "radio"], ["learnchannel", "note"], ["learnmode", "radio"],
    ["scaleroot", "absent"], ["scale", "absent"],
];

/** Whether the page's step is a whole number of the parameter's steps (any step serves a
    continuous parameter); an integer parameter's page step is exactly 1. */
function stepFits (pageStep, parameter, scale) {
    if (parameter.kind === "integer" || parameter.kind === "choice")
        return pageStep === 1;
    if (parameter.step === 0)
        return pageStep > 0;
    const ratio = pageStep / (parameter.step * scale);
    // Single-precision steps: 0.1 / 0.0099999998 is 10 to within a millionth.
    return ratio >= 1 && Math.abs (ratio - Math.round (ratio)) < 1e-6;
}

test ("every parameter's control agrees with the processor's parameter", async () => {
    assert.deepEqual (onPage.map (([id]) => id).sort (), parameters.map ((p) => p.id).sort (), "every parameter has a row");

    const opened = await browser.open ();
    const elements = await opened.page.evaluate ((ids) => Object.fromEntries (ids.map ((id) => {
        const found = document.querySelectorAll (`[id="${id}"]`);
        const e = found[0];
        return [id, e === undefined ? { count: 0 } : {
            count: found.length,
            classes: [...e.classList],
            data: { ...e.dataset },
            buttons: [...e.querySelectorAll (".radio-btn")].map ((b) => [b.dataset.value, b.textContent.trim ()]),
            selected: e.querySelector (".dropdown-selected")?.textContent,
        }];
    })), [...new Set (onPage.map (([id, , element]) => element ?? id))]);
    await closeClean (opened);

    for (const [id, kind, elementId = id, scale = 1] of onPage) {
        const parameter = parameters.find ((p) => p.id === id);
        const element = elements[elementId];
        const data = element.data ?? {};
        // The parameters hold single-precision floats: a page value agrees when it rounds
        // to the same one in the parameter's units.
        const agrees = (text, parameterValue) => Math.fround (Number (text) / scale) === Math.fround (parameterValue);
        const near = (text, which) => agrees (text, parameter[which]);
        // Whole numbers, for the integer and choice parameters.
        const [min, max, value] = [parameter.min, parameter.max, parameter.default].map (Math.round);
        const message = `${id} (${kind}): ${JSON.stringify (element)} against ${JSON.stringify (parameter)}`;

        assert.equal (element.count, kind === "absent" ? 0 : 1, message);
        switch (kind) {
            case "slider":
                assert.ok (element.classes.includes ("slider") && ! element.classes.includes ("range"), message);
                assert.ok (near (data.min, "min") && near (data.max, "max"), message);
                assert.ok (near (data.value, "default") && near (data.default, "default"), message);
                assert.ok (stepFits (+data.step, parameter, scale), message);
                break;
            case "rangeLow":
            case "rangeHigh":
                assert.ok (element.classes.includes ("range"), message);
                assert.ok (near (data.min, "min") && near (data.max, "max"), message);
                assert.ok (near (kind === "rangeLow" ? data.valueMin : data.valueMax, "default"), message);
                assert.ok (stepFits (+data.step, parameter, scale), message);
                break;
            case "note":
                assert.ok (element.classes.includes ("midi-note-input"), message);
                if (data.format === "number")
                    assert.ok (+data.min === min && +data.max === max, message);
                else
                    assert.ok (data.min === undefined && data.max === undefined && min === 0 && max === 127, message);
                assert.ok (+data.value === value && +data.default === value, message);
                break;
            case "toggle":
                assert.ok (element.classes.includes ("toggle-btn") && parameter.kind === "switch", message);
                break;
            case "radio":
                assert.ok (element.classes.includes ("radio-group"), message);
                assert.deepEqual (element.buttons, parameter.choices.map ((choice, i) => [String (i), choice]), message);
                assert.ok (data.value === String (value) && data.default === String (value), message);
                break;
            case "list":
                assert.ok (element.classes.includes ("dropdown"), message);
                if (id === "model")
                    assert.equal (data.default, String (value), message);
                else
                    assert.equal (element.selected, parameter.choices[value], message);
                break;
        }
    }
});

// [selector, caption (a slider's or list's label, else the element's text), help text, and
// the enclosing element that carries the help when it is not the element itself], letter
// for letter. A caption of null is not checked.
const texts = [
    [".logo", null, "About Pelk Halcyra"],
    [".brand-name", "PELK HALCYRA", undefined],
    [".routing", "In — Out —", "The voice Halcyra listens to (MIDI input) and the voice it generates (MIDI output). Change it with the model selector"],
    ["#newGroove", "", "New groove: what Variation keeps is drawn afresh, so the halcyra plays something new to the same input (also MIDI CC 89)"],
    ["#expandView", "", "Show all controls and the drum map beside the live view"],
    ["#midiDrag", "MIDI", "Drag to your DAW to export the last bars Halcyra played as a MIDI file, or click to save them"],
    ["#model-dropdown", "Model", "Select which voice to follow and which voice to generate"],
    ["#model-dropdown .dropdown-selected", "Select Model", undefined],
    ["#acidstyle", "Acid", "Play as a TB-303 and an 808 or 909 do in acid songs"],
    ["#continuity", "Continuity", "How closely the generated part keeps to the longest stretch of the past the model knows: 100% follows its learned patterns; lower values mix in what shorter stretches suggest, freer and less memorised"],
    ["#topp", "Focus", "Lower values stick to the most likely continuations"],
    ["#temperature", "Chaos", "Higher values flatten the probabilities for more surprising choices"],
    ["#density", "Density", "How many of the steps the halcyra may play on, dropping the least important ones first"],
    ["#playeverybar", "Every", "Only play every n-th bar"],
    ["#shiftbar", "Bar Offset", "Shift which bar is played when playing only every n-th bar"],
    ["#variation", "Variation", "How often a step is chosen afresh. Lower values keep a groove: when the input comes around again, so does what was played to it. 100% chooses every step anew; at 0% the same notes come back"],
    ["#barboundary", "Bar Boundary", "Start the drums afresh at every bar, so with low Variation each bar plays the same pattern"],
    ["#keepbars", "Keep", "Keep Bars: once a bar of input has been heard whole, the same bar of input always gets the same bar back, at any Variation, until New Groove. Up to 16 bars are kept"],
    ["#lock", "Lock", "The drums in the input's range where it had a note a bar ago (the kick under a bass line, snare, toms and percussion under a melody): right makes them likelier there, left less likely, 0 leaves it to the drum model"],
    ["#repeat", "Repeat", "Repeat phrases from two bars before: right more, left less"],
    ["#durationMinMax", "Duration", "Shortest and longest generated note, in 16th steps"],
    ["#noteMinMax", "Note Range", "Lowest and highest generated note; notes outside are folded back by octaves. Drag the middle to move the whole range"],
    ["#noteMinMax .range-shift[data-dir='-1']", "", "Move the range down a semitone, Shift+Click an octave"],
    ["#noteMinMax .range-shift[data-dir='1']", "", "Move the range up a semitone, Shift+Click an octave"],
    ["#maxpoly", "Voices", "Notes played together: a chord of the scale with the generated note in it, chosen each bar to fit the input (the major scale on the root with Chromatic)"],
    ["#inversion", "Inversion", "Which note of the chord is lowest at first; after that each chord moves from the one before by the least, and near the range's ends takes the nearest inversion that fits"],
    ["#velocitylo", "Vel Low", "Velocity of unaccented notes"],
    ["#velocitymid", "Vel Mid", "Velocity of lightly accented notes"],
    ["#velocityhi", "Vel High", "Velocity of strongly accented notes"],
    ["#norest", "No Rest", "Never generate rests"],
    ["#fourfloor", "Force", "Force kick on every beat and snare on 2 and 4 (drum output only)"],
    ["#chordhold", "Hold", "Hold the chord's voices until the chord changes or the bar ends, under the generated note's own rhythm; off, they play with every note"],
    ["#norest", null, "Constraints for the generated voice", ".chip-group"],
    ["#scale-dropdown", "Scale", "The scale the generated notes are held to, centered on the root shown. Chromatic leaves them as they are"],
    ["#scale-dropdown .dropdown-selected", "Chromatic", undefined],
    ["#scale-root", "C", undefined],
    ["#scalemode [data-value='0']", "Select", "Select: click a key to move the scale to that root, choose the scale from the list"],
    ["#scalemode [data-value='1']", "Edit", "Edit: click keys to put them in or out of the scale; Shift+Click or double-click makes a key the root"],
    ["#scalemode [data-value='2']", "Auto", "Auto: the scale follows the notes coming in (not with a drum input)"],
    ["#scalemode [data-value='3']", "Learn", "Learn: the scale is played in on the learn channel, as Auto or Edit beside it says"],
    [".learn-channel", null, "The MIDI channel the scale is learned from in Learn mode; notes on it are not followed while learning"],
    [".learn-label", "Learn Ch", undefined],
    ["#learnmode [data-value='0']", "Auto", "Learn Auto: hold a key for the root and press others to put them in or out of the scale; let go of the root to finish"],
    ["#learnmode [data-value='1']", "Edit", "Learn Edit: each key pressed goes in or out of the scale, until the mode changes; press the root to start over, and the next key is the root"],
    [".drum-map .panel-title", "Drum Map", undefined],
    ["#kit-dropdown", "Kit", "The drum model generated drums come from"],
    ["#kit-dropdown .dropdown-selected", "General", undefined],
    [".drum-map .panel-sub", "Output note · Input threshold", undefined],
    ["#minvelbd", "Thr", "Incoming bass drum hits (notes 35, 36) at or below this velocity are ignored"],
    ["#minvelsd", "Thr", "Incoming snare hits (notes 37–40: side stick, snares, clap) at or below this velocity are ignored"],
    ["#minvelch", "Thr", "Incoming closed hi-hat hits (notes 42, 44 and the shakers) at or below this velocity are ignored"],
    ["#minveloh", "Thr", "Incoming open hi-hat hits (note 46) at or below this velocity are ignored"],
    ["#minvelpc1", "Thr", "Incoming tom & percussion hits at or below this velocity are ignored"],
    ["#minvelpc2", "Thr", "Incoming cymbal and cowbell hits at or below this velocity are ignored"],
    ["#live-panel .panel-title", "Live", undefined],
    ["#live-bars", "—", "The bars shown, counted from the start of the song"],
    ["#liveFold", "Fold", "Fold: show only the pitches played, one row each, instead of the whole range"],
    [".export-label", "Export", undefined],
    ["#exportbars", "1 2 4 8 16", "How many of the last bars the MIDI button exports"],
    ["#live-in", null, "What Halcyra hears on its MIDI input: the voice it follows", ".live-roll"],
    ["#live-out", null, "What Halcyra plays along with it", ".live-roll"],
    ["#about-modal .modal-title", "Pelk Halcyra", undefined],
    ["#about-modal .modal-close", "×", undefined],
    ["#about-version", "Version", undefined],
    ["#theme-dropdown", "Studio", "Select the look of every Pelk plugin"],
    ["#theme-toggle-btn", "", "Toggle dark mode"],
];

// tag, name, note input, default note, help text; lane groups: family, drums, threshold.
const drumRows = [
    ["BD", "Bass Drum", "notebd", 36, "MIDI note for generated bass drum hits"],
    ["SD", "Snare Drum", "notesd", 38, "MIDI note for generated snare drum hits"],
    ["RS", "Rim Shot", "noters", 37, "MIDI note for generated rim shot hits"],
    ["CP", "Clap", "notecp", 39, "MIDI note for generated clap hits"],
    ["CH", "Closed Hat", "notech", 42, "MIDI note for generated closed hi-hat hits"],
    ["OH", "Open Hat", "noteoh", 46, "MIDI note for generated open hi-hat hits"],
    ["LT", "Low Tom", "notelt", 43, "MIDI note for generated low tom hits"],
    ["MT", "Mid Tom", "notemt", 47, "MIDI note for generated mid tom hits"],
    ["HT", "High Tom", "noteht", 50, "MIDI note for generated high tom hits"],
    ["CB", "Cowbell", "notecb", 56, "MIDI note for generated cowbell hits"],
    ["CY", "Cymbal", "notecy", 49, "MIDI note for generated cymbal hits"],
];
const laneGroups = [["core", 1, "minvelbd"], ["core", 3, "minvelsd"], ["hats", 1, "minvelch"], ["hats", 1, "minveloh"],
                    ["toms", 3, "minvelpc1"], ["perc", 2, "minvelpc2"]];

test ("every label and help text of the page, letter for letter", async () => {
    const opened = await browser.open ();
    const { page } = opened;
    for (const [selector, caption, help, holder] of texts) {
        const found = await page.evaluate (([s, holderSelector]) => {
            const element = document.querySelector (s);
            if (element === null)
                return null;
            const owner = holderSelector ? element.closest (holderSelector) : element;
            const label = element.querySelector (":scope > .slider-label, :scope > .dropdown-trigger > .dropdown-label");
            return { caption: (label ?? element).textContent.replace (/\s+/g, " ").trim (), help: owner.dataset.help };
        }, [selector, holder]);
        assert.ok (found, `${selector} exists`);
        if (caption !== null)
            assert.equal (found.caption, caption, selector);
        assert.equal (found.help, help, `${selector} help`);
    }

    const drumMap = await page.evaluate (() => ({
        tracks: [...document.querySelectorAll (".drum-map .track")].map ((t) => {
            const input = t.querySelector (".midi-note-input");
            return [t.querySelector (".track-tag").textContent, t.querySelector (".track-name").textContent, input.id,
                    Number (input.dataset.value), input.dataset.help, Number (input.dataset.default), t.classList[1]];
        }),
        groups: [...document.querySelectorAll (".drum-map .lane-group")].map ((g) =>
            [g.classList[1], Number (g.style.getPropertyValue ("--rows")), g.querySelectorAll (".track").length,
             g.querySelector (".lane-thr .thr-slider").id]),
    }));
    assert.deepEqual (drumMap.tracks.map (([tag, name, id, value, help]) => [tag, name, id, value, help]), drumRows);
    assert.ok (drumMap.tracks.every (([, , , value, , defaultNote]) => value === defaultNote));
    assert.deepEqual (drumMap.groups, laneGroups.map (([family, rows, threshold]) => [family, rows, rows, threshold]));
    // Each drum row carries its lane group's family.
    let row = 0;
    for (const [family, rows] of laneGroups)
        for (let i = 0; i < rows; ++i, ++row)
            assert.equal (drumMap.tracks[row][6], family, drumRows[row][1]);
    await closeClean (opened);
});

// What shows, hides and dims: [view, model, expected states by selector].
const views = [
    ["compact, pitched output", { size: compact, model: melody }, {
        "#slot-model #model-dropdown": "shown", ".scale-panel": "shown", "#slot-noterange #noteMinMax": "shown",
        "#slot-pitch-variation #variation": "shown", "#slot-pitch-density #density": "shown", "#live-panel": "shown",
        ".gen-panel": "hidden", ".voice-panel": "hidden", ".drum-map": "hidden", ".compact-drums": "hidden",
        ".routing": "hidden", ".learn-channel": "hidden", "#lock": "hidden", "#kit-dropdown": "hidden",
        "#acidstyle": "hidden",
    }],
    ["compact, drum output", { size: compact, model: { ...drums, acidStyle: true } }, {
        "#slot-model #model-dropdown": "shown", "#slot-kit #kit-dropdown": "shown",
        "#slot-drum-variation #variation": "shown", "#slot-drum-density #density": "shown", "#slot-lock #lock": "shown",
        "#slot-barboundary #barboundary": "shown", "#slot-barboundary #keepbars": "shown",
        "#slot-fourfloor #fourfloor": "shown", "#live-panel": "shown", "#acidstyle": "shown",
        ".scale-panel": "hidden", "#noteMinMax": "hidden", "#repeat": "hidden", "#chordhold": "hidden",
        ".gen-panel": "hidden", ".drum-map": "hidden", ".routing": "hidden",
    }],
    ["expanded, drum output from a drum input", { size: expanded, model: { input: "drums", output: "drums" }, view: true }, {
        ".gen-panel #lock": "shown", "#repeat": "hidden", ".voice-panel #fourfloor": "shown", "#chordhold": "hidden",
        "#noteMinMax": "dimmed", "#maxpoly": "dimmed", "#inversion": "dimmed", ".scale-panel": "dimmed",
        "#barboundary": "shown", ".drum-map #kit-dropdown": "shown", "#notebd": "shown", "#minvelbd": "shown",
        ".drum-map .panel-sub .drum-out-ctl": "shown", ".drum-map .panel-sub .drum-in-ctl": "shown",
        ".scale-modes .scale-auto": "dimmed", ".scale-modes [data-value='1']": "dimmed",
        ".routing": "shown", ".learn-channel": "dimmed", ".compact-drums": "hidden", ".header-model": "hidden",
        "#slot-pitch-variation": "hidden",
    }],
    ["expanded, pitched output from a pitched input", { size: expanded, model: melody, view: true }, {
        ".gen-panel #repeat": "shown", "#lock": "hidden", ".voice-panel #chordhold": "shown", "#fourfloor": "hidden",
        "#noteMinMax": "shown", ".scale-panel": "shown", ".scale-modes .scale-auto": "shown",
        "#barboundary": "dimmed", "#keepbars": "shown", "#kit-dropdown": "dimmed", "#notecy": "dimmed", "#minvelpc2": "dimmed",
        ".drum-map .panel-sub .drum-out-ctl": "dimmed", ".drum-map .panel-sub .drum-in-ctl": "dimmed",
        ".learn-channel": "shown", "#acidstyle": "hidden",
    }],
    ["expanded, pitched output from a drum input", { size: expanded, model: { input: "drums", output: "melody", acidStyle: true }, view: true }, {
        ".scale-modes .scale-auto": "dimmed", ".scale-modes [data-value='0']": "shown", "#minvelsd": "shown",
        "#notesd": "dimmed", "#acidstyle": "shown",
    }],
];

test ("what each model and view shows, hides and dims", async () => {
    // One page, shown in each view in turn.
    const opened = await browser.open ();
    for (const [name, options, expected] of views) {
        await reshow (opened, options);
        const states = await opened.page.evaluate ((selectors) =>
            Object.fromEntries (selectors.map ((s) => [s, window.tools.state (s)])), Object.keys (expected));
        assert.deepEqual (states, expected, name);
    }
    await closeClean (opened);
});

test ("the refused Auto button, the roll labels and a model change back", async () => {
    const opened = await openWith ({ size: expanded, model: { input: "drums", output: "drums" }, view: true });
    const { page } = opened;
    assert.equal (await page.$eval (".scale-auto", (e) => getComputedStyle (e).cursor), "not-allowed");
    // The label reads IN · DRUMS: upper case, the dot before a voice that is not empty.
    const labels = () => page.$$eval (".live-roll-label", (all) => all.map ((label) => {
        const voice = label.querySelector (".live-roll-voice");
        return [getComputedStyle (label).textTransform, label.textContent, getComputedStyle (voice, "::before").content];
    }));
    assert.deepEqual (await labels (), [["uppercase", "In drums", '"· "'], ["uppercase", "Out drums", '"· "']]);

    await page.evaluate (() => window.standIn.setModel ({ input: "", output: "melody" }));
    assert.deepEqual (await labels (), [["uppercase", "In ", "none"], ["uppercase", "Out melody", '"· "']]);
    assert.deepEqual (await page.evaluate (() => ["#lock", "#repeat", "#fourfloor", "#chordhold"].map ((s) => window.tools.state (s))),
                      ["hidden", "shown", "hidden", "shown"]);
    await closeClean (opened);
});

/** Visible elements that leave the window or stick out of their panel, and slider labels
    that run into their values. What an ancestor clips (a caption cut with an ellipsis)
    counts only as far as it shows. */
function misplaced () {
    const slack = 0.5;
    const problems = [];
    const describe = (e) => e.id || e.className || e.tagName;
    const shownBox = (element) => {
        let { left, top, right, bottom } = element.getBoundingClientRect ();
        for (let a = element.parentElement; a !== null; a = a.parentElement) {
            if (getComputedStyle (a).overflow === "visible")
                continue;
            const clip = a.getBoundingClientRect ();
            [left, top, right, bottom] = [Math.max (left, clip.left), Math.max (top, clip.top),
                                          Math.min (right, clip.right), Math.min (bottom, clip.bottom)];
        }
        return { left, top, right, bottom, width: right - left, height: bottom - top };
    };
    for (const element of document.querySelectorAll ("body *")) {
        if (element.closest (".dropdown-menu, .icons") || ! element.checkVisibility ({ visibilityProperty: true }))
            continue;
        const box = shownBox (element);
        if (box.width <= 0 || box.height <= 0)
            continue;
        if (box.left < -slack || box.top < -slack || box.right > innerWidth + slack || box.bottom > innerHeight + slack)
            problems.push (`${describe (element)} leaves the window`);
        const panel = element.parentElement.closest (".panel, .app-header, .status-bar");
        if (panel !== null) {
            const outer = panel.getBoundingClientRect ();
            if (box.left < outer.left - slack || box.top < outer.top - slack || box.right > outer.right + slack || box.bottom > outer.bottom + slack)
                problems.push (`${describe (element)} sticks out of ${describe (panel)}`);
        }
    }
    for (const slider of document.querySelectorAll (".slider")) {
        const label = slider.querySelector (".slider-label");
        const value = slider.querySelector (":scope > .slider-value");
        if (slider.checkVisibility () && label && value && label.getBoundingClientRect ().right > value.getBoundingClientRect ().left)
            problems.push (`${describe (slider)}: label runs into the value`);
    }
    return problems;
}

test ("nothing leaves the window or its panel, at either size, for either output; screenshots", async () => {
    const folder = artifactFolder ();
    const cases = [
        ["compact-melody", compact, melody, false, "light"],
        ["compact-drums", compact, { ...drums, acidStyle: true }, false, "light"],
        ["expanded-melody", expanded, { input: "drums", output: "melody" }, true, "light"],
        ["expanded-drums", expanded, drums, true, "light"],
        ["expanded-melody-dark", expanded, melody, true, "dark"],
        ["compact-drums-dark", compact, drums, false, "dark"],
    ];
    // One page for each colour mode, shown in each view in turn.
    const pages = {};
    for (const [name, size, model, view, mode] of cases) {
        pages[mode] ??= await browser.open ({ mode });
        const opened = pages[mode];
        const { page } = opened;
        await reshow (opened, { size, model, view });
        await page.evaluate (() => window.standIn.setScale (2, 0x6ad));
        assert.deepEqual (await page.evaluate (misplaced), [], name);
        // The Live panel takes the height the others leave; its two rolls share it.
        const rolls = await page.$$eval (".live-canvas", (all) => all.map ((c) => c.getBoundingClientRect ().height));
        assert.ok (rolls.length === 2 && rolls[0] >= 60 && Math.abs (rolls[0] - rolls[1]) <= 1, `${name}: rolls ${rolls}`);
        await page.screenshot ({ path: join (folder, `${name}.png`) });
    }
    for (const opened of Object.values (pages))
        await closeClean (opened);
});
