// The page's controller in Chromium against the real editor and processor in the headless page
// host (one style model installed, drums to melody): controls and parameters both ways, the
// model, the expanded view, new groove, MIDI export, dark mode and themes, as a user meets them.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { openProductPage } from "./relay.mjs";
import { waitInPage, generousWait } from "../../../web/waiting.mjs";

let editor, page;

before (async () => {
    editor = await openProductPage (process.env.PELK_PAGE_HOST);
    page = editor.page;
});

after (async () => {
    await editor?.close ();
});

const hostCommand = (command) => editor.hostCommand (command);
const bar = () => page.$eval (".status-bar", (e) => e.textContent);
const nothingToExport = "Nothing to export yet: play the transport first";

/** Waits until the host answers the command so; what the page sets reaches the plug-in on the
    host's message thread, which may be slow on a busy machine. */
async function hostAnswers (command, expected) {
    let answer;

    for (const deadline = Date.now () + generousWait; answer !== expected && Date.now () < deadline;) {
        answer = await hostCommand (command);

        if (answer !== expected)
            await new Promise ((resolve) => setTimeout (resolve, 20));
    }

    assert.equal (answer, expected, `gave up waiting for the host to answer "${command}" with "${expected}"`);
}

const hostHas = (id, value) => hostAnswers (`get ${id}`, `${id} ${value}`);

const shows = (selector, key, value) => waitInPage (page, `${selector} showing ${key} ${value}`,
    ([s, k, v]) => document.querySelector (s)?.dataset[k] === v, [selector, key, value]);

test ("the page opens with the plug-in's model, values and version, knowing every function and relay", async () => {
    // A slow host may answer after the page has shown by its time limit.
    await waitInPage (page, "the model list", () => document.querySelectorAll ("#model-menu .dropdown-item").length > 0);
    const shown = await page.evaluate (() => ({
        routing: [document.getElementById ("routing-in").textContent, document.getElementById ("routing-out").textContent],
        models: [...document.querySelectorAll ("#model-menu .dropdown-item")].map ((item) => item.textContent),
        drums: document.querySelector (".container").classList.contains ("halcyra-drums"),
        kits: [...document.querySelectorAll ("#kit-menu .dropdown-item")].map ((item) => item.textContent),
        continuity: document.getElementById ("continuity").dataset.value,
    }));
    assert.deepEqual (shown, { routing: ["Drums", "Melody"], models: ["Drums → Melody"], drums: false,
                               kits: ["General", "House", "Breaks"], continuity: "90" });
    await waitInPage (page, "the product's version", () => /^Version \d+\.\d+\.\d+$/.test (document.getElementById ("about-version").textContent));
    assert.deepEqual (editor.warnings, []);
});

test ("expanding resizes the window and is remembered when the page opens again", async () => {
    await hostAnswers ("size", "832x520");
    await page.click ("#expandView");
    await hostAnswers ("size", "1240x785");
    await editor.settingHolds ("expandedView", true);
    await editor.reload ();
    // A page that shows by its time limit on a busy machine takes the setting just after.
    await waitInPage (page, "the stored expanded view", () => document.querySelector (".container").classList.contains ("expanded"));
    assert.equal (await page.$eval ("#expandView", (e) => e.dataset.toggle), "true");
    assert.equal (await hostCommand ("size"), "1240x785");
    assert.deepEqual (editor.warnings, []);
});

const press = (selector, key) => async () => {
    await page.focus (selector);
    await page.keyboard.press (key);
};
const click = (...selectors) => async () => {
    for (const selector of selectors)
        await page.click (selector);
};
const type = (selector, text) => async () => {
    await page.fill (selector, text);
    await page.press (selector, "Enter");
};

// [the user's move, parameter, the host's value after it from the one before]
const userMoves = [
    [press ("#temperature", "ArrowRight"), "temperature", (v) => String (Math.round ((v + 0.1) * 10) / 10)],
    [press ("#velocityhi", "ArrowLeft"), "velocityhi", (v) => String (v - 1)],
    [press ("#durationMinMax", "ArrowRight"), "minduration", (v) => String (v + 1)],
    [click ("#norest"), "norest", (v) => String (1 - v)],
    [click ("#exportbars [data-value='4']"), "exportbars", () => "4"],
    [type ("#learnchannel input", "5"), "learnchannel", () => "5"],
    [type ("#notebd input", "D1"), "notebd", () => "38"],
    [click ("#kit-dropdown .dropdown-trigger", "#kit-menu [data-value='2']"), "drumkit", () => "2"],
];

// The expanded view, which the test before left open, shows every control.
test ("moving each kind of control changes its parameter in the plug-in", async () => {
    for (const [move, id, after] of userMoves) {
        const before = Number ((await hostCommand (`get ${id}`)).split (" ")[1]);
        await move ();
        await hostHas (id, after (before));
    }
    assert.deepEqual (editor.warnings, []);
});

