// What assistive technology gets from the real page in Chromium, read from the browser's own
// accessibility tree: every slider, range, toggle, radio group and list with its role and its
// value as the page shows it, following the plug-in's changes; the rolls' text alternatives;
// the About dialog opened, left and closed by keyboard alone.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { openController, expanded } from "./controller-harness.mjs";
import { waitInPage } from "./waiting.mjs";

let session;
before (async () => { session = await openController ({ viewport: expanded }); });
after (async () => { await session?.close (); });

/**
 * For each control of a kind shown on the page: what the page shows and what the browser's
 * accessibility tree holds for it. Each entry is [what, shown, tree].
 */
async function controlsAndTree () {
    const { page } = session;
    const cdp = await page.context ().newCDPSession (page);
    const controls = await page.evaluate (() => {
        const shown = (e) => e.checkVisibility ({ visibilityProperty: true }) && e.getClientRects ().length > 0;
        const all = (selector) => [...document.querySelectorAll (selector)].filter (shown);
        const text = (e) => e?.textContent.trim () ?? "";
        window.axControls = [];
        const add = (element, what, expected) => window.axControls.push (element) && { what, expected };
        return [
            ...all (".slider").map ((s) => add (s, `slider ${s.id}`, {
                role: "slider", name: text (s.querySelector (".slider-label")),
                value: Number (s.classList.contains ("range") ? s.dataset.valueMin : s.dataset.value),
                valueText: s.classList.contains ("range")
                    ? `${text (s.querySelector (".slider-min-value"))} – ${text (s.querySelector (".slider-max-value"))}`
                    : text (s.querySelector (".slider-value")),
            })),
            ...all (".toggle-btn").map ((t) => add (t, `toggle ${t.id}`, { role: "button", pressed: t.dataset.toggle === "true" })),
            ...all (".radio-group").map ((g) => add (g, `radio group ${g.id}`, { role: "radiogroup" })),
            ...all (".radio-group .radio-btn").map ((b) => add (b, `radio ${b.closest (".radio-group").id} ${text (b)}`, {
                role: "radio", name: text (b), checked: b.dataset.value === b.closest (".radio-group").dataset.value,
            })),
            ...all (".dropdown-trigger").map ((t) => add (t, `list ${t.closest (".dropdown").id}`, {
                role: "combobox", name: text (t.querySelector (".dropdown-label")),
                value: [text (t.querySelector (".dropdown-selected")), t.querySelector (".dropdown-extras")?.innerText.trim ()].filter (Boolean).join (" "),
                expanded: t.closest (".dropdown").classList.contains ("open"),
            })),
            ...all (".live-canvas").map ((c) => add (c, `roll ${c.id}`, { role: "image" })),
        ];
    });
    const entries = [];
    for (const [index, { what, expected }] of controls.entries ()) {
        const { result } = await cdp.send ("Runtime.evaluate", { expression: `window.axControls[${index}]` });
        const { nodes: [node] } = await cdp.send ("Accessibility.getPartialAXTree", { objectId: result.objectId, fetchRelatives: false });
        const property = (name) => node.properties?.find ((p) => p.name === name)?.value.value;
        const valueText = await page.evaluate ((i) => window.axControls[i].getAttribute ("aria-valuetext"), index);
        entries.push ([what, expected, {
            role: node.role?.value, name: node.name?.value, value: node.value?.value, valueText,
            pressed: property ("pressed"), checked: property ("checked"), expanded: property ("expanded"),
        }]);
    }
    await cdp.detach ();
    return entries;
}

