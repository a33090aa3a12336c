// The control framework's drawing in Chromium: controls redrawn from their data attributes
// after the writing script, never reporting; degenerate ranges; moved and added controls;
// tab indexes; list extras; the loading rule; events that do not bubble.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startBrowser, expanded } from "./page-harness.mjs";
import { closeClean, pointAt, record, recorded, setData, fillList, until } from "./control-steps.mjs";

let browser;
before (async () => { browser = await startBrowser (); });
after (async () => { await browser?.close (); });

async function openExpanded (model = { input: "bass", output: "melody" }) {
    const opened = await browser.open ({ size: expanded });
    await opened.page.evaluate ((m) => {
        window.standIn.setModel (m);
        window.standIn.setExpanded (true);
    }, model);
    return opened;
}

const text = (page, selector) => page.$eval (selector, (e) => e.textContent);
const fill = (page, selector) => page.$eval (`${selector} .slider-fill`, (f) => [parseFloat (f.style.left), parseFloat (f.style.width)]);

test ("scripts set controls by their data attributes: redrawn after the script, never reported", async () => {
    const opened = await openExpanded ();
    const { page } = opened;
    await fillList (page, "model-menu", ["Bass to melody", "Drums to bass", "Melody to drums"]);
    await record (page, ["#continuity", "#playeverybar", "#durationMinMax", "#model-dropdown", "#scalemode", "#keepbars", "#notebd"]);

    // Inside the writing script nothing has been redrawn yet.
    assert.equal (await page.evaluate (() => {
        document.getElementById ("continuity").dataset.value = "45";
        return document.querySelector ("#continuity .slider-value").textContent;
    }), "90%");
    assert.equal (await text (page, "#continuity .slider-value"), "45%");
    assert.deepEqual (await fill (page, "#continuity"), [0, 45]);

    await setData (page, "#continuity", { max: "50" });
    assert.deepEqual (await fill (page, "#continuity"), [0, 90]);
    await setData (page, "#playeverybar", { value: "4" });
    assert.equal (await text (page, "#playeverybar .slider-value"), "4 Bars");
    assert.deepEqual ((await fill (page, "#playeverybar")).map (Math.round), [38, 13]);
    await setData (page, "#playeverybar", { template: "every ${rawValue}" });
    assert.equal (await text (page, "#playeverybar .slider-value"), "every 4");

    await setData (page, "#durationMinMax", { valueMin: "4", valueMax: "10" });
    assert.deepEqual (await fill (page, "#durationMinMax"), [20, 40]);
    assert.deepEqual (await page.$$eval ("#durationMinMax :is(.min-handle, .max-handle)", (h) => h.map ((e) => e.style.left)), ["20%", "60%"]);
    assert.equal (await text (page, "#durationMinMax .slider-value"), "4–10");
    await setData (page, "#durationMinMax", { templateMin: "${value}/${otherValue}" });
    assert.equal (await text (page, "#durationMinMax .slider-min-value"), "4/10");

    await setData (page, "#model-dropdown", { value: "2" });
    assert.equal (await text (page, "#model-dropdown .dropdown-selected"), "Melody to drums");
    await setData (page, "#model-dropdown", { value: "5" });
    assert.equal (await text (page, "#model-dropdown .dropdown-selected"), "Melody to drums", "an index outside the items changes nothing");
    assert.deepEqual (await page.$$eval ("#model-menu .selected", (s) => s.map ((e) => e.textContent)), ["Melody to drums"]);

    await setData (page, "#scalemode", { value: "2" });
    assert.deepEqual (await page.$$eval ("#scalemode .selected", (s) => s.map ((e) => e.textContent)), ["Auto"]);
    await setData (page, "#scalemode", { value: "7" });
    assert.deepEqual (await page.$$eval ("#scalemode .selected", (s) => s.length), 0);

    await setData (page, "#keepbars", { toggle: "true" });
    assert.equal (await page.$eval ("#keepbars", (e) => e.className), "toggle-btn chip enabled");
    await setData (page, "#notebd", { value: "61" });
    assert.equal (await page.$eval ("#notebd input", (f) => f.value), "C#3");

    assert.deepEqual (await recorded (page), []);
    await closeClean (opened);
});

