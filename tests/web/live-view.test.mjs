// The live view in Chromium with the real page script and a stand-in native side: notes in
// their cells and the theme's colours (read back from the canvas), the grid and the bars
// label, Fold and its setting, one render per frame, the triggers of a render, no traces at a
// fractional pixel ratio, payloads that miss lists or hold bad numbers; screenshots.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { openController, compact, expanded, stoppedView } from "./controller-harness.mjs";
import { artifactFolder } from "./browser.mjs";
import { waitInPage } from "./waiting.mjs";

const gutter = 22;
const canvasTools = fileURLToPath (new URL ("./canvas-tools.js", import.meta.url));
// Indices into the controller harness's four models.
const models = { bassToMelody: 0, bassToDrums: 1, drumsToDrums: 2 };

let session;
before (async () => { session = await openController (); });
after (async () => { await session?.close (); });

/** The page afresh at a window size, with the canvas tools; `options` as the harness's load. */
async function open ({ size = compact, ...options } = {}) {
    await session.load ({ viewport: size, ...options });
    await session.page.addScriptTag ({ path: canvasTools });
    return session.page;
}

const liveView = (fields) => ({ ...stoppedView, ...fields });

/** Sends a payload as the editor's bridge does and waits until the page has drawn it. */
function show (page, view) {
    return page.evaluate ((v) => {
        window.__JUCE__.backend.emitByBackend ("liveViewChanged", JSON.stringify (v));
        return window.canvasTools.frames ();
    }, view);
}

const frames = (page) => page.evaluate (() => window.canvasTools.frames ());

/** Draws the rolls whole again, as a change of theme or size does, and waits until it has. */
function redraw (page) {
    return page.evaluate (async () => {
        (await import ("./liveview.js")).scheduleLiveRender ();
        await window.canvasTools.frames ();
    });
}

async function useModel (page, index) {
    await session.hostSets ("model", index / 3);
    await waitInPage (page, `model ${index} in force`, (i) => document.getElementById ("model-dropdown").dataset.value === String (i), index);
    await frames (page);
}

/** A roll's size and the width of a step's column, in CSS pixels. */
async function geometry (page, canvas) {
    const { width, height } = await page.evaluate ((id) => window.canvasTools.size (id), canvas);
    return { width, height, column: (width - gutter) / 32 };
}

/** The centre, in CSS pixels, of a step's column and of row `row` of `rows`. */
async function cellCentre (page, canvas, step, row, rows) {
    const { height, column } = await geometry (page, canvas);
    return [gutter + (step + 0.5) * column, (row + 0.5) * height / rows];
}

const pixel = (page, canvas, [x, y]) => page.evaluate (([id, px, py]) => window.canvasTools.pixel (id, px, py), [canvas, x, y]);
const colour = (page, token) => page.evaluate ((t) => window.canvasTools.colour (t), token);
const label = (page) => page.$eval ("#live-bars", (e) => e.textContent);

/** The colour as drawn at an opacity over nothing, with rounding to spare. */
function assertColour (actual, [r, g, b], alpha, message) {
    const close = (x, y) => Math.abs (x - y) <= 3;
    assert.ok (close (actual[0], r) && close (actual[1], g) && close (actual[2], b) && close (actual[3], Math.round (alpha * 255)),
               `${message}: ${actual} is not ${[r, g, b]} at ${alpha}`);
}

/** How many pixels down the middle of a step's column are opaque. */
function opaqueDown (page, canvas, step) {
    return page.evaluate (([id, s, g]) => {
        const { width, height } = window.canvasTools.size (id);
        const x = g + (s + 0.5) * (width - g) / 32;
        let count = 0;
        for (let y = 0.5; y < height; y += 1)
            count += window.canvasTools.pixel (id, x, y)[3] > 200 ? 1 : 0;
        return count;
    }, [canvas, step, gutter]);
}

/** A pixel at least three quarters covered by a colour drawn over another: the 1.5-pixel
    playhead line covers that much of the pixel under its middle wherever it starts. */
function assertMostly (actual, [r, g, b, a], under, message) {
    const near = (x, want, other) => Math.abs (x - want) <= 0.25 * Math.abs (other - want) + 3;
    assert.ok ([r, g, b, a].every ((want, i) => near (actual[i], want, under[i])), `${message}: ${actual} is not mostly ${[r, g, b, a]}`);
}

