// The control framework in Chromium by keyboard: the key tables of sliders, ranges, radio
// groups, lists and buttons, and the note inputs' typing, leaving and stepping rules.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startBrowser } from "./page-harness.mjs";
import { openControls, closeClean, record, recorded, data, setData, fillList } from "./control-steps.mjs";

let browser;
before (async () => { browser = await startBrowser (); });
after (async () => { await browser?.close (); });

/** Writes the data, focuses the control (or its part), presses the key and returns the
    value attribute and the events. */
async function press (page, selector, before, key, focus = selector) {
    await setData (page, selector, before);
    await page.focus (focus);
    await record (page, [selector]);
    await page.keyboard.press (key);
    return { after: (await data (page, selector)).value, events: await recorded (page) };
}

test ("slider keys: a step, the ends, ten steps; a change on every handled key, also at a bound", async () => {
    const opened = await openControls (browser);
    const { page } = opened;
    const cases = [
        ["#velocitymid", "64", "ArrowLeft", 63], ["#velocitymid", "64", "ArrowDown", 63],
        ["#velocitymid", "64", "ArrowRight", 65], ["#velocitymid", "64", "ArrowUp", 65],
        ["#velocitymid", "64", "Home", 0], ["#velocitymid", "64", "End", 127],
        ["#velocitymid", "64", "PageUp", 74], ["#velocitymid", "64", "PageDown", 54],
        ["#velocitymid", "125", "PageUp", 127], ["#velocitymid", "0", "ArrowLeft", 0],
        ["#repeat", "0", "ArrowRight", 0.05], ["#repeat", "-0.95", "PageDown", -1], ["#repeat", "0.3", "PageUp", 0.8],
        ["#topp", "0.1", "ArrowRight", 0.11],
    ];
    for (const [selector, value, key, expected] of cases) {
        const { after, events } = await press (page, selector, { value }, key);
        assert.equal (after, String (expected), `${selector} ${value} ${key}`);
        assert.deepEqual (events.map (([, , d]) => d.value), [expected], `${selector} ${value} ${key}`);
    }
    const { events } = await press (page, "#velocitymid", { value: "64" }, "a");
    assert.deepEqual (events, [], "a key of no meaning");
    await closeClean (opened);
});

test ("range keys move one end, both ends, or the whole range", async () => {
    const opened = await openControls (browser);
    const { page } = opened;
    const cases = [
        [[4, 12], "ArrowLeft", [3, 12]], [[4, 12], "ArrowRight", [5, 12]], [[4, 5], "ArrowRight", [4, 5]],
        [[1, 12], "ArrowLeft", [1, 12]],
        [[4, 12], "ArrowUp", [4, 13]], [[4, 12], "ArrowDown", [4, 11]], [[4, 5], "ArrowDown", [4, 5]],
        [[4, 12], "Home", [1, 16]], [[4, 12], "End", [1, 1]],
        [[4, 12], "PageUp", [3, 13]], [[1, 16], "PageUp", [1, 16]],
        [[5, 9], "PageDown", [6, 8]], [[5, 7], "PageDown", [6, 6]], [[5, 6], "PageDown", [5, 6]],
    ];
    for (const [[low, high], key, [expectedLow, expectedHigh]] of cases) {
        const { events } = await press (page, "#durationMinMax", { valueMin: low, valueMax: high }, key);
        const name = `${low}..${high} ${key}`;
        assert.deepEqual (events, [["#durationMinMax", "change",
                          { valueMin: expectedLow, valueMax: expectedHigh, min: 1, max: 16, step: 1 }]], name);
        assert.deepEqual (await data (page, "#durationMinMax").then ((d) => [d.valueMin, d.valueMax]),
                          [String (expectedLow), String (expectedHigh)], name);
    }
    await closeClean (opened);
});

test ("radio keys move through the buttons with wrapping; a change only when the choice moves, and on Enter", async () => {
    const opened = await openControls (browser);
    const { page } = opened;
    const cases = [
        // value before, key, value after (null: no event)
        ["2", "ArrowRight", "3"], ["2", "ArrowDown", "3"], ["2", "ArrowLeft", "1"], ["2", "ArrowUp", "1"],
        ["4", "ArrowRight", "0"], ["0", "ArrowLeft", "4"],
        ["2", "Home", "0"], ["0", "Home", null], ["2", "End", "4"], ["4", "End", null],
        ["2", "Enter", "2"],
        // No button matches: the keys count from the first.
        ["9", "ArrowRight", "1"], ["9", "ArrowLeft", "4"], ["9", "Home", "0"], ["9", "Enter", "0"],
    ];
    for (const [value, key, expected] of cases) {
        const { after, events } = await press (page, "#exportbars", { value }, key);
        const name = `${value} ${key}`;
        assert.equal (after, expected ?? value, name);
        assert.deepEqual (events.map (([, , d]) => d.value), expected === null ? [] : [expected], name);
        const selected = await page.$$eval ("#exportbars .selected", (buttons) => buttons.map ((b) => b.dataset.value));
        assert.deepEqual (selected, [expected ?? value], name);
    }
    await closeClean (opened);
});

