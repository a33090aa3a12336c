// The page controller in Chromium against a stand-in native side: every kind of control shows
// its relay's value and sets it when the user moves it, host changes are not sent back, the
// model and kit lists, the compact places for each model and view, and the expanded view.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { openController, expanded, models, melodyModel, drumModel, acidModel } from "./controller-harness.mjs";
import { waitInPage } from "./waiting.mjs";

let session;
before (async () => { session = await openController (); });
after (async () => { await session?.close (); });

const data = (selector) => session.page.$eval (selector, (e) => ({ ...e.dataset }));
const text = (selector) => session.page.$eval (selector, (e) => e.textContent);

/** Waits until the page function holds. */
const until = (condition, argument) => waitInPage (session.page, `${condition}`, condition, argument);

async function settled () {
    // Every reply and relay message is sent in a task of its own: two more rounds settle them.
    await session.page.evaluate (() => new Promise ((resolve) => setTimeout (() => setTimeout (resolve, 0), 0)));
}

// [relay, value the plug-in holds (in the relay's own terms), selector, data attribute, shown]
const shownValues = [
    ["continuity", 0.904, "#continuity", "value", "90"],
    ["topp", 0.5, "#topp", "value", "0.5"],
    ["temperature", 1.26, "#temperature", "value", "1.3"],
    ["lock", 0.33, "#lock", "value", "0.35"],
    ["density", 0.5, "#density", "value", "50"],
    ["playeverybar", 4, "#playeverybar", "value", "4"],
    ["minvelpc2", 90, "#minvelpc2", "value", "90"],
    ["minduration", 3, "#durationMinMax", "valueMin", "3"],
    ["maxduration", 12, "#durationMinMax", "valueMax", "12"],
    ["minnote", 50, "#noteMinMax", "valueMin", "50"],
    ["maxnote", 70, "#noteMinMax", "valueMax", "70"],
    ["notecy", 51, "#notecy", "value", "51"],
    ["learnchannel", 5, "#learnchannel", "value", "5"],
    ["norest", true, "#norest", "toggle", "true"],
    ["barboundary", false, "#barboundary", "toggle", "false"],
    ["exportbars", 0.25, "#exportbars", "value", "1"],
    ["scalemode", 1, "#scalemode", "value", "3"],
    ["learnmode", 1, "#learnmode", "value", "1"],
];

test ("the controls show the plug-in's values, a value between steps as the nearest step", async () => {
    const values = Object.fromEntries (shownValues.map (([relay, value]) => [relay, value]));
    await session.load ({ values });
    await settled ();

    for (const [relay, , selector, attribute, shown] of shownValues)
        assert.equal ((await data (selector))[attribute], shown, `${relay} ${selector}`);

    assert.equal (await text ("#continuity .slider-value"), "90%");
    assert.equal (await session.page.$eval ("#learnchannel input", (e) => e.value), "5");
    assert.ok (await session.page.$eval (".container", (e) => e.classList.contains ("scale-learn")));
    // Showing the plug-in's values sends nothing back.
    assert.deepEqual (await session.relayWrites (), []);
    assert.deepEqual (session.problems, []);
});

test ("host changes move every kind of control and are never sent back", async () => {
    await session.load ();

    for (const [relay, value, selector, attribute, shown] of shownValues) {
        await session.hostSets (relay, value);
        await until (([s, a, v]) => document.querySelector (s).dataset[a] === v, [selector, attribute, shown]);
    }

    await session.hostSets ("variation", 0.77);
    await until (() => document.querySelector ("#variation .slider-value").textContent === "77%");
    await settled ();
    assert.deepEqual (await session.relayWrites (), []);
    assert.deepEqual (await session.page.evaluate (() => window.native.gestures), []);
    assert.deepEqual (session.problems, []);
});

