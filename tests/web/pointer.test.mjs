// The control framework in Chromium by pointer, touch and wheel: the deferred click and the
// drag threshold on a controlled clock, double-click resets, range ends and shifts, clicks
// on toggles, radio groups and lists, and lists fitted near the window's edge.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startBrowser, compact } from "./page-harness.mjs";
import { openControls, closeClean, pointAt, record, recorded, data, setData, fillList, until } from "./control-steps.mjs";

let browser;
before (async () => { browser = await startBrowser (); });
after (async () => { await browser?.close (); });

const inversion = { min: 0, max: 3, step: 1 };

test ("a click on a slider's body jumps 200 ms later; a double-click resets without jumping", async () => {
    const opened = await openControls (browser);
    const { page } = opened;
    await record (page, ["#inversion"]);

    await page.mouse.click (...await pointAt (page, "#inversion", 0.7));
    await page.clock.runFor (199);
    assert.equal ((await data (page, "#inversion")).value, "0");
    await page.clock.runFor (1);
    assert.equal ((await data (page, "#inversion")).value, "2");
    assert.deepEqual (await recorded (page), [["#inversion", "change", { value: 2, ...inversion }]]);
    assert.equal (await page.$eval ("#inversion .slider-value", (e) => e.textContent), "2nd");
    assert.ok (Math.abs (await page.$eval ("#inversion .slider-fill", (e) => parseFloat (e.style.width)) - 200 / 3) < 1e-3);

    await record (page, ["#inversion"]);
    await page.mouse.dblclick (...await pointAt (page, "#inversion", 0.95));
    await page.clock.runFor (1000);
    assert.deepEqual (await recorded (page), [["#inversion", "change", { value: 0, ...inversion, isDefault: true }]]);
    assert.equal (await page.$eval ("#inversion .slider-value", (e) => e.textContent), "Root");
    await closeClean (opened);
});

test ("a slow drag waits for 3 px sideways before following; after the wait it follows at once", async () => {
    const opened = await openControls (browser);
    const { page } = opened;
    const [x, y] = await pointAt (page, "#shiftbar", 0.5);
    const width = (await page.evaluate (() => window.tools.box ("#shiftbar"))).width;

    await record (page, ["#shiftbar"]);
    await page.mouse.move (x, y);
    await page.mouse.down ();
    await page.mouse.move (x + 3, y + 12);
    await page.mouse.move (x - 3, y);
    assert.deepEqual (await recorded (page), []);
    await page.mouse.move (x + 4, y);
    await page.mouse.move (x + 0.45 * width, y);
    await page.mouse.up ();
    await page.clock.runFor (500);
    assert.deepEqual ((await recorded (page)).map (([, , d]) => d.value), [4, 8]);

    await record (page, ["#shiftbar"]);
    await page.mouse.move (x, y);
    await page.mouse.down ();
    await page.clock.runFor (200);
    await page.mouse.move (x - 0.25 * width, y);
    await page.mouse.up ();
    assert.deepEqual ((await recorded (page)).map (([, , d]) => d.value), [4, 2]);
    await closeClean (opened);
});

test ("range ends: the nearer end follows, equal ends part by direction, handles move at once", async () => {
    const opened = await openControls (browser);
    const { page } = opened;
    // durationMinMax: 1..16 in steps of 1. [ends before, value pointed at, ends after]
    const cases = [
        [[8, 8], 5, [5, 8]],
        [[8, 8], 12, [8, 12]],
        [[8, 8], 8, [8, 9]],
        // At the top the high end cannot part from the low one.
        [[16, 16], 15.9, [16, 16]],
        [[4, 12], 6, [6, 12]],
        [[4, 12], 11, [4, 11]],
        [[4, 12], 8, [4, 8]],
    ];
    for (const [[low, high], value, expected] of cases) {
        await setData (page, "#durationMinMax", { valueMin: low, valueMax: high });
        await record (page, ["#durationMinMax"]);
        await page.mouse.click (...await pointAt (page, "#durationMinMax", (value - 1) / 15));
        await page.clock.runFor (200);
        assert.deepEqual (await recorded (page), [["#durationMinMax", "change",
                          { valueMin: expected[0], valueMax: expected[1], min: 1, max: 16, step: 1 }]], `${low}..${high} at ${value}`);
    }

    // The high handle moves without waiting, and stops a step above the low end.
    await setData (page, "#durationMinMax", { valueMin: 4, valueMax: 10 });
    await record (page, ["#durationMinMax"]);
    const handle = await page.$eval ("#durationMinMax .max-handle", (h) => {
        const box = h.getBoundingClientRect ();
        return [box.left + box.width / 2, box.top + box.height / 2];
    });
    await page.mouse.move (...handle);
    await page.mouse.down ();
    assert.deepEqual ((await data (page, "#durationMinMax")).valueMax, "10");
    await page.mouse.move (...await pointAt (page, "#durationMinMax", 0));
    await page.mouse.up ();
    assert.deepEqual ((await recorded (page)).map (([, , d]) => [d.valueMin, d.valueMax]), [[4, 10], [4, 5]]);
    await closeClean (opened);
});