const opacityOf = (velocity) => 0.45 + 0.55 * Math.min (1, velocity / 127);
const empty = [0, 0, 0, 0];

test ("played notes show in their cells in the theme's colours, velocity as opacity", async () => {
    const page = await open ({ size: expanded });

    // Pitched rolls: the output over the note range (48..72: 25 rows), the input over its own
    // range (a single note 40 gives 33..47: 15 rows). Steps 0-3 and 8-11 have no shading.
    await show (page, liveView ({
        windowStart: 32,
        output: [[0, 2, 60, 127, -1], [8, 1, 90, 127, -1], [9, 1, 20, 127, -1], [2, 1, 64, 0, -1]],
        input: [[8, 4, 40, 64, -1]],
        previousOutput: [[-4, 3, 66, 127, -1]],
    }));
    const accent = await colour (page, "--accent");
    const pitched = [
        ["a loud note in its row", "live-out", 1, 72 - 60, 25, accent, 1],
        ["the row above it is empty", "live-out", 1, 72 - 61, 25, empty, 0],
        ["a note over the range lies on the top row", "live-out", 8, 0, 25, accent, 1],
        ["a note under it on the bottom row", "live-out", 9, 24, 25, accent, 1],
        ["velocity 0 still shows", "live-out", 2, 72 - 64, 25, accent, opacityOf (0)],
        ["the previous window's notes are not drawn", "live-out", 0, 72 - 66, 25, empty, 0],
        ["the input in its own range and colour", "live-in", 10, 47 - 40, 15, await colour (page, "--muted"), opacityOf (64)],
    ];
    for (const [name, canvas, step, row, rows, rgb, alpha] of pitched)
        assertColour (await pixel (page, canvas, await cellCentre (page, canvas, step, row, rows)), rgb, alpha, name);

    // Drum rolls: six input lanes and eleven output lanes in their family colours.
    await useModel (page, models.drumsToDrums);
    await show (page, liveView ({
        windowStart: 64,
        output: [[0, 0.5, 42, 127, 2], [1, 1, 49, 127, 10], [2, 1, 36, 127, 11], [8, 2, 45, 127, 4]],
        input: [[0, 1, 36, 127, 0], [1, 1, 60, 127, -1], [2, 1, 56, 127, 5]],
    }));
    const drums = [
        ["closed hat", "live-out", 0, 2, 11, "--f-hats"],
        ["cymbal", "live-out", 1, 10, 11, "--f-perc"],
        ["low tom over two steps", "live-out", 9, 4, 11, "--f-toms"],
        ["input kick", "live-in", 0, 0, 6, "--f-core"],
        ["input second percussion", "live-in", 2, 5, 6, "--f-perc"],
    ];
    for (const [name, canvas, step, lane, lanes, token] of drums)
        assertColour (await pixel (page, canvas, await cellCentre (page, canvas, step, lane, lanes)), await colour (page, token), 1, name);

    // Lane 11 of the output and lane -1 of the input are no lanes: their columns stay empty.
    assert.equal (await opaqueDown (page, "live-out", 2), 0);
    assert.equal (await opaqueDown (page, "live-in", 1), 0);

    // A thirty-second-note hit still fills its column less 2 pixels: from 1 in to 1 short. The
    // pixels looked at lie wholly inside and wholly after it, whatever the column's fraction.
    const [, y] = await cellCentre (page, "live-out", 0, 2, 11);
    const { column } = await geometry (page, "live-out");
    assertColour (await pixel (page, "live-out", [gutter + column - 2, y]), await colour (page, "--f-hats"), 1, "the hit's right end");
    assert.deepEqual (await pixel (page, "live-out", [gutter + column, y]), empty, "after the hit");
    assert.deepEqual (session.problems, []);
});