test ("moving each kind of control sets its relay, without a host gesture", async () => {
    await session.load ({ viewport: expanded, replies: { loadSetting: { success: true, value: true } } });
    const { page } = session;
    const key = async (selector, name) => {
        await page.focus (selector);
        await page.keyboard.press (name);
    };
    const typeNote = async (selector, note) => {
        // Typed as a user does; a double-click would reset the input to its default.
        await page.focus (`${selector} input`);
        await page.keyboard.press ("Control+A");
        await page.keyboard.type (note);
        await page.keyboard.press ("Enter");
    };

    await key ("#continuity", "ArrowRight");
    await key ("#topp", "End");
    await key ("#repeat", "Home");
    await key ("#durationMinMax", "ArrowRight");
    await key ("#noteMinMax", "ArrowUp");
    await typeNote ("#notebd", "C3");
    await typeNote ("#learnchannel", "5");
    await page.click ("#norest");
    await page.click ("#barboundary");
    await page.click ("#exportbars [data-value='3']");
    await page.click ("#scalemode [data-value='1']");
    await page.click ("#model-dropdown .dropdown-trigger");
    await page.click ("#model-menu [data-value='3']");
    await page.click ("#kit-dropdown .dropdown-trigger");
    await page.click ("#kit-menu [data-value='2']");
    await settled ();

    const writes = await session.relayWrites ();
    // JUCE's library snaps to the parameter's single-precision interval.
    const near = (a, b) => Math.abs (a - b) < 1e-6;
    const expected = [
        ["continuity", 0.91], ["topp", 1], ["repeat", -1], ["minduration", 2], ["maxduration", 16], ["minnote", 48],
        ["maxnote", 73], ["notebd", 60], ["learnchannel", 5], ["norest", true], ["barboundary", false],
        ["exportbars", 0.75], ["scalemode", 1 / 3], ["model", 1], ["drumkit", 1],
    ];
    assert.equal (writes.length, expected.length, JSON.stringify (writes));
    expected.forEach (([relay, value], i) => {
        assert.equal (writes[i][0], relay, JSON.stringify (writes[i]));
        assert.ok (typeof value === "boolean" ? writes[i][1] === value : near (writes[i][1], value), JSON.stringify (writes[i]));
    });
    assert.ok (await page.$eval (".container", (e) => e.classList.contains ("scale-edit") && ! e.classList.contains ("scale-select")));
    assert.deepEqual (await page.evaluate (() => window.native.gestures), []);
    assert.deepEqual (session.problems, []);
});

test ("a click on a slider's body with a real pointer sets its relay", async () => {
    await session.load ({ viewport: expanded, replies: { loadSetting: { success: true, value: true } } });
    const box = await session.page.$eval ("#velocityhi", (e) => e.getBoundingClientRect ().toJSON ());
    await session.page.mouse.click (box.left + box.width * 0.25, box.top + box.height / 2);
    await until (() => window.native.relayWrites.length > 0);

    const [[relay, value]] = await session.relayWrites ();
    assert.equal (relay, "velocityhi");
    assert.ok (Math.abs (value - 0.25 * 127) <= 1, `${value}`);
    assert.deepEqual (session.problems, []);
});

/** Where the movable controls stand, by the id of their parent (or of the chip group's). */
const places = () => session.page.evaluate (() => Object.fromEntries (
    ["model-dropdown", "noteMinMax", "variation", "density", "kit-dropdown", "lock", "barboundary", "fourfloor"]
        .map ((id) => {
            const element = document.getElementById (id);
            const moved = id === "barboundary" ? element.closest (".chip-group") : element;
            return [id, moved.parentElement.id || moved.parentElement.className];
        })));

const inPanels = {
    "model-dropdown": "g-cell span-2", noteMinMax: "g-cell span-2", variation: "g-cell", density: "g-cell",
    "kit-dropdown": "panel-head", lock: "g-cell", barboundary: "g-cell", fourfloor: "chip-group force-group",
};
const compactPitched = { ...inPanels, "model-dropdown": "slot-model", noteMinMax: "slot-noterange",
                         variation: "slot-pitch-variation", density: "slot-pitch-density" };
const compactDrums = { ...inPanels, "model-dropdown": "slot-model", variation: "slot-drum-variation",
                       density: "slot-drum-density", "kit-dropdown": "slot-kit", lock: "slot-lock",
                       barboundary: "slot-barboundary", fourfloor: "slot-fourfloor" };

