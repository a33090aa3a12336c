// The model list of the real editor and processor in the headless page host, in Chromium: with
// three models installed, choosing one (from the page or by the host) moves the routing, the
// container's classes and the controls that live in the compact view's rows; with none, the
// routing shows a dash.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { openProductPage } from "./relay.mjs";
import { waitFor, waitInPage } from "../../../web/waiting.mjs";

const editors = [];

after (async () => {
    await Promise.all (editors.map ((editor) => editor.close ()));
});

async function open (models) {
    const editor = await openProductPage (process.env.PELK_PAGE_HOST, {}, models);
    editors.push (editor);
    await waitInPage (editor.page, `the list of ${models.length} models`,
                      (count) => document.querySelectorAll ("#model-menu .dropdown-item").length === count, models.length);
    return editor;
}

/** What the page shows of the model in force, and where the controls that move now live. */
const shown = (page) => page.evaluate (() => {
    const container = document.querySelector (".container");
    const parentOf = (id) => document.getElementById (id).parentElement;
    return {
        model: document.querySelector ("#model-dropdown .dropdown-selected").textContent,
        routing: [document.getElementById ("routing-in").textContent, document.getElementById ("routing-out").textContent],
        classes: ["zuzeva-drums", "halcyra-drums", "expanded"].filter ((c) => container.classList.contains (c)),
        places: ["model-dropdown", "variation", "density", "lock"].map ((id) => parentOf (id).id || parentOf (id).className),
    };
});

const inPanels = ["g-cell span-2", "g-cell", "g-cell", "g-cell"];
const compactPitched = ["slot-model", "slot-pitch-variation", "slot-pitch-density", "g-cell"];
const compactDrums = ["slot-model", "slot-drum-variation", "slot-drum-density", "slot-lock"];

async function shows (page, expected) {
    await waitInPage (page, `the model ${expected.model} chosen`,
                      (want) => document.querySelector ("#model-dropdown .dropdown-selected").textContent === want, expected.model);
    assert.deepEqual (await shown (page), expected);
}

test ("a model chosen on the page or by the host moves the routing, the classes and the compact places", async () => {
    const editor = await open (["drums_melody.bin", "bass_drums.bin", "melody_bass.bin"]);
    const { page } = editor;
    const names = await page.$$eval ("#model-menu .dropdown-item", (items) => items.map ((item) => item.textContent));
    assert.deepEqual ([...names].sort (), ["Bass → Drums", "Drums → Melody", "Melody → Bass"]);

    const choose = async (name) => {
        await page.click ("#model-dropdown .dropdown-trigger");
        await page.click (`#model-menu .dropdown-item:nth-child(${names.indexOf (name) + 1})`);
    };
    const modelInHost = async () => Number ((await editor.hostCommand ("get model")).split (" ")[1]);
    // A choice on the page reaches the host's parameter through the message thread's mailbox.
    const hostHolds = (name) => waitFor (`the host's model to be ${name}`, async () => await modelInHost () === names.indexOf (name));

    await choose ("Bass → Drums");
    await shows (page, { model: "Bass → Drums", routing: ["Bass", "Drums"], classes: ["halcyra-drums"], places: compactDrums });
    await hostHolds ("Bass → Drums");

    // Expanded, every control is back in its panel; compact again, back in the drum row.
    await page.click ("#expandView");
    assert.deepEqual ((await shown (page)).places, inPanels);
    await page.click ("#expandView");
    assert.deepEqual ((await shown (page)).places, compactDrums);

    // From a drum output to a pitched one: Variation and Density go beside the scale.
    await choose ("Drums → Melody");
    await shows (page, { model: "Drums → Melody", routing: ["Drums", "Melody"], classes: ["zuzeva-drums"], places: compactPitched });
    await hostHolds ("Drums → Melody");

    // The host's automation of the model moves the page the same way, both directions.
    assert.equal (await editor.hostCommand (`set model ${names.indexOf ("Bass → Drums")}`), "ok");
    await shows (page, { model: "Bass → Drums", routing: ["Bass", "Drums"], classes: ["halcyra-drums"], places: compactDrums });
    assert.equal (await editor.hostCommand (`set model ${names.indexOf ("Melody → Bass")}`), "ok");
    await shows (page, { model: "Melody → Bass", routing: ["Melody", "Bass"], classes: [], places: compactPitched });
    assert.deepEqual (editor.warnings, []);
});

test ("with no model installed the routing shows a dash and the page raises no error", async () => {
    const { page, warnings } = await open ([]);
    const routing = await page.evaluate (() => [document.getElementById ("routing-in").textContent,
                                                document.getElementById ("routing-out").textContent]);
    assert.deepEqual (routing, ["—", "—"]);
    assert.deepEqual (warnings, []);
});