test ("a template that throws shows the plain formatted value", async () => {
    const opened = await openExpanded ();
    const { page } = opened;
    await setData (page, "#inversion", { template: "${['Root'][rawValue].x}", value: "2" });
    assert.equal (await text (page, "#inversion .slider-value"), "2");
    await setData (page, "#lock", { template: "${", value: "0.5" });
    assert.equal (await text (page, "#lock .slider-value"), "0.50");
    await closeClean (opened);
});

test ("a step of 0 or bounds that meet give no NaN or Infinity in drawing, values or events", async () => {
    const opened = await openExpanded ();
    const { page } = opened;
    await page.evaluate (() => document.body.insertAdjacentHTML ("beforeend", `<div style="position: fixed; left: 0; top: 0; width: 300px; z-index: 9; background: white">
        <div id="zero-step" class="slider" data-min="0" data-max="1" data-step="0" data-value="0.5" style="height: 30px"><div class="slider-fill"></div><span class="slider-value"></span></div>
        <div id="flat" class="slider marquee" data-min="5" data-max="5" data-value="5" style="height: 30px"><div class="slider-fill"></div><span class="slider-value"></span></div>
        <div id="flat-range" class="slider range" data-shiftable data-min="3" data-max="3" data-step="0" style="height: 30px">
            <div class="slider-fill"></div><div class="min-handle"></div><div class="max-handle"></div>
            <span class="slider-value"><span class="slider-min-value"></span><span class="slider-max-value"></span></span>
            <button class="range-shift" data-dir="1">+</button></div></div>`));
    const ids = ["#zero-step", "#flat", "#flat-range"];
    await record (page, ids);
    for (const id of ids) {
        await page.mouse.click (...await pointAt (page, id, 0.3));
        await page.mouse.move (...await pointAt (page, id, 0.5));
        await page.mouse.down ();
        await page.mouse.move (...await pointAt (page, id, 0.9));
        await page.mouse.up ();
        await page.mouse.wheel (0, -100);
        await page.focus (id);
        for (const key of ["ArrowUp", "PageDown", "Home", "End"])
            await page.keyboard.press (key);
    }
    await page.click ("#flat-range .range-shift");
    await until (page, () => window.recorded.filter ((e) => e.on === "#flat-range").length >= 6);

    const drawn = await page.evaluate ((selectors) => selectors.map ((s) => {
        const e = document.querySelector (s);
        return [...e.querySelectorAll (".slider-fill, .min-handle, .max-handle")].map ((part) => part.style.cssText).join (" ")
               + " " + e.textContent + " " + JSON.stringify (e.dataset);
    }), ids);
    for (const line of drawn)
        assert.doesNotMatch (line, /NaN|Infinity/, line);
    const events = await recorded (page);
    assert.ok (events.length >= 15, `${events.length} events`);
    for (const [on, , detail] of events)
        for (const [field, value] of Object.entries (detail))
            assert.ok (typeof value !== "number" || Number.isFinite (value), `${on} ${field} ${value}`);
    // A missing or zero step counts as 1, as the page controller reads it.
    assert.ok (events.filter (([on]) => on === "#zero-step").every (([, , d]) => d.step === 1 && Number.isInteger (d.value)));
    await closeClean (opened);
});