test ("the grid: the playhead's column and line, the bar line, and the bars label", async () => {
    const page = await open ();
    const line = await colour (page, "--line");
    const text = await colour (page, "--text");
    const { width, column } = await geometry (page, "live-in");

    const cases = [
        // view, label, steps with the playhead, steps without
        [liveView ({ windowStart: 0, playing: 0 }), "Bars 1–2", [0], [1, 2, 9]],
        [liveView ({ windowStart: 64, playing: 9 }), "Bars 5–6", [9], [0, 8, 10]],
        [liveView ({ windowStart: 32, input: [[3, 1, 60, 100, -1]] }), "Bars 3–4", [], [0, 9]],
        [liveView ({ windowStart: 32, previousOutput: [[-3, 1, 60, 100, -1]] }), "Start the transport to play along", [], [0]],
    ];
    for (const [view, bars, lit, unlit] of cases) {
        await show (page, view);
        assert.equal (await label (page), bars);
        for (const canvas of ["live-in", "live-out"]) {
            for (const step of lit) {
                const [x, y] = await cellCentre (page, canvas, step, 0, 1);
                assertColour (await pixel (page, canvas, [x, y]), line, line[3] / 255, `${bars}: column of step ${step}`);
                assertMostly (await pixel (page, canvas, [gutter + step * column + 0.75, y]), text, line, `${bars}: line of step ${step}`);
            }
            for (const step of unlit)
                assert.deepEqual (await pixel (page, canvas, await cellCentre (page, canvas, step, 0, 1)), empty, `${bars}: step ${step}`);
        }
    }

    // The bar line in the middle, two pixels wide.
    const barX = Math.round (gutter + 16 * (width - gutter) / 32);
    // Either of its pixels may also hold a fraction of the shaded beat before it.
    for (const x of [barX - 0.5, barX + 0.5]) {
        const [r, g, b, a] = await pixel (page, "live-in", [x, 5]);
        assert.ok ([r, g, b].every ((value, i) => Math.abs (value - line[i]) <= 6) && a >= line[3] - 3, `bar line at ${x}: ${[r, g, b, a]}`);
    }
    assert.deepEqual (await pixel (page, "live-in", [barX + 1.5, 5]), empty);
    assert.deepEqual (session.problems, []);
});

test ("Fold shows one row per pitch played, falls back to the range without one, and is remembered", async () => {
    const page = await open ();
    const { height } = await geometry (page, "live-out");
    const view = liveView ({ playing: 12, output: [[0, 2, 60, 127, -1], [4, 2, 67, 127, -1]], previousOutput: [[-8, 2, 55, 127, -1]] });
    await show (page, view);
    assert.ok (Math.abs (await opaqueDown (page, "live-out", 0) - Math.max (4, height / 25 - 1)) <= 1, "a row of the range");

    // Three pitches (55 from the previous window still counts): bars of at most 14 pixels.
    await page.click ("#liveFold");
    await frames (page);
    assert.ok (Math.abs (await opaqueDown (page, "live-out", 0) - Math.min (height / 3 - 1, 14)) <= 1, "a folded row");
    assertColour (await pixel (page, "live-out", await cellCentre (page, "live-out", 4, 0, 3)), await colour (page, "--accent"), 1, "67 on top");
    assert.equal (await page.$eval ("#liveFold", (e) => e.dataset.toggle), "true");

    // Nothing played anywhere: the range's rows, with the top pitch's name in the gutter.
    await show (page, liveView ({ playing: 3 }));
    const inked = await page.evaluate (() => {
        let count = 0;
        for (let y = 0.5; y < 12; y += 1)
            for (let x = 0.5; x < 20; x += 1)
                count += window.canvasTools.pixel ("live-out", x, y)[3] > 0 ? 1 : 0;
        return count;
    });
    assert.ok (inked > 0, "the top pitch's name");

    await page.click ("#liveFold");
    assert.deepEqual (await session.calls ("saveSetting"), [["liveFold", true], ["liveFold", false]]);
    assert.deepEqual (session.problems, []);

    for (const [stored, folded] of [[true, true], ["true", true], [false, false], ["yes", false], [1, false]]) {
        const reopened = await open ({ replies: { loadSetting: { success: true, value: stored } } });
        await show (reopened, view);
        const name = `stored ${JSON.stringify (stored)}`;
        assert.equal (await reopened.$eval ("#liveFold", (e) => e.dataset.toggle === "true"), folded, name);
        const rows = folded ? 3 : 25;
        const { height: shown } = await geometry (reopened, "live-out");
        assert.ok (Math.abs (await opaqueDown (reopened, "live-out", 0) - Math.min (shown / rows - 1, folded ? 14 : Infinity)) <= 1, name);
    }
});