test ("the middle of a shiftable range drags both ends, shows grab, and stops at the bounds", async () => {
    const opened = await openControls (browser);
    const { page } = opened;
    const width = (await page.evaluate (() => window.tools.box ("#noteMinMax"))).width;
    const [middle, y] = await pointAt (page, "#noteMinMax", 60 / 127);
    const grab = () => page.$eval ("#noteMinMax", (e) => e.classList.contains ("grab"));

    await page.mouse.move (middle, y);
    assert.equal (await grab (), true);
    await page.mouse.move (...await pointAt (page, "#noteMinMax", 49 / 127));
    assert.equal (await grab (), false);
    await page.mouse.move (...await page.$eval (".range-shift[data-dir='1']", (b) => {
        const box = b.getBoundingClientRect ();
        return [box.left + 4, box.top + 4];
    }));
    assert.equal (await grab (), false);

    await record (page, ["#noteMinMax"]);
    await page.mouse.move (middle, y);
    await page.mouse.down ();
    await page.mouse.move (middle + width * 10 / 127, y);
    await page.mouse.move (middle + width, y);
    await page.mouse.move (middle - width * 2, y);
    await page.mouse.up ();
    await page.clock.runFor (500);
    assert.deepEqual ((await recorded (page)).map (([, , d]) => [d.valueMin, d.valueMax]), [[58, 82], [103, 127], [0, 24]]);
    await closeClean (opened);
});

test ("shift buttons move the range a step or an octave, cut at the bounds, silent when stuck", async () => {
    const opened = await openControls (browser);
    const { page } = opened;
    await fillList (page, "model-menu", ["One", "Two"]);
    // [ends before, direction, with Shift, ends after or null for no event]
    const cases = [
        [[48, 72], 1, false, [49, 73]],
        [[48, 72], -1, true, [36, 60]],
        [[120, 126], 1, true, [121, 127]],
        [[5, 30], -1, true, [0, 25]],
        [[100, 127], 1, false, null],
        [[0, 24], -1, true, null],
    ];
    for (const [[low, high], direction, shift, expected] of cases) {
        await setData (page, "#noteMinMax", { valueMin: low, valueMax: high });
        await page.click ("#model-dropdown .dropdown-trigger");
        await record (page, ["#noteMinMax"]);
        await page.click (`#noteMinMax .range-shift[data-dir='${direction}']`, { modifiers: shift ? ["Shift"] : [] });
        const name = `${low}..${high} ${direction}${shift ? " shifted" : ""}`;
        assert.deepEqual (await recorded (page), expected === null ? [] : [["#noteMinMax", "change",
                          { valueMin: expected[0], valueMax: expected[1], min: 0, max: 127, step: 1 }]], name);
        assert.ok (await page.$eval ("#model-dropdown", (e) => e.classList.contains ("open")), `${name}: the open list stays open`);
        await page.keyboard.press ("Escape");
    }

    // A double-click on a shift button only shifts twice.
    await setData (page, "#noteMinMax", { valueMin: 48, valueMax: 72 });
    await record (page, ["#noteMinMax"]);
    await page.dblclick ("#noteMinMax .range-shift[data-dir='1']");
    assert.deepEqual ((await recorded (page)).map (([, , d]) => [d.valueMin, d.valueMax, d.isDefault]),
                      [[49, 73, undefined], [50, 74, undefined]]);
    await closeClean (opened);
});