test ("list keys: a closed list chooses at once, an open one moves its highlight until Enter", async () => {
    const opened = await openControls (browser);
    const { page } = opened;
    await fillList (page, "model-menu", ["Bass to melody", "Drums to bass", "Melody to drums"]);
    const state = () => page.$eval ("#model-dropdown", (list) => ({
        open: list.classList.contains ("open"),
        value: list.dataset.value,
        highlighted: [...list.querySelectorAll (".highlighted")].map ((i) => i.textContent),
        selected: list.querySelector (".dropdown-selected").textContent,
    }));

    const closed = [["0", "ArrowDown", "1"], ["0", "ArrowUp", "2"], ["2", "ArrowDown", "0"], ["1", "Home", "0"], ["0", "End", "2"]];
    for (const [value, key, expected] of closed) {
        const { events } = await press (page, "#model-dropdown", { value }, key, "#model-dropdown .dropdown-trigger");
        assert.deepEqual (events.map (([, , d]) => d.value), [Number (expected)], `${value} ${key}`);
        assert.equal ((await state ()).value, expected, `${value} ${key}`);
    }

    await setData (page, "#model-dropdown", { value: "1" });
    await page.focus ("#model-dropdown .dropdown-trigger");
    await record (page, ["#model-dropdown"]);
    const steps = [
        ["Enter", { open: true, value: "1", highlighted: ["Drums to bass"], selected: "Drums to bass" }],
        ["ArrowDown", { open: true, value: "1", highlighted: ["Melody to drums"], selected: "Drums to bass" }],
        ["ArrowDown", { open: true, value: "1", highlighted: ["Bass to melody"], selected: "Drums to bass" }],
        ["End", { open: true, value: "1", highlighted: ["Melody to drums"], selected: "Drums to bass" }],
        ["Escape", { open: false, value: "1", highlighted: ["Drums to bass"], selected: "Drums to bass" }],
        ["Enter", { open: true, value: "1", highlighted: ["Drums to bass"], selected: "Drums to bass" }],
        ["ArrowUp", { open: true, value: "1", highlighted: ["Bass to melody"], selected: "Drums to bass" }],
        ["Enter", { open: false, value: "0", highlighted: ["Bass to melody"], selected: "Bass to melody" }],
    ];
    for (const [key, expected] of steps) {
        await page.keyboard.press (key);
        assert.deepEqual (await state (), expected, key);
    }
    assert.deepEqual (await recorded (page), [["#model-dropdown", "change", { value: 0, itemValue: "0", text: "Bass to melody" }]]);
    await closeClean (opened);
});

test ("Enter flips a focused toggle, clicks a focused button, and flips a toggle inside a focused slider", async () => {
    const opened = await openControls (browser);
    const { page } = opened;
    await page.evaluate (() => {
        document.body.insertAdjacentHTML ("beforeend", `<div id="with-toggle" class="slider" data-value="3" style="position: fixed; top: 0; width: 200px; height: 30px">
            <div class="slider-fill"></div><button id="inner" class="toggle-btn">Sync</button><span class="slider-value"></span></div>`);
        window.clicks = 0;
        document.getElementById ("newGroove").addEventListener ("click", () => ++window.clicks);
    });
    await record (page, ["#keepbars", "#expandView", "#inner"]);
    for (const selector of ["#keepbars", "#expandView", "#newGroove", "#with-toggle"]) {
        await page.focus (selector);
        await page.keyboard.press ("Enter");
    }
    assert.deepEqual (await recorded (page), [["#keepbars", "toggle", { enabled: true }],
                                              ["#expandView", "toggle", { enabled: false }],
                                              ["#inner", "toggle", { enabled: true }]]);
    assert.equal (await page.evaluate (() => window.clicks), 1);
    assert.equal (await page.$eval ("#inner", (e) => e.tabIndex), -1);
    assert.equal ((await data (page, "#with-toggle")).value, "3");
    await closeClean (opened);
});