/** Every control tells its role and value as the page shows them. */
async function assertTold (when) {
    const entries = await controlsAndTree ();
    const kinds = new Set (entries.map (([, expected]) => expected.role));
    assert.deepEqual ([...kinds].sort (), ["button", "combobox", "image", "radio", "radiogroup", "slider"], when);
    for (const [what, expected, tree] of entries) {
        const message = `${when}: ${what}: ${JSON.stringify (tree)} against ${JSON.stringify (expected)}`;
        assert.equal (tree.role, expected.role, message);
        if (expected.name !== undefined && expected.name !== "")
            assert.equal (tree.name, expected.name, message);
        if (expected.role === "slider") {
            // The browser's tree keeps the number; the text as shown goes out as the value text.
            assert.ok (Math.abs (tree.value - expected.value) < 1e-6, message);
            assert.equal (tree.valueText, expected.valueText, message);
        }
        if (expected.role === "combobox")
            assert.deepEqual ([tree.value, tree.expanded], [expected.value, expected.expanded], message);
        if (expected.pressed !== undefined)
            assert.equal (tree.pressed, String (expected.pressed), message);
        if (expected.checked !== undefined)
            assert.equal (tree.checked, String (expected.checked), message);
        if (expected.role === "image")
            assert.match (tree.name, /^(In|Out)( · \w+)?: \d+ notes?$/, message);
    }
}

test ("every control tells its role and current value, and follows the plug-in's changes", async () => {
    await session.load ({ replies: { loadSetting: { success: true, value: true } } });
    await assertTold ("at opening");

    const { page } = session;
    await session.hostSets ("continuity", 0.42);
    await session.hostSets ("maxnote", 60 / 127);
    await session.hostSets ("norest", true);
    await session.hostSets ("exportbars", 1);
    await session.hostSets ("model", 1 / 3);
    await waitInPage (page, "the drum model and Continuity 42", () => document.querySelector (".container").classList.contains ("halcyra-drums")
                                                                     && document.getElementById ("continuity").dataset.value === "42");
    await page.click ("#kit-dropdown .dropdown-trigger");
    await assertTold ("after changes, the kit list open");

    const continuity = (await controlsAndTree ()).find (([what]) => what === "slider continuity")[2];
    assert.deepEqual ([continuity.value, continuity.valueText], [42, "42%"]);
    assert.equal ((await controlsAndTree ()).find (([what]) => what === "roll live-out")[2].name, "Out · Drums: 0 notes");
    assert.deepEqual (session.problems, []);
});

test ("the About dialog opens from the logo, takes the focus and closes on Escape, by keyboard alone", async () => {
    await session.load ();
    const { page } = session;
    const state = () => page.evaluate (() => ({
        open: document.getElementById ("about-modal").classList.contains ("active"),
        focus: document.activeElement.closest ("#about-modal") !== null ? "dialog"
            : document.activeElement.classList.contains ("logo") ? "logo" : document.activeElement.tagName,
    }));

    // The logo is the first control of the page.
    await page.keyboard.press ("Tab");
    assert.deepEqual (await state (), { open: false, focus: "logo" });
    for (const key of ["Enter", " "]) {
        await page.keyboard.press (key);
        assert.deepEqual (await state (), { open: true, focus: "dialog" }, key);
        // Tab stays among the dialog's own controls after it.
        await page.keyboard.press ("Tab");
        assert.equal ((await state ()).focus, "dialog", `${key}: Tab in the dialog`);
        await page.keyboard.press ("Escape");
        assert.deepEqual (await state (), { open: false, focus: "logo" }, `${key}: Escape`);
    }

    // Escape in an open list of the dialog closes the list first.
    await page.keyboard.press ("Enter");
    await page.focus ("#theme-dropdown .dropdown-trigger");
    await page.keyboard.press ("Enter");
    assert.equal (await page.$eval ("#theme-dropdown", (e) => e.classList.contains ("open")), true);
    await page.keyboard.press ("Escape");
    assert.deepEqual ([await page.$eval ("#theme-dropdown", (e) => e.classList.contains ("open")), (await state ()).open], [false, true]);
    await page.keyboard.press ("Escape");
    assert.deepEqual (await state (), { open: false, focus: "logo" });
    assert.deepEqual (await session.calls ("getThemes"), [[], [], []], "the themes read anew at each opening");
    assert.deepEqual (session.problems, []);
});