const shown = () => session.page.evaluate (() => ({
    routing: [document.getElementById ("routing-in").textContent, document.getElementById ("routing-out").textContent],
    rolls: [document.getElementById ("live-in-voice").textContent, document.getElementById ("live-out-voice").textContent],
    classes: ["zuzeva-drums", "halcyra-drums", "acid-style", "expanded"]
        .filter ((c) => document.querySelector (".container").classList.contains (c)),
    list: document.querySelector ("#model-dropdown .dropdown-selected").textContent,
}));

test ("a model choice updates the routing, the container's classes and the compact places, both ways", async () => {
    await session.load ({ model: 0 });
    const choose = async (index) => {
        await session.page.click ("#model-dropdown .dropdown-trigger");
        await session.page.click (`#model-menu [data-value='${index}']`);
    };

    assert.deepEqual (await shown (), { routing: ["Bass", "Melody"], rolls: ["Bass", "Melody"], classes: [], list: melodyModel.name });
    assert.deepEqual (await places (), compactPitched);

    await choose (1);
    assert.deepEqual (await shown (), { routing: ["Bass", "Drums"], rolls: ["Bass", "Drums"], classes: ["halcyra-drums"], list: drumModel.name });
    assert.deepEqual (await places (), compactDrums);

    // Expanded, everything is back in its panel; compact again, back in the drum row.
    await session.page.click ("#expandView");
    assert.deepEqual (await places (), inPanels);
    await session.page.click ("#expandView");
    assert.deepEqual (await places (), compactDrums);

    // From drums to a pitched output while compact: Variation and Density go beside the scale.
    await choose (3);
    assert.deepEqual (await shown (), { routing: ["Drums", "Bass"], rolls: ["Drums", "Bass"],
                                        classes: ["zuzeva-drums", "acid-style"], list: acidModel.name });
    assert.deepEqual (await places (), compactPitched);
    assert.notEqual (await session.page.$eval ("#acidstyle", (e) => getComputedStyle (e).display), "none");

    // The host changes the model too; the markers stay where the controls live in the markup.
    await session.hostSets ("model", 1 / 3);
    await until (() => document.getElementById ("routing-out").textContent === "Drums");
    assert.deepEqual (await places (), compactDrums);
    const markers = await session.page.evaluate (() => {
        const found = [];
        const walker = document.createTreeWalker (document.body, NodeFilter.SHOW_COMMENT);
        while (walker.nextNode ())
            found.push ([walker.currentNode.textContent, walker.currentNode.parentElement.className]);
        return found;
    });
    assert.deepEqual (markers, [["model-dropdown", "g-cell span-2"], ["density", "g-cell"], ["variation", "g-cell"],
                                ["barboundary", "g-cell"], ["lock", "g-cell"], ["noteMinMax", "g-cell span-2"],
                                ["fourfloor", "chip-group force-group"], ["kit-dropdown", "panel-head"]]);
    assert.deepEqual (session.problems, []);
});

test ("model and kit names are shown as text; lists of the plug-in's length", async () => {
    const odd = { name: '<img src="x" onerror="window.injected = 1">', input: "choir", output: "drums", acidStyle: false };
    const kits = ["General", '<b onmouseover="window.injected = 2">House</b>', "Breaks", "Minimal"];
    await session.load ({ entries: [odd, ...models], choices: { drumkit: kits } });
    await session.hostSets ("drumkit", 1 / 3);
    await until (() => document.getElementById ("kit-dropdown").dataset.value === "1");

    const lists = await session.page.evaluate (() => ({
        models: [...document.querySelectorAll ("#model-menu .dropdown-item")].map ((i) => [i.textContent, i.dataset.value, i.children.length]),
        kits: [...document.querySelectorAll ("#kit-menu .dropdown-item")].map ((i) => [i.textContent, i.className]),
        kit: document.querySelector ("#kit-dropdown .dropdown-selected").textContent,
        injected: window.injected,
    }));
    assert.deepEqual (lists.models[0], [odd.name, "0", 0]);
    assert.equal (lists.models.length, 5);
    assert.deepEqual (lists.kits, [["General", "dropdown-item"], [kits[1], "dropdown-item selected"], ["Breaks", "dropdown-item"],
                                   ["Minimal", "dropdown-item"]]);
    assert.equal (lists.kit, kits[1]);
    assert.equal (lists.injected, undefined);
    assert.deepEqual ((await shown ()).routing, ["choir", "Drums"]);

    // The plug-in's kit list changes: the menu follows it.
    await session.page.evaluate (() => window.native.hostSetsProperties ("drumkit", { choices: ["One", "Two"] }));
    await until (() => document.querySelectorAll ("#kit-menu .dropdown-item").length === 2);
    assert.equal (await text ("#kit-dropdown .dropdown-selected"), "One");
    assert.deepEqual (session.problems, []);
});