/** Types into a note input's field in place of its text, then leaves it by Tab. */
async function typeNote (page, selector, text) {
    const field = `${selector} input`;
    await page.focus (field);
    await page.keyboard.press ("Control+A");
    await page.keyboard.press ("Backspace");
    await page.keyboard.type (text);
    const typed = await page.$eval (field, (f) => ({ invalid: f.classList.contains ("invalid"), value: f.closest (".midi-note-input").dataset.value }));
    await page.keyboard.press ("Tab");
    const left = await page.$eval (field, (f) => ({ shown: f.value, invalid: f.classList.contains ("invalid") }));
    return { typed, left };
}

/** Cases of [value at focus, typed text, invalid when typed, value when typed, shown on
    leaving, reported value or null]. */
async function checkTyping (page, selector, cases) {
    for (const [value, text, invalid, typedValue, shown, reported] of cases) {
        await setData (page, selector, { value });
        await record (page, [selector]);
        const { typed, left } = await typeNote (page, selector, text);
        const name = `${value} then "${text}"`;
        assert.deepEqual (typed, { invalid, value: typedValue }, name);
        assert.deepEqual (left, { shown, invalid: false }, name);
        assert.deepEqual (await recorded (page), reported === null ? [] : [[selector, "change", { value: reported, noteName: shown }]], name);
    }
}

test ("note names: valid text is taken at once, flats turn sharp, invalid text is marked and falls back on leaving", async () => {
    const opened = await openControls (browser);
    const { page } = opened;
    const cases = [
        ["36", "c3", false, "60", "C3", 60],
        ["36", "C3", false, "60", "C3", 60],
        ["36", "c#3", false, "61", "C#3", 61],
        ["36", "Db3", false, "61", "C#3", 61],
        ["36", "C-2", false, "0", "C-2", 0],
        ["36", "G8", false, "127", "G8", 127],
        ["36", "G#8", true, "36", "C1", null],
        ["36", "E#3", true, "36", "C1", null],
        ["36", "H3", true, "36", "C1", null],
        // C1 was valid on the way to C10: the field keeps it, and the listeners hear of it.
        ["40", "C10", true, "36", "C1", 36],
    ];
    await checkTyping (page, "#notebd", cases);
    await closeClean (opened);
});

test ("number inputs: digits inside the bounds only; a valid step on the way is kept and reported", async () => {
    const opened = await openControls (browser);
    const { page } = opened;
    const cases = [
        ["16", "12", false, "12", "12", 12],
        ["16", "0", true, "16", "16", null],
        ["16", "17", true, "1", "1", 1],
        ["16", "1a", true, "1", "1", 1],
        ["16", "-3", true, "16", "16", null],
        ["16", "", false, "16", "16", null],
    ];
    await checkTyping (page, "#learnchannel", cases);

    // Enter leaves the field and reports, also an unchanged value.
    await record (page, ["#learnchannel"]);
    await page.focus ("#learnchannel input");
    await page.keyboard.press ("Enter");
    assert.equal (await page.evaluate (() => document.activeElement.tagName), "BODY");
    assert.deepEqual (await recorded (page), [["#learnchannel", "change", { value: 16, noteName: "16" }]]);
    await closeClean (opened);
});

test ("arrow keys step note inputs by one, with Shift by an octave or the input's large step, inside the bounds", async () => {
    const opened = await openControls (browser);
    const { page } = opened;
    const cases = [
        ["#notebd", {}, "36", "ArrowUp", 37, "C#1"],
        ["#notebd", {}, "36", "Shift+ArrowUp", 48, "C2"],
        ["#notebd", {}, "36", "Shift+ArrowDown", 24, "C0"],
        ["#notebd", {}, "0", "ArrowDown", 0, "C-2"],
        ["#notebd", {}, "120", "Shift+ArrowUp", 127, "G8"],
        ["#learnchannel", {}, "16", "ArrowUp", 16, "16"],
        ["#learnchannel", {}, "16", "Shift+ArrowDown", 15, "15"],
        ["#learnchannel", { stepLarge: "4" }, "16", "Shift+ArrowDown", 12, "12"],
        ["#learnchannel", { stepLarge: "4" }, "3", "Shift+ArrowDown", 1, "1"],
    ];
    for (const [selector, attributes, value, key, expected, shown] of cases) {
        await setData (page, selector, { ...attributes, value });
        await page.focus (`${selector} input`);
        await record (page, [selector]);
        await page.keyboard.press (key);
        const name = `${selector} ${value} ${key}`;
        assert.deepEqual (await recorded (page), [[selector, "change", { value: expected, noteName: shown }]], name);
        assert.equal (await page.$eval (`${selector} input`, (f) => f.value), shown, name);
    }
    await closeClean (opened);
});