test ("fifty payloads within one frame draw once, with the last", async () => {
    const page = await open ();
    await show (page, liveView ({ playing: 0 }));
    await page.evaluate (() => {
        window.canvasTools.countClears ();
        for (let i = 0; i < 50; ++i)
            window.__JUCE__.backend.emitByBackend ("liveViewChanged", JSON.stringify ({ windowStart: 32 * i, steps: 32,
                playing: i % 32, output: [[i % 32, 1, 60, 100, -1]], input: [], previousOutput: [], previousInput: [] }));
        return window.canvasTools.frames ();
    });
    assert.deepEqual (await page.evaluate (() => window.clears), { "live-in": 1, "live-out": 1 });
    assert.equal (await label (page), "Bars 99–100");
    assert.deepEqual (session.problems, []);
});

test ("a payload draws what it changes: nothing, the playhead's columns alone, or the whole rolls", async () => {
    const page = await open ({ ratio: 1.75 });
    const notes = { output: [[0, 2, 60, 127, -1], [5, 3, 64, 90, -1]], input: [[4, 4, 40, 100, -1]] };
    await show (page, liveView ({ windowStart: 32, playing: 3, ...notes }));
    await page.evaluate (() => window.canvasTools.countClears ());
    const clears = () => page.evaluate (() => window.clearedWidths);
    const images = () => page.evaluate (() => ["live-in", "live-out"].map ((id) => window.canvasTools.image (id)));

    // The same payload again draws nothing, and asks for no frame.
    await page.evaluate (() => window.canvasTools.countFrames ());
    await show (page, liveView ({ windowStart: 32, playing: 3, ...notes }));
    await frames (page);
    assert.deepEqual (await clears (), {}, "an unchanged payload");
    assert.equal (await page.evaluate (() => window.framesAsked), 0, "frames asked for while nothing changes");

    // The playhead moves: only the columns of the old and the new step are drawn again, as a
    // whole drawing would draw them; also where a roll's height is no whole number of device
    // pixels.
    for (const height of [520, 517]) {
        await page.setViewportSize ({ ...compact, height });
        await redraw (page);
        const { width } = await geometry (page, "live-in");
        for (const playing of [4, 5, 9, 31, -1, 0]) {
            await page.evaluate (() => window.canvasTools.countClears ());
            await show (page, liveView ({ windowStart: 32, playing, ...notes }));
            const widths = await clears ();
            assert.deepEqual (Object.keys (widths).sort (), ["live-in", "live-out"], `step ${playing}`);
            for (const drawn of Object.values (widths))
                assert.ok (drawn.every ((w) => w < width * 1.75 / 4), `step ${playing} drew only a small region: ${drawn}`);
        }
        const moved = await images ();
        await page.evaluate (() => { for (const id of ["live-in", "live-out"]) document.getElementById (id).width = 1; });
        await redraw (page);
        const whole = await images ();
        assert.ok (whole.every ((image, i) => image === moved[i]), `${height}: the playhead's columns differ from a whole drawing`);
    }
    const { width } = await geometry (page, "live-in");

    // New notes draw the whole rolls.
    await page.evaluate (() => window.canvasTools.countClears ());
    await show (page, liveView ({ windowStart: 32, playing: 1, ...notes, output: [[0, 2, 62, 127, -1]] }));
    assert.deepEqual (Object.values (await clears ()).map ((w) => w.length), [1, 1]);
    assert.ok (Object.values (await clears ()).every (([w]) => w >= Math.floor (width * 1.75)), "a whole drawing");
    assert.deepEqual (session.problems, []);
});

test ("folded rows that change with the playhead draw the whole roll", async () => {
    const page = await open ();
    await page.click ("#liveFold");
    // 55 sounded at step 2 of the previous window: it has a row until the playhead passes step 3.
    const view = (playing) => liveView ({ playing, output: [[0, 2, 60, 127, -1]], previousOutput: [[-30, 1, 55, 127, -1]] });
    const { height, column } = await geometry (page, "live-out");
    // Beside the line between two rows, in the middle of the roll.
    const middle = () => pixel (page, "live-out", [gutter + 0.5 * column, height / 2 + 3]);
    await show (page, view (1));
    assert.deepEqual (await middle (), empty, "60 on the upper of two rows");
    await show (page, view (3));
    assert.notDeepEqual (await middle (), empty, "60 on the one row left");
    assert.deepEqual (session.problems, []);
});