test ("touch jumps at once and follows the finger", async () => {
    const opened = await openControls (browser, { touch: true });
    const { page } = opened;
    const session = await page.context ().newCDPSession (page);
    const touch = async (type, x, y) => session.send ("Input.dispatchTouchEvent",
                                                       { type, touchPoints: type === "touchEnd" ? [] : [{ x, y }] });
    await record (page, ["#playeverybar"]);
    const [x, y] = await pointAt (page, "#playeverybar", 0.3);
    await touch ("touchStart", x, y);
    await until (page, () => window.recorded.length === 1);
    assert.equal ((await data (page, "#playeverybar")).value, "3");
    await touch ("touchMove", ...await pointAt (page, "#playeverybar", 0.95));
    await touch ("touchEnd");
    await until (page, () => window.recorded.length === 2);
    await page.clock.runFor (500);
    assert.deepEqual ((await recorded (page)).map (([, , d]) => d.value), [3, 8]);
    assert.equal (await page.$eval ("#playeverybar .slider-value", (e) => e.textContent), "8 Bars");
    await closeClean (opened);
});

test ("the wheel: a step per event on sliders, ranges, radio groups and note inputs; the page never scrolls", async () => {
    const opened = await openControls (browser);
    const { page } = opened;
    await page.evaluate (() => {
        window.wheels = [];
        window.addEventListener ("wheel", (e) => window.wheels.push (e.defaultPrevented));
    });
    // [element, data before, fraction across it, dx, dy, attribute, value after]
    const cases = [
        ["#inversion", { value: "1" }, 0.5, 0, 100, "value", "0"],
        ["#inversion", { value: "1" }, 0.5, 0, -100, "value", "2"],
        ["#inversion", { value: "3" }, 0.5, 0, -100, "value", "3"],
        ["#inversion", { value: "1" }, 0.5, 60, 0, "value", "2"],
        ["#repeat", { value: "0" }, 0.5, 0, 100, "value", "-0.05"],
        ["#exportbars", { value: "2" }, 0.5, 0, 100, "value", "3"],
        ["#exportbars", { value: "2" }, 0.5, 0, -100, "value", "1"],
        ["#exportbars", { value: "4" }, 0.5, 0, 100, "value", "0"],
        ["#exportbars", { value: "0" }, 0.5, 60, 0, "value", "4"],
        ["#exportbars", { value: "9" }, 0.5, 0, 100, "value", "1"],
        ["#durationMinMax", { valueMin: "4", valueMax: "12" }, 0.1, 0, -100, "valueMin", "5"],
        ["#durationMinMax", { valueMin: "4", valueMax: "12" }, 0.9, 0, -100, "valueMax", "13"],
        ["#durationMinMax", { valueMin: "10", valueMax: "14" }, 9.5 / 15, 0, 100, "valueMin", "9"],
        ["#durationMinMax", { valueMin: "2", valueMax: "3" }, 0.05, 0, -100, "valueMin", "2"],
        ["#notebd", { value: "36" }, 0.5, 0, 100, "value", "35"],
    ];
    for (const [selector, before, fraction, dx, dy, attribute, after] of cases) {
        await setData (page, selector, before);
        await record (page, [selector]);
        await page.mouse.move (...await pointAt (page, selector, fraction));
        await page.mouse.wheel (dx, dy);
        const name = `${selector} ${JSON.stringify (before)} wheel ${dx},${dy}`;
        await until (page, () => window.recorded.length > 0);
        assert.equal ((await data (page, selector))[attribute], after, name);
        assert.equal ((await recorded (page)).length, 1, name);
    }
    assert.ok ((await page.evaluate (() => window.wheels)).every ((prevented) => prevented));
    await closeClean (opened);
});

test ("the wheel moves the focused control when the pointer is on no control; an open menu scrolls", async () => {
    const opened = await openControls (browser);
    const { page } = opened;
    await fillList (page, "kit-menu", Array.from ({ length: 30 }, (_, i) => `Kit ${i}`));
    await record (page, ["#inversion", "#kit-dropdown"]);
    await page.focus ("#inversion");
    await page.mouse.move (...await pointAt (page, "#live-panel", 0.5));
    await page.mouse.wheel (0, -100);
    await until (page, () => window.recorded.length === 1);
    assert.equal ((await data (page, "#inversion")).value, "1");

    await page.click ("#kit-dropdown .dropdown-trigger");
    await page.mouse.move (...await pointAt (page, "#kit-menu", 0.5, 0.3));
    await page.mouse.wheel (0, 100);
    await until (page, () => document.getElementById ("kit-menu").scrollTop > 0);
    assert.equal ((await recorded (page)).length, 1);
    await closeClean (opened);
});