// [parameter, host value, control, data attribute, shown]
const hostMoves = [
    ["continuity", "0.904", "#continuity", "value", "90"],
    ["maxnote", "70", "#noteMinMax", "valueMax", "70"],
    ["notecy", "51", "#notecy", "value", "51"],
    ["barboundary", "0", "#barboundary", "toggle", "false"],
    ["scalemode", "2", "#scalemode", "value", "2"],
];

test ("host automation moves the control and is not sent back", async () => {
    for (const [id, value, selector, key, shown] of hostMoves) {
        assert.equal (await hostCommand (`set ${id} ${value}`), "ok");
        await shows (selector, key, shown);
    }

    // An echo would have put the parameter on the slider's step.
    await new Promise ((resolve) => setTimeout (resolve, 300));
    assert.equal (await hostCommand ("get continuity"), "continuity 0.904");
    assert.deepEqual (editor.warnings, []);
});

/** Drags the MIDI button out of the window with a real pointer. */
async function dragMidiButton () {
    const box = await page.$eval ("#midiDrag", (e) => e.getBoundingClientRect ().toJSON ());
    await page.mouse.move (box.left + box.width / 2, box.top + box.height / 2);
    await page.mouse.down ();
    await page.mouse.move (box.left - 60, box.top + 80, { steps: 8 });
    await page.mouse.up ();
}

test ("new groove and MIDI export report in the status bar; a drag of nothing starts none", async () => {
    await page.click ("#newGroove");
    await waitInPage (page, "the new groove's message", () => document.querySelector (".status-bar").textContent.startsWith ("New groove from the next bar"));

    await page.click ("#midiDrag");
    await waitInPage (page, "the export's error after a click", (text) => document.querySelector (".status-bar").textContent === text, nothingToExport);
    await page.evaluate (() => { document.querySelector (".status-bar").textContent = ""; });
    await dragMidiButton ();
    await waitInPage (page, "the export's error after a drag", (text) => document.querySelector (".status-bar").textContent === text, nothingToExport);
    assert.equal (editor.drags (), 0);

    // Once something was played, a drag hands the file to the host's drag and says nothing.
    // Each attempt is waited for (a drag started, or nothing to export yet) before the next.
    assert.equal (await hostCommand ("play"), "ok");
    for (const deadline = Date.now () + 20_000; editor.drags () === 0 && Date.now () < deadline;) {
        await page.evaluate (() => { document.querySelector (".status-bar").textContent = ""; });
        await dragMidiButton ();
        for (const waited = Date.now () + 10_000; editor.drags () === 0 && (await bar ()) !== nothingToExport && Date.now () < waited;)
            await new Promise ((resolve) => setTimeout (resolve, 50));
    }
    assert.equal (await hostCommand ("stop"), "ok");
    assert.equal (editor.drags (), 1);
    assert.ok (! (await bar ()).startsWith ("MIDI file saved"));
    assert.deepEqual (editor.warnings, []);
});

const background = () => page.evaluate (() => getComputedStyle (document.body).getPropertyValue ("--bg").trim ());
const themeLinks = () => page.evaluate (() => [document.getElementById ("theme-css").getAttribute ("href"),
                                               document.getElementById ("layout-css").getAttribute ("href")]);

test ("dark mode flips at once and is remembered; a theme removed from disk gives way to Studio", async () => {
    await page.click (".logo");
    assert.equal (await background (), "#e7e3dd");
    await page.click ("#theme-toggle-btn");
    assert.equal (await background (), "#131215");

    // A theme of the user's: Studio under another name.
    const folder = join (editor.home, ".config", "Pelk", "Themes");
    mkdirSync (folder, { recursive: true });
    const studio = await page.evaluate (() => fetch ("studio.css").then ((response) => response.text ()));
    writeFileSync (join (folder, "night.css"), studio.replace ("@theme Studio", "@theme Night"));

    await editor.reload ();
    assert.equal (await page.evaluate (() => document.body.classList.contains ("dark")), true);
    await page.click (".logo");
    await waitInPage (page, "the two themes in the list", () => document.querySelectorAll ("#theme-menu .dropdown-item").length === 2);
    await page.click ("#theme-dropdown .dropdown-trigger");
    await page.click ("#theme-menu .dropdown-item:has-text('Night')");
    await waitInPage (page, "the chosen theme's stylesheet", () => document.getElementById ("theme-css").getAttribute ("href") !== "studio.css");
    const chosen = await themeLinks ();

    await editor.reload ();
    assert.deepEqual (await themeLinks (), chosen, "the choice is kept");
    rmSync (join (folder, "night.css"));
    await editor.reload ();
    assert.deepEqual (await themeLinks (), ["studio.css", "halcyra.css"]);
    assert.equal (await background (), "#131215");
    assert.deepEqual (editor.warnings, []);
});