test ("moved and added controls are drawn and focusable; tab indexes follow the markup's choices", async () => {
    const opened = await openExpanded ({ input: "bass", output: "drums" });
    const { page } = opened;
    await setData (page, "#variation", { value: "70" });
    await page.evaluate (() => window.standIn.setExpanded (false));
    assert.equal (await page.$eval ("#slot-drum-variation #variation .slider-value", (e) => e.textContent), "70%");
    await page.evaluate (() => {
        const slider = document.getElementById ("continuity").cloneNode (true);
        slider.id = "added";
        slider.removeAttribute ("tabindex");
        slider.dataset.value = "12";
        document.getElementById ("slot-drum-variation").append (slider);
    });
    assert.equal (await text (page, "#added .slider-value"), "12%");

    const tabIndexes = await page.evaluate (() => Object.fromEntries (
        ["#added", "#noteMinMax", "#model-dropdown .dropdown-trigger", "#newGroove", "#keepbars", "#exportbars",
         "#acidstyle", "#noteMinMax .range-shift", "#exportbars .radio-btn", "#kit-dropdown .dropdown-trigger"]
            .map ((s) => [s, document.querySelector (s).tabIndex])));
    assert.deepEqual (tabIndexes, {
        "#added": 0, "#noteMinMax": 0, "#model-dropdown .dropdown-trigger": 0, "#newGroove": 0, "#keepbars": 0,
        "#exportbars": 0, "#acidstyle": -1, "#noteMinMax .range-shift": -1, "#exportbars .radio-btn": -1,
        "#kit-dropdown .dropdown-trigger": 0,
    });
    await closeClean (opened);
});

test ("a trigger keeps its chosen text clear of its extras, as wide as they are shown", async () => {
    const opened = await openExpanded ({ input: "bass", output: "melody", acidStyle: true });
    const { page } = opened;
    const measured = () => page.evaluate (() => {
        const trigger = document.querySelector ("#model-dropdown .dropdown-trigger");
        return { width: trigger.style.getPropertyValue ("--extras-width"),
                 extras: Math.ceil (trigger.querySelector (".dropdown-extras").getBoundingClientRect ().width),
                 padding: getComputedStyle (trigger.querySelector (".dropdown-selected")).paddingRight };
    });
    await until (page, () => document.querySelector ("#model-dropdown .dropdown-trigger").style.getPropertyValue ("--extras-width") !== "0px"
                             && document.querySelector ("#model-dropdown .dropdown-trigger").style.getPropertyValue ("--extras-width") !== "");
    const shown = await measured ();
    assert.ok (shown.extras > 20, JSON.stringify (shown));
    assert.equal (shown.width, `${shown.extras}px`);
    assert.equal (shown.padding, `${shown.extras + 6}px`);

    await page.evaluate (() => window.standIn.setModel ({ input: "bass", output: "melody", acidStyle: false }));
    await until (page, () => document.querySelector ("#model-dropdown .dropdown-trigger").style.getPropertyValue ("--extras-width") === "0px");
    assert.equal ((await measured ()).padding, "6px");
    await closeClean (opened);
});

test ("events do not bubble; the loading class hides the page until it is removed", async () => {
    const opened = await openExpanded ();
    const { page } = opened;
    await page.evaluate (() => {
        window.bubbled = 0;
        for (const type of ["change", "toggle"])
            document.addEventListener (type, () => ++window.bubbled);
    });
    await page.click ("#keepbars");
    await page.click ("#exportbars [data-value='0']");
    await page.focus ("#velocitylo");
    await page.keyboard.press ("ArrowUp");
    await page.focus ("#notebd input");
    await page.keyboard.press ("ArrowUp");
    await page.keyboard.type ("D2");
    await page.keyboard.press ("Tab");
    assert.equal (await page.evaluate (() => window.bubbled), 0);

    const hidden = await page.evaluate (() => {
        document.body.classList.add ("loading");
        return [...document.body.children].filter ((e) => e.tagName !== "SCRIPT")
            .map ((e) => getComputedStyle (e).visibility);
    });
    assert.ok (hidden.length > 0 && hidden.every ((v) => v === "hidden"), hidden.join ());
    await closeClean (opened);
});