test ("clicks: toggles, radio buttons, list triggers and items, and what closes an open list", async () => {
    const opened = await openControls (browser, { model: { input: "bass", output: "melody", acidStyle: true } });
    const { page } = opened;
    await fillList (page, "model-menu", ["Bass to melody", "Drums to bass", "Melody to drums"]);
    await fillList (page, "kit-menu", ["General", "House", "Breaks"]);
    const open = (id) => page.$eval (id, (e) => e.classList.contains ("open"));
    await record (page, ["#keepbars", "#acidstyle", "#scalemode", "#model-dropdown"]);

    await page.click ("#keepbars");
    await page.click ("#keepbars");
    assert.equal (await page.$eval ("#keepbars", (e) => e.className), "toggle-btn chip disabled");
    await page.click ("#acidstyle");
    assert.equal (await open ("#model-dropdown"), false, "a chip in the trigger does not open the list");
    await page.click ("#scalemode [data-value='3']");
    await page.click ("#scalemode [data-value='3']");
    assert.deepEqual (await page.$$eval ("#scalemode .selected", (s) => s.map ((b) => b.dataset.value)), ["3"]);

    await page.click ("#kit-dropdown .dropdown-trigger");
    await page.click ("#model-dropdown .dropdown-trigger");
    assert.deepEqual ([await open ("#kit-dropdown"), await open ("#model-dropdown")], [false, true]);
    await page.click ("#model-menu .dropdown-item:nth-child(3)");
    await page.click ("#model-dropdown .dropdown-trigger");
    assert.equal (await page.$eval ("#model-menu .highlighted", (e) => e.textContent), "Melody to drums");
    await page.click ("#model-menu .dropdown-item:nth-child(3)");
    assert.equal (await open ("#model-dropdown"), false);
    assert.equal (await page.$eval ("#model-dropdown .dropdown-selected", (e) => e.textContent), "Melody to drums");

    const item = { value: 2, itemValue: "2", text: "Melody to drums" };
    assert.deepEqual (await recorded (page), [
        ["#keepbars", "toggle", { enabled: true }], ["#keepbars", "toggle", { enabled: false }],
        ["#acidstyle", "toggle", { enabled: true }],
        ["#scalemode", "change", { value: "3", index: 3, text: "Learn" }], ["#scalemode", "change", { value: "3", index: 3, text: "Learn" }],
        ["#model-dropdown", "change", item], ["#model-dropdown", "change", item],
    ]);

    // A click on a slider, a toggle or a radio button closes open lists; so does focus leaving.
    for (const closer of ["#inversion", "#norest", "#exportbars [data-value='1']"]) {
        await page.click ("#kit-dropdown .dropdown-trigger");
        await page.click (closer);
        assert.equal (await open ("#kit-dropdown"), false, closer);
    }
    await page.focus ("#kit-dropdown .dropdown-trigger");
    await page.keyboard.press ("Enter");
    await page.keyboard.press ("Tab");
    assert.equal (await open ("#kit-dropdown"), false, "focus out");

    await page.evaluate (() => document.getElementById ("about-modal").classList.add ("active"));
    await page.click ("#about-modal .modal-close");
    assert.equal (await page.$eval ("#about-modal", (e) => e.classList.contains ("active")), false);
    await closeClean (opened);
});

