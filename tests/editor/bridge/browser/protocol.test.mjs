// The editor's page protocol in Chromium, through the real front-end library, against the
// real editor in the headless page host: functions, relays, the live view and scale events.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { setTimeout as sleep } from "node:timers/promises";
import { openEditorPage } from "./relay.mjs";
import { waitInPage } from "../../../web/waiting.mjs";

let editor, page;

before (async () => {
    editor = await openEditorPage (process.env.PELK_PAGE_HOST);
    page = editor.page;
});

after (async () => {
    await editor?.close ();
});

const call = (name, ...args) => page.evaluate (([n, a]) => window.call (n, ...a), [name, args]);
// NaN and infinity reach the page as null, which none of these replies holds otherwise.
const finite = (value) => JSON.stringify (value, (key, v) => {
    assert.ok (v !== null && (typeof v !== "number" || Number.isFinite (v)), `${key} is ${v}`);
    return v;
});

test ("every function the page calls answers", async () => {
    const nothing = { success: false, error: "Nothing to export yet: play the transport first" };
    const cases = [
        ["getParameterDefaults", [], (r) => Object.keys (r).length === 50],
        ["initModels", [], (r) => r.length === 1 && r[0].output === "melody"],
        ["getProductInfo", [], (r) => /^\d+\.\d+\.\d+$/.test (r.productVersion)],
        ["getScales", [], (r) => r.length === 38 && r[0].name === "Chromatic" && r[0].mask === 4095],
        ["getScale", [], (r) => Number.isInteger (r.root) && Number.isInteger (r.mask)],
        ["setScale", [2, 0xad6], (r) => r.root === 2 && r.mask === 0xad6],
        ["getLiveView", [], (r) => r.steps === 32 && r.playing === -1 && Array.isArray (r.previousInput)],
        ["saveSetting", ["liveFold", true], (r) => r.success === true],
        ["loadSetting", ["liveFold"], (r) => r.success === true && r.value === true],
        ["loadSetting", ["expandedView"], (r) => r.success === false && r.error === "Setting not found"],
        ["setExpandedView", [true], (r) => r === true],
        ["newGroove", [], (r) => r === true],
        ["exportMIDI", [], (r) => JSON.stringify (r) === JSON.stringify (nothing)],
        ["exportAndDragMidi", [], (r) => JSON.stringify (r) === JSON.stringify (nothing)],
        ["openURL", [""], (r) => r.error === "Failed to open URL in default browser"],
        ["setTextInputFocused", [true], (r) => r === true],
        ["forwardKeyEvent", ["Space", "down"], (r) => r === true],
        ["getThemes", [], (r) => Array.isArray (r.themes) && r.themes.length > 0],
        ["selectTheme", [""], (r) => r.success === true],
        ["setDarkMode", [true], (r) => r.success === true],
    ];

    for (const [name, args, expected] of cases) {
        const reply = await call (name, ...args);
        assert.ok (expected (reply), `${name}(${JSON.stringify (args)}) answered ${JSON.stringify (reply)}`);
        finite (reply);
    }
});

test ("every relay the page binds is known to the backend and has its parameter's state", async () => {
    await waitInPage (page, "the relays' properties", () => window.relays.sliders.maxnote.properties.end === 127
                                                           && window.relays.comboBoxes.exportbars.properties.choices.length === 5);
    assert.deepEqual (editor.warnings, []);
});

test ("a running transport sends the live view at most every 33 ms, with the notes played", async () => {
    await page.evaluate (() => { window.liveViews = []; });
    assert.equal (await editor.hostCommand ("play"), "ok");
    await waitInPage (page, "a live view with the playhead", () => window.liveViews.some ((e) => e.view.playing >= 0));
    const started = await page.evaluate (() => performance.now ());
    await sleep (3000);

    const views = await page.evaluate ((from) => window.liveViews.filter ((e) => e.at >= from), started);
    const span = views.at (-1).at - started;
    finite (views);
    // One tick per 33 ms at most; and the playhead moves on while the transport runs (how often
    // depends on how fast a loaded machine runs the host's blocks, so only that it does).
    assert.ok (views.length <= span / 33 + 2, `${views.length} events in ${span} ms`);
    assert.ok (new Set (views.map ((e) => e.view.playing)).size >= 3, `${views.length} events in ${span} ms`);

    const last = views.at (-1).view;
    assert.ok (last.input.length > 0 || last.previousInput.length > 0, JSON.stringify (last));
    assert.ok (views.some ((e) => e.view.output.length > 0), "the model played");
    assert.ok (views.every ((e) => e.view.playing >= 0 && e.view.playing < 32 && e.view.windowStart % 32 === 0));

    assert.equal (await editor.hostCommand ("stop"), "ok");
    await waitInPage (page, "the stopped live view", () => window.liveViews.at (-1).view.playing === -1);
});

test ("automating the scale sends scaleChanged", async () => {
    await page.evaluate (() => { window.scaleEvents = []; });
    assert.equal (await editor.hostCommand ("set scaleroot 0"), "ok");
    assert.equal (await editor.hostCommand ("set scale 7"), "ok");   // Dorian
    await waitInPage (page, "scaleChanged with D Dorian's notes", () => window.scaleEvents.some ((s) => s.root === 0 && s.mask === 0x6ad));
    assert.deepEqual (await call ("getScale"), { root: 0, mask: 0x6ad });
});

test ("nothing the page was sent was unknown or malformed", () => {
    assert.deepEqual (editor.warnings, []);
});