test ("redrawn on every trigger, in the colours of the moment", async () => {
    const page = await open ();
    await show (page, liveView ({ output: [[0, 2, 60, 127, -1]] }));
    const triggers = [
        ["a payload with new notes", () => page.evaluate ((v) => window.native.emit ("liveViewChanged", v), liveView ({ output: [[0, 3, 60, 127, -1]] }))],
        ["a model change", () => session.hostSets ("model", models.bassToDrums / 3)],
        ["a model change back", () => session.hostSets ("model", models.bassToMelody / 3)],
        ["the note range's low end", () => session.hostSets ("minnote", 36)],
        ["the note range's high end", () => session.hostSets ("maxnote", 84)],
        ["Fold", () => page.click ("#liveFold")],
        ["a resize of the rolls", () => page.setViewportSize (expanded)],
        ["the system's dark scheme", () => page.emulateMedia ({ colorScheme: "dark" })],
        ["a stylesheet's load", () => page.evaluate (() => { document.getElementById ("layout-css").href = "halcyra.css?again"; })],
        ["dark mode", () => page.evaluate (() => document.getElementById ("theme-toggle-btn").click ())],
    ];
    await page.evaluate (() => window.canvasTools.countClears ());
    for (const [name, trigger] of triggers) {
        const before = await page.evaluate (() => window.clears["live-out"] ?? 0);
        await trigger ();
        await waitInPage (page, `${name} to draw the rolls again`, (n) => (window.clears["live-out"] ?? 0) > n, before);
    }

    // The page is dark now, and the note folded on its one row shows the dark accent.
    await frames (page);
    assert.equal (await page.evaluate (() => document.body.classList.contains ("dark")), true);
    assertColour (await pixel (page, "live-out", await cellCentre (page, "live-out", 1, 0, 1)), await colour (page, "--accent"), 1, "dark");
    assert.deepEqual (session.problems, []);
});

test ("a token the theme leaves empty draws #888; a theme's note border frames the notes", async () => {
    const page = await open ({ size: expanded });
    const view = liveView ({ output: [[0, 4, 60, 127, -1]] });
    await page.evaluate (() => document.body.style.setProperty ("--accent", " "));
    await show (page, view);
    const [x, y] = await cellCentre (page, "live-out", 1.5, 72 - 60, 25);
    assertColour (await pixel (page, "live-out", [x, y]), [0x88, 0x88, 0x88], 1, "empty accent");
    assertColour (await pixel (page, "live-out", [gutter + 1.5, y]), [0x88, 0x88, 0x88], 1, "no frame");

    await page.evaluate (() => document.body.style.setProperty ("--note-border", "rgb(0, 0, 255)"));
    await redraw (page);
    assertColour (await pixel (page, "live-out", [gutter + 1.5, y]), [0, 0, 255], 1, "the frame's left edge");
    assertColour (await pixel (page, "live-out", [gutter + 3.5, y]), [0x88, 0x88, 0x88], 1, "inside the frame");
    assert.deepEqual (session.problems, []);
});

test ("at a device pixel ratio of 1.75 a new drawing leaves no trace of the last", async () => {
    const everywhere = [];
    for (let step = 0; step < 32; ++step)
        for (let pitch = 44; pitch <= 76; pitch += 4)
            everywhere.push ([step, 1, pitch, 127, -1]);
    const images = (page) => page.evaluate (() => ["live-in", "live-out"].map ((id) => window.canvasTools.image (id)));

    for (const size of [compact, expanded]) {
        const page = await open ({ size, ratio: 1.75 });
        for (let i = 0; i < 4; ++i)
            await show (page, liveView ({ playing: 31 - i, output: everywhere, input: everywhere }));
        await show (page, liveView ({ windowStart: 32, playing: 0 }));
        const drawn = await images (page);

        // The same view drawn once on fresh bitmaps.
        await page.evaluate (() => { for (const id of ["live-in", "live-out"]) document.getElementById (id).width = 1; });
        await redraw (page);
        assert.ok ((await images (page)).every ((image, i) => image === drawn[i]), `traces at ${size.width} x ${size.height}`);
        assert.deepEqual (session.problems, []);
    }
});

