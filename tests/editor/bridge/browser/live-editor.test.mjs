// The live view and the scale editor of the real page, in Chromium, against the real editor in
// the headless page host with its small drum-input melody model and a running transport: the
// notes played in their cells and colours (read back from the canvas), the playhead and the
// bars label, Fold and its stored setting, no traces at a device pixel ratio of 1.75, and the
// scale editor's cases answered by the processor itself; screenshots of the playing editor.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { tmpdir } from "node:os";
import { fileURLToPath } from "node:url";
import { setTimeout as sleep } from "node:timers/promises";
import { openProductPage } from "./relay.mjs";
import { waitInPage, waitFor } from "../../../web/waiting.mjs";

const canvasTools = fileURLToPath (new URL ("../../../web/canvas-tools.js", import.meta.url));
const knownScales = [...readFileSync (new URL ("../../../../engine/Scales.h", import.meta.url), "utf8")
    .matchAll (/\{ "([^"]+)", 0x([0-9A-F]+) \}/g)].map (([, name]) => name);
const compact = { width: 832, height: 520 };
const major = 2741;

let editor, page;

/** Counts the native functions the page calls, by name, and keeps the live views it gets. */
function watchPage () {
    const post = window.__JUCE__.postMessage;
    window.invoked = [];
    window.__JUCE__.postMessage = (text) => {
        const { eventId, payload } = JSON.parse (text);
        if (eventId === "__juce__invoke")
            window.invoked.push (payload.name);
        post (text);
    };
}

async function openEditor (context = { viewport: compact }) {
    // The canvas tools go in as a script tag of the test's own, which the page's content
    // security policy would refuse.
    const opened = await openProductPage (process.env.PELK_PAGE_HOST, { bypassCSP: true, ...context });
    await opened.page.addInitScript (watchPage);
    await reload (opened);
    return opened;
}

/** The page afresh, with the canvas tools, keeping the last live view it got. */
async function reload (on = editor) {
    await on.reload ();
    await on.page.addScriptTag ({ path: canvasTools });
    await on.page.evaluate (() => window.__JUCE__.backend.addEventListener ("liveViewChanged", (view) => { window.lastLiveView = view; }));
}

/** Reloads once the editor holds the Fold setting the page saved. */
async function reloadOnceFoldIsSaved (on) {
    await editor.settingHolds ("liveFold", on);
    await reload ();
}

/** Plays for a while, stops, and resolves once the page has drawn the stopped view with that
    view and the bars label. A stopped editor sends nothing more, so the stopped view may come
    before the stop is answered: it is read from the last view the page got. */
async function playThenStop (on, milliseconds) {
    await on.page.evaluate (() => { window.lastLiveView = null; });
    await on.hostCommand ("play");
    await sleep (milliseconds);
    await on.hostCommand ("stop");
    await waitInPage (on.page, "the stopped live view after the stop", () => window.lastLiveView?.playing === -1);
    return on.page.evaluate (async () => {
        await window.canvasTools.frames ();
        return { view: window.lastLiveView, bars: document.getElementById ("live-bars").textContent };
    });
}

/** Waits for the reloaded page to take a setting it loads after it shows. */
const toggleIs = (selector, expected) => waitInPage (page, `${selector} toggled ${expected ? "on" : "off"}`,
    ([s, e]) => (document.querySelector (s).dataset.toggle === "true") === e, [selector, expected]);

before (async () => {
    editor = await openEditor ();
    page = editor.page;
});

after (async () => {
    await editor?.hostCommand ("stop");
    await editor?.close ();
});

/**
 * Resolves with the next live view the page draws, read in the frame that drew it: the
 * payload, the bars label, and for each note of the window that lies in an unshaded beat
 * away from the playhead (its pixel then holds the note alone) the colour expected and the
 * colour drawn at its middle. A payload that came before the reading is skipped.
 */
function nextDrawn (on = page) {
    return on.evaluate (() => new Promise ((resolve) => {
        const gutter = 22;
        const reading = (view) => {
            const model = document.querySelector (".container").classList;
            const low = Number (document.getElementById ("noteMinMax").dataset.valueMin);
            const high = Number (document.getElementById ("noteMinMax").dataset.valueMax);
            const notes = [];
            // The step under a note's middle: in an unshaded beat, off the playhead and the bar line.
            const free = (middle) => middle >= 0 && middle < 32 && Math.floor (middle / 4) % 2 === 0
                                     && (middle < view.playing - 0.5 || middle > view.playing + 1.5) && Math.abs (middle - 16) > 0.5;
            const tools = window.canvasTools;
            const alpha = (velocity) => 0.45 + 0.55 * Math.min (1, velocity / 127);

            // The input is drums: six lanes in their families' colours.
            const { width: inWidth, height: inHeight } = tools.size ("live-in");
            const inColumn = (inWidth - gutter) / 32;
            const inRow = inHeight / 6;
            const laneTokens = ["--f-core", "--f-core", "--f-hats", "--f-hats", "--f-toms", "--f-perc"];
            for (const [start, length, , velocity, lane] of view.input) {
                const w = Math.max (inColumn - 2, length * inColumn - 2);
                if (! free (start + (1 + w / 2) / inColumn) || lane < 0 || lane > 5)
                    continue;
                const x = gutter + start * inColumn + 1 + w / 2;
                notes.push (["input", tools.colour (laneTokens[lane]), alpha (velocity), tools.pixel ("live-in", x, (lane + 0.5) * inRow)]);
            }

            // The output is pitched: rows over the note range in the accent colour.
            const { width: outWidth, height: outHeight } = tools.size ("live-out");
            const outColumn = (outWidth - gutter) / 32;
            const outRow = outHeight / (high - low + 1);
            for (const [start, length, note, velocity] of view.output) {
                if (! free (start + length / 2) || note < low || note > high || length * outColumn < 6
                    || view.output.some ((other) => other[2] === note && other[0] !== start && Math.abs (other[0] - start) < length + 1))
                    continue;
                const y = (high - note) * outRow + 0.5 + Math.max (4, outRow - 1) / 2;
                const x = gutter + start * outColumn + 1 + (length * outColumn - 2) / 2;
                notes.push (["output", tools.colour ("--accent"), alpha (velocity), tools.pixel ("live-out", x, y)]);
            }

            // The playhead at the top edge of the input's first lane, where no note reaches.
            const playhead = view.playing < 0 ? null : {
                column: tools.pixel ("live-in", gutter + (view.playing + 0.5) * inColumn, 0.5),
                line: tools.pixel ("live-in", gutter + view.playing * inColumn + 0.75, 0.5),
                text: tools.colour ("--text"),
            };
            return { view, bars: document.getElementById ("live-bars").textContent, notes, playhead, drums: model.contains ("zuzeva-drums") };
        };

        let count = 0;
        window.__JUCE__.backend.addEventListener ("liveViewChanged", (view) => {
            const mine = ++count;
            // The page drew it in this frame's first callback, registered when it came.
            requestAnimationFrame (() => {
                if (mine === count && resolve !== null) {
                    resolve (reading (view));
                    resolve = null;
                }
            });
        });
    }));
}

function assertNoteColours (drawn) {
    for (const [roll, [r, g, b], alpha, actual] of drawn.notes) {
        const close = (x, y) => Math.abs (x - y) <= 6;
        assert.ok (close (actual[0], r) && close (actual[1], g) && close (actual[2], b) && close (actual[3], alpha * 255),
                   `${roll} note at windowStart ${drawn.view.windowStart}: ${actual} is not ${[r, g, b]} at ${alpha}`);
    }
}

test ("a running transport: notes in their cells and colours, the playhead and the bars label follow", async () => {
    assert.equal (await editor.hostCommand ("play"), "ok");
    const seen = { input: 0, output: 0, playheads: 0 };

    // Two bars at 120 bpm take 4 s: the window reaches steps 64..95 after about 8 s.
    for (let windowStart = 0; windowStart < 64;) {
        const drawn = await nextDrawn ();
        windowStart = drawn.view.windowStart;
        const first = windowStart / 16 + 1;
        // The first view may still be the stopped one, before anything was played.
        const started = drawn.view.playing >= 0 || drawn.view.input.length + drawn.view.output.length > 0;
        assert.equal (drawn.bars, started ? `Bars ${first}–${first + 1}` : "Start the transport to play along");
        assertNoteColours (drawn);
        for (const [roll] of drawn.notes)
            seen[roll] += 1;

        if (drawn.playhead !== null) {
            const { column, line, text } = drawn.playhead;
            // The column is filled once more than the background; the line is mostly text.
            assert.ok (column[3] > 0, `playhead column at ${drawn.view.playing}: ${column}`);
            assert.ok (text.every ((want, i) => Math.abs (line[i] - want) <= 0.25 * 255 + 3), `playhead line: ${line} is not ${text}`);
            seen.playheads += 1;
        }
    }
    const drawn = await nextDrawn ();
    if (drawn.view.windowStart === 64)
        assert.equal (drawn.bars, "Bars 5–6");
    assert.ok (seen.input > 0 && seen.output > 0 && seen.playheads > 10, JSON.stringify (seen));

    mkdirSync (artifactFolder (), { recursive: true });
    await page.screenshot ({ path: join (artifactFolder (), "host-playing-light-832.png") });
    assert.equal (await editor.hostCommand ("stop"), "ok");
    assert.deepEqual (editor.warnings, []);
});

test ("Fold reduces the rows to the pitches played and is remembered by the editor", async () => {
    // Stopped, the last window stays.
    const stopped = await playThenStop (editor, 2500);
    assert.equal (stopped.bars.startsWith ("Bars "), stopped.view.output.length + stopped.view.input.length > 0);

    await sleep (500);
    await page.click ("#liveFold");
    await reloadOnceFoldIsSaved (true);
    await toggleIs ("#liveFold", true);

    // Stopped, the window's notes are folded, or the previous window's when it has none. The
    // notes that sounded at the stop have ended since: the view is asked for as the page does.
    const view = await page.evaluate (async () => (await import ("./index.js")).getNativeFunction ("getLiveView") ());
    const pitches = [...new Set ((view.output.length > 0 ? view.output : view.previousOutput).map ((note) => note[2]))]
        .sort ((a, b) => b - a);
    assert.ok (pitches.length > 0 && pitches.length < 25, `${pitches.length} pitches`);

    // Each note of the window lies in the middle of its pitch's row, one row per pitch.
    const drawn = await page.evaluate (async ([notes, rows]) => {
        await window.canvasTools.frames ();
        const { width, height } = window.canvasTools.size ("live-out");
        const column = (width - 22) / 32;
        return notes.filter (([start, length]) => start >= 0 && length * column > 4).map (([start, length, note]) =>
            window.canvasTools.pixel ("live-out", 22 + (start + length / 2) * column, (rows.indexOf (note) + 0.5) * height / rows.length));
    }, [view.output, pitches]);
    const accent = await page.evaluate (() => window.canvasTools.colour ("--accent"));
    for (const colour of drawn)
        assert.ok (colour[3] > 100 && [0, 1, 2].every ((i) => Math.abs (colour[i] - accent[i]) < 40), `${colour} is no note`);

    await page.click ("#liveFold");
    await reloadOnceFoldIsSaved (false);
    await toggleIs ("#liveFold", false);
    assert.deepEqual (editor.warnings, []);
});

test ("at a device pixel ratio of 1.75 the playing rolls leave no traces", async () => {
    const scaled = await openEditor ({ viewport: compact, deviceScaleFactor: 1.75 });
    try {
        await playThenStop (scaled, 3000);
        const images = () => scaled.page.evaluate (() => ["live-in", "live-out"].map ((id) => window.canvasTools.image (id)));
        const drawn = await images ();

        // The same view drawn once on fresh bitmaps.
        await scaled.page.evaluate (async () => {
            for (const id of ["live-in", "live-out"])
                document.getElementById (id).width = 1;
            (await import ("./liveview.js")).scheduleLiveRender ();
            await window.canvasTools.frames ();
        });
        assert.ok ((await images ()).every ((image, i) => image === drawn[i]), "traces of earlier frames");
        assert.deepEqual (scaled.warnings, []);
    } finally {
        await scaled.close ();
    }
});

/** What the scale editor shows. */
const shown = () => page.evaluate (() => {
    const keys = [...document.querySelectorAll ("#scale-keys .piano-key")];
    const mask = keys.reduce ((bits, k) => bits | (k.classList.contains ("in-scale") ? 1 << Number (k.dataset.pc) : 0), 0);
    return {
        root: keys.filter ((k) => k.classList.contains ("root")).map ((k) => Number (k.dataset.pc)),
        mask,
        list: document.querySelector ("#scale-dropdown .dropdown-selected").textContent,
    };
});

/** The scale the processor's parameters hold, named as the page names it. */
async function hostScale () {
    const value = async (id) => Number ((await editor.hostCommand (`get ${id}`)).split (" ")[1]);
    return { root: await value ("scaleroot"), list: knownScales[await value ("scale")] ?? "Custom" };
}

const key = (pc) => `#scale-keys .piano-key[data-pc='${pc}']`;
const invoked = (name) => page.evaluate ((n) => window.invoked.filter ((i) => i === n).length, name);

async function hostSetsScale (root, name) {
    await editor.hostCommand (`set scaleroot ${root}`);
    await editor.hostCommand (`set scale ${knownScales.indexOf (name)}`);
    try {
        await waitInPage (page, `the scale ${name} on root ${root} from the host`,
                          ([r, n]) => document.querySelector ("#scale-keys .piano-key.root")?.dataset.pc === String (r)
                                      && document.querySelector ("#scale-dropdown .dropdown-selected").textContent === n, [root, name]);
    } catch (error) {
        throw new Error (`${error.message}; the page shows ${JSON.stringify (await shown ())}, the processor ${JSON.stringify (await hostScale ())}`,
                         { cause: error });
    }
}

test ("the scale editor's cases, answered by the processor", async () => {
    await reload ();
    const cases = [
        // name, scale at first, scale mode, action, whether setScale is called, what shows after
        ["Select on G from C major", [0, "Ionian, Major"], 0, { click: 7 }, true, { root: [7], mask: 2773, list: "Ionian, Major" }],
        ["Edit on C#", [0, "Ionian, Major"], 1, { click: 1 }, true, { root: [0], mask: 2743, list: "Custom" }],
        ["Edit on the root sends nothing", [0, "Ionian, Major"], 1, { click: 0 }, false, { root: [0], mask: major, list: "Ionian, Major" }],
        ["Edit, Shift+click on D", [0, "Ionian, Major"], 1, { click: 2, shift: true }, true, { root: [2], mask: major, list: "Dorian" }],
        ["Chromatic on E", [4, "Chromatic"], 0, {}, false, { root: [4], mask: 4095, list: "Chromatic" }],
        ["a scale from the list on E", [4, "Chromatic"], 0, { choose: "Ionian, Major" }, true, { root: [4], mask: 2906, list: "Ionian, Major" }],
    ];
    for (const [name, [root, scale], mode, action, calls, after] of cases) {
        await editor.hostCommand (`set scalemode ${mode}`);
        await hostSetsScale (root, scale);
        const before = await invoked ("setScale");
        if (action.click !== undefined)
            await page.click (key (action.click), { modifiers: action.shift ? ["Shift"] : [] });
        if (action.choose !== undefined) {
            await page.click ("#scale-dropdown .dropdown-trigger");
            await page.click (`#scale-menu .dropdown-item:text-is("${action.choose}")`);
        }
        // The processor's answer, or the page's own drawing when nothing is called; and the
        // processor's parameters in line with it, which they come into a moment after the
        // answer: the next case's scale from the host must not arrive before that.
        await waitFor (`${name}: the scale shown, the calls made and the parameters in line`, async () =>
            (await invoked ("setScale")) - before === (calls ? 1 : 0) && JSON.stringify (await shown ()) === JSON.stringify (after)
            && JSON.stringify (await hostScale ()) === JSON.stringify ({ root: after.root[0], list: after.list }));
    }
    assert.deepEqual (editor.warnings, []);
});

test ("Auto is refused for a click with the drum input, not by the keyboard or automation; Learn's help", async () => {
    const status = () => page.$eval (".status-bar", (e) => e.textContent);
    const scaleMode = async () => Number ((await editor.hostCommand ("get scalemode")).split (" ")[1]);
    const modeClasses = () => page.$eval (".container", (c) => [...c.classList].filter ((n) => n.startsWith ("scale-")));
    await editor.hostCommand ("set scalemode 0");
    await waitInPage (page, "scale mode Select from the host", () => document.querySelector (".container").classList.contains ("scale-select"));
    assert.ok (await page.$eval (".container", (c) => c.classList.contains ("zuzeva-drums")), "the model follows drums");

    await page.click ("#scalemode .scale-auto");
    assert.equal (await status (), "Auto needs a pitched input: this model follows drums");
    assert.deepEqual (await modeClasses (), ["scale-select"]);
    assert.equal (await scaleMode (), 0);

    await page.focus ("#scalemode");
    await page.keyboard.press ("ArrowRight");
    await page.keyboard.press ("ArrowRight");
    await waitInPage (page, "scale mode Auto on the page", () => document.querySelector (".container").classList.contains ("scale-auto"));
    // The page's choice reaches the processor after the page shows it.
    await waitFor ("scale mode Auto in the processor", async () => (await scaleMode ()) === 2);

    // Automation: Learn with learn mode Edit, and every key's help says so.
    await editor.hostCommand ("set learnmode 1");
    await editor.hostCommand ("set scalemode 3");
    await waitInPage (page, "scale mode Learn from the host", () => document.querySelector (".container").classList.contains ("scale-learn"));
    await waitInPage (page, "every key's help for Learn Edit", () => [...document.querySelectorAll ("#scale-keys .piano-key")].every (
        (k) => k.dataset.help.endsWith (". Press keys on the learn channel to put them in or out, the root to start over")));

    // The scale moved by automation reaches the keyboard; the page calls nothing back.
    const before = await invoked ("setScale");
    await hostSetsScale (9, "Aeolian, Minor");
    assert.deepEqual (await shown (), { root: [9], mask: 2741, list: "Aeolian, Minor" });
    assert.equal (await invoked ("setScale"), before);
    await editor.hostCommand ("set scalemode 0");
    assert.deepEqual (editor.warnings, []);
});

/** The folder for screenshots kept as test artefacts: CTest's, else a temporary one. */
function artifactFolder () {
    return process.env.PELK_TEST_ARTIFACTS ?? join (tmpdir (), "pelk-page-artifacts");
}