test ("double-clicks reset radio groups, lists, ranges and inputs to their defaults", async () => {
    const opened = await openControls (browser, { model: { input: "bass", output: "melody", acidStyle: true } });
    const { page } = opened;
    await fillList (page, "model-menu", ["Bass to melody", "Drums to bass", "Melody to drums"]);
    await page.evaluate (() => document.body.insertAdjacentHTML ("beforeend", `<div style="position: fixed; left: 300px; top: 300px; z-index: 9">
        <input id="plain" value="typed" data-default="restored"><div id="free" class="slider" data-value="2" style="height: 30px"></div></div>`));
    await setData (page, "#model-dropdown", { value: "2" });
    await setData (page, "#notebd", { value: "40" });
    await setData (page, "#durationMinMax", { valueMin: "4", valueMax: "8" });
    await record (page, ["#scalemode", "#model-dropdown", "#acidstyle", "#notebd", "#durationMinMax", "#plain", "#free"]);

    await page.dblclick ("#scalemode [data-value='3']");
    await page.dblclick ("#model-dropdown .dropdown-selected");
    await page.dblclick ("#acidstyle");
    await page.dblclick ("#notebd input");
    // On its body: the handles lie above the label and the value text.
    await page.dblclick ("#durationMinMax .slider-value");
    await setData (page, "#durationMinMax", { defaultMin: "2", defaultMax: "5" });
    await page.dblclick ("#durationMinMax .slider-value");
    await page.dblclick ("#plain");
    await page.dblclick ("#free");
    await page.clock.runFor (1000);

    const learn = { value: "3", index: 3, text: "Learn" };
    const duration = { min: 1, max: 16, step: 1, isDefault: true };
    assert.deepEqual (await recorded (page), [
        ["#scalemode", "change", learn], ["#scalemode", "change", learn],
        ["#scalemode", "change", { value: "0", index: 0, text: "Select", isDefault: true }],
        ["#model-dropdown", "change", { value: 0, itemValue: "0", text: "Bass to melody", isDefault: true }],
        ["#acidstyle", "toggle", { enabled: true }], ["#acidstyle", "toggle", { enabled: false }],
        ["#notebd", "change", { value: 36, noteName: "C1", isDefault: true }],
        // Its field lost the focus to the range: leaving a field reports its value.
        ["#notebd", "change", { value: 36, noteName: "C1" }],
        ["#durationMinMax", "change", { valueMin: 1, valueMax: 16, ...duration }],
        ["#durationMinMax", "change", { valueMin: 2, valueMax: 5, ...duration }],
        ["#plain", "change", null],
        ["#plain", "defaultReset", { value: "restored", isDefault: true }],
    ]);
    assert.equal (await page.$eval ("#model-dropdown", (e) => e.classList.contains ("open")), false);
    assert.equal (await page.$eval ("#plain", (e) => e.value), "restored");
    assert.equal ((await data (page, "#free")).value, "2", "no default, no reset and no jump");
    await closeClean (opened);
});

test ("an open list fits the window: downwards when it can, upwards near the bottom, never under 60 px", async () => {
    const opened = await openControls (browser, { size: compact });
    const { page } = opened;
    // [list's top, its height, items] in a window 520 tall; expected direction and max height.
    const cases = [
        [40, 30, 4, false, null],
        [440, 30, 4, true, null],
        [440, 30, 40, true, 280],
        [250, 30, 40, true, 237],
        [200, 30, 40, false, 277],
        [20, 480, 10, false, 60],
    ];
    for (const [top, height, count, up, maxHeight] of cases) {
        await page.evaluate (([t, h]) => {
            document.getElementById ("fixture")?.remove ();
            document.body.insertAdjacentHTML ("beforeend", `<div id="fixture" class="dropdown" style="position: fixed; left: 300px; width: 200px; top: ${t}px; height: ${h}px">
                <div class="dropdown-trigger">List</div><div id="fixture-menu" class="dropdown-menu"></div></div>`);
        }, [top, height]);
        await fillList (page, "fixture-menu", Array.from ({ length: count }, (_, i) => `Item ${i}`));
        await page.click ("#fixture .dropdown-trigger");
        const fitted = await page.$eval ("#fixture", (list) => {
            const menu = list.querySelector (".dropdown-menu");
            return { up: list.classList.contains ("drop-up"), maxHeight: parseFloat (menu.style.maxHeight),
                     content: menu.scrollHeight + 2, top: menu.getBoundingClientRect ().top, bottom: menu.getBoundingClientRect ().bottom };
        });
        const name = `list at ${top}, ${count} items`;
        assert.equal (fitted.up, up, name);
        assert.equal (fitted.maxHeight, maxHeight ?? Math.min (fitted.content, 280), name);
        if (maxHeight !== 60)
            assert.ok (fitted.top >= 8 && fitted.bottom <= 520 - 8, `${name}: ${JSON.stringify (fitted)}`);
        await page.keyboard.press ("Escape");
    }
    await closeClean (opened);
});