test ("payloads that miss lists or hold bad numbers draw what they can, never throw", async () => {
    const page = await open ();
    await show (page, liveView ({ windowStart: 64, playing: 2, output: [[0, 1, 60, 100, -1]] }));
    const cases = [
        // No output list: the view stays as it was.
        [{ windowStart: 96, playing: 1 }, "Bars 5–6"],
        [{ windowStart: 96, playing: 1, output: "notes" }, "Bars 5–6"],
        [null, "Bars 5–6"],
        [{ windowStart: 96, output: [[0, 1, 60, 100, -1]] }, "Bars 7–8"],
        // JSON has no NaN or infinity: the editor would send null.
        [{ windowStart: 0, output: [[null, 1, 60, 100, -1], [0, 1, 60, 100], [0, "1", 60, 100, -1]] }, "Start the transport to play along"],
        [{ windowStart: 0, output: [[0, 1, 60, 100, -1]], input: null, previousInput: 5 }, "Bars 1–2"],
        [{ windowStart: "x", playing: "y", output: [[0, 1, 60, 100, -1]] }, "Bars 1–2"],
    ];
    for (const [payload, bars] of cases) {
        await show (page, payload);
        assert.equal (await label (page), bars, JSON.stringify (payload));
    }
    assert.deepEqual (session.problems, []);
});

test ("benchmark: drawing a full two-bar window, at both sizes (reported)", async (t) => {
    // Both rolls full: a note on every step of every pitch of the note range, in the window and
    // the one before; Fold off, so every note is drawn.
    const full = [];
    for (let step = 0; step < 32; ++step)
        for (let pitch = 48; pitch <= 72; ++pitch)
            full.push ([step, 1, pitch, 40 + (step * 7 + pitch) % 88, -1]);
    const previous = full.map (([start, ...rest]) => [start - 32, ...rest]);

    for (const size of [compact, expanded]) {
        const page = await open ({ size });
        await show (page, liveView ({ playing: 17, output: full, input: full, previousOutput: previous, previousInput: previous }));
        const times = await page.evaluate (async () => {
            const { renderLiveView } = await import ("./liveview.js");
            const runs = [];
            for (let i = 0; i < 200; ++i) {
                const start = performance.now ();
                renderLiveView ();
                // Reading a pixel waits until the drawing is done.
                window.canvasTools.pixel ("live-out", 0, 0);
                runs.push (performance.now () - start);
            }
            return runs.sort ((a, b) => a - b);
        });
        t.diagnostic (`${size.width} x ${size.height}: ${full.length * 2} notes, median ${times[100].toFixed (3)} ms, `
                      + `90th percentile ${times[180].toFixed (3)} ms`);
    }
    assert.deepEqual (session.problems, []);
});

test ("screenshots of the playing rolls: drum and melody models, light and dark, both sizes", async () => {
    const folder = artifactFolder ();
    const melody = [];
    for (let step = 0; step < 28; step += 2)
        melody.push ([step, step % 4 === 0 ? 2 : 1, 60 + [0, 4, 7, 12, 7, 4, 2][step % 7], 60 + (step * 5) % 60, -1]);
    const bass = [0, 8, 16, 24].map ((step, i) => [step, 6, 40 + [0, 5, 7, 3][i], 100, -1]);
    const hits = [];
    for (let step = 0; step < 28; ++step) {
        if (step % 4 === 0) hits.push ([step, 0.5, 36, 127, 0]);
        if (step % 8 === 4) hits.push ([step, 0.5, 38, 110, 1]);
        hits.push ([step, 0.5, 42, 50 + (step % 4) * 20, step % 4 === 2 ? 3 : 2]);
    }
    const scenes = [
        ["melody", models.bassToMelody, liveView ({ windowStart: 64, playing: 27, output: melody, input: bass })],
        ["drums", models.bassToDrums, liveView ({ windowStart: 64, playing: 27, output: hits, input: bass })],
    ];
    // One page for each colour mode, resized and given each model in turn.
    for (const bodyClass of ["light", "dark"]) {
        const page = await open ({ bodyClass });
        for (const size of [compact, expanded]) {
            // Each size in its own view: the expanded one gives the rolls the least height.
            await page.setViewportSize (size);
            if (size === expanded)
                await page.click ("#expandView");
            for (const [name, model, view] of scenes) {
                await useModel (page, model);
                await show (page, view);
                await page.screenshot ({ path: join (folder, `live-${name}-${bodyClass}-${size.width}.png`) });
            }
        }
        assert.deepEqual (session.problems, []);
    }
});