test ("with no model installed the routing shows a dash and no drum class is set", async () => {
    for (const replies of [{}, { initModels: { error: "no list" } }]) {
        await session.load ({ entries: [], replies });
        await settled ();
        assert.deepEqual (await shown (), { routing: ["—", "—"], rolls: ["", ""], classes: [], list: "Select Model" });
        assert.equal (await session.page.$eval ("#model-menu", (e) => e.children.length), 0);
        assert.deepEqual (session.problems, []);
    }
});

test ("expanding resizes the window and is remembered; the stored view comes back", async () => {
    await session.load ();
    await session.page.click ("#expandView");
    assert.deepEqual (await session.calls ("setExpandedView"), [[true]]);
    assert.deepEqual (await session.calls ("saveSetting"), [["expandedView", true]]);
    assert.deepEqual ((await shown ()).classes, ["expanded"]);
    assert.equal ((await data ("#expandView")).toggle, "true");
    await session.page.click ("#expandView");
    assert.deepEqual (await session.calls ("saveSetting"), [["expandedView", true], ["expandedView", false]]);

    const stored = [
        [{ success: true, value: true }, true, [[true]]],
        [{ success: true, value: "true" }, true, [[true]]],
        [{ success: true, value: false }, false, [[false]]],
        [{ success: true, value: 1 }, false, [[false]]],
        [{ success: false, error: "Setting not found" }, false, []],
    ];
    for (const [reply, isExpanded, resized] of stored) {
        await session.load ({ replies: { loadSetting: reply } });
        await settled ();
        assert.equal ((await shown ()).classes.includes ("expanded"), isExpanded, JSON.stringify (reply));
        assert.equal ((await data ("#expandView")).toggle ?? "false", String (isExpanded), JSON.stringify (reply));
        assert.deepEqual (await session.calls ("setExpandedView"), resized, JSON.stringify (reply));
        assert.deepEqual (await session.calls ("loadSetting"), [["liveFold"], ["expandedView"]]);
    }
    assert.deepEqual (session.problems, []);
});

test ("the ranges reset to the plug-in's defaults, which the page does not hold itself", async () => {
    const defaults = { minduration: 2 / 15, maxduration: 0.5, minnote: 40 / 127, maxnote: 1 / 3 };
    await session.load ({ viewport: expanded, replies: { loadSetting: { success: true, value: true },
                                     getParameterDefaults: { ...defaults, maxduration: "8" } } });
    await settled ();
    assert.deepEqual ([await data ("#noteMinMax")].map ((d) => [d.defaultMin, d.defaultMax]), [["40", "42.3333"]]);
    assert.equal ((await data ("#durationMinMax")).defaultMin, undefined, "a default that is not a number is left out");

    await session.page.dblclick ("#noteMinMax .slider-label");
    await until (() => window.native.relayWrites.length >= 2);
    const writes = await session.relayWrites ();
    assert.deepEqual (writes.map (([relay]) => relay), ["minnote", "maxnote"]);
    assert.equal (writes[0][1], 40);
    assert.equal (writes[1][1], 42);
    assert.deepEqual (session.problems, []);
});
