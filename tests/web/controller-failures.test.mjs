// The page controller in Chromium when the native side fails: every failed call is written to
// the console with its own words and the page goes on; and the host keys of each platform.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { openController, expanded } from "./controller-harness.mjs";

let session;
before (async () => { session = await openController ({ rejecting: true }); });
after (async () => { await session?.close (); });

const rejecting = (names) => `window.native.rejects.push (...${JSON.stringify (names)});`;

/** Waits until the page has written this many problems to its console; their first lines
    (an error's stack follows its message), sorted. */
async function problemsReach (count) {
    const deadline = Date.now () + 10_000;

    while (session.problems.length < count && Date.now () < deadline)
        await new Promise ((resolve) => setTimeout (resolve, 50));

    return session.problems.map ((text) => text.split ("\n")[0]).sort ();
}

/** Adds a link to another site to the About dialog and opens the dialog. */
const addExternalLink = () => session.page.evaluate (() => {
    const link = document.createElement ("a");
    link.className = "external";
    link.href = "https://pelk.audio/halcyra";
    link.textContent = "manual";
    document.querySelector (".about-body").append (link);
});

test ("every failed call is written to the console with its words; the page keeps its state and shows", async () => {
    const everything = ["initModels", "getParameterDefaults", "loadSetting", "saveSetting", "setExpandedView", "newGroove",
                        "exportMIDI", "exportAndDragMidi", "getProductInfo", "openURL", "getThemes"];
    await session.load ({ initScripts: [rejecting (everything)] });
    const { page } = session;

    await page.click ("#newGroove");
    await page.click ("#midiDrag");
    await session.dragAway ("#midiDrag");
    await page.click ("#expandView");
    await page.click (".logo");
    await addExternalLink ();
    await page.click ("a.external");

    const expected = [
        "Error calling exportAndDragMidi: Error: exportAndDragMidi refused",
        "Error calling exportMIDI: Error: exportMIDI refused",
        "Error loading parameter defaults: Error: getParameterDefaults refused",
        "Error loading product info: Error: getProductInfo refused",
        "Error loading themes: Error: getThemes refused",
        "Error opening URL: Error: openURL refused",
        "Error resizing window: Error: setExpandedView refused",
        "Error saving expanded view setting: Error: saveSetting refused",
        "Error starting a new groove: Error: newGroove refused",
    ];
    assert.deepEqual (await problemsReach (expected.length), expected);

    const shown = await page.evaluate (() => ({
        routing: [document.getElementById ("routing-in").textContent, document.getElementById ("routing-out").textContent],
        models: document.getElementById ("model-menu").children.length,
        version: document.getElementById ("about-version").textContent,
        status: document.querySelector (".status-bar").textContent,
        expanded: document.querySelector (".container").classList.contains ("expanded"),
        defaults: document.getElementById ("noteMinMax").dataset.defaultMin ?? null,
    }));
    assert.deepEqual (shown, { routing: ["—", "—"], models: 0, version: "Version", status: "", expanded: true, defaults: null },
                      "the page changed its view although the window did not follow");
});

test ("a plug-in's failure reply is written to the console with its error text", async () => {
    await session.load ({ replies: { saveSetting: { success: false, error: "Failed to save setting" },
                                     openURL: { success: false, error: "Failed to open URL in default browser" } } });
    await session.page.click ("#expandView");
    await addExternalLink ();
    await session.page.click (".logo");
    await session.page.click ("a.external");

    assert.deepEqual (await problemsReach (2), ["Error opening URL: Failed to open URL in default browser",
                                                "Error saving expanded view setting: Failed to save setting"]);
});

// Focus and keys as each platform's editor needs them: [platform, the text focus last
// reported after focusing a note input and then a button, the keys forwarded].
const platforms = [
    ["linux", [true, false], []],
    ["macos", [true, false], []],
    ["windows", [null, null], [["Space", "down"], ["Space", "up"]]],
];

test ("text fields and the space bar: macOS and Linux report the focus, Windows forwards the space bar", async () => {
    for (const [platform, focus, keys] of platforms) {
        // A drum model in the expanded view: the drum map's note inputs show.
        await session.load ({ platform, model: 1, viewport: expanded,
                              replies: { loadSetting: { success: true, value: true }, setTextInputFocused: true,
                                         forwardKeyEvent: true } });
        const { page } = session;
        const lastFocusReport = async () => {
            // A focus move is reported again one task after the leaving.
            await page.evaluate (() => new Promise ((resolve) => setTimeout (resolve, 0)));
            return (await session.calls ("setTextInputFocused")).at (-1)?.[0] ?? null;
        };

        // Typed into a note input, a space stays on the page.
        await page.focus ("#notebd input");
        assert.equal (await page.evaluate (() => document.activeElement.closest ("#notebd") !== null), true);
        await page.keyboard.press ("Space");
        const inInput = await lastFocusReport ();
        assert.equal (await page.$eval ("#notebd input", (e) => e.value), "C1", "the space was not typed in");
        await page.focus ("#expandView");
        await page.keyboard.press ("Space");
        const onButton = await lastFocusReport ();

        assert.deepEqual ([[inInput, onButton], await session.calls ("forwardKeyEvent")], [focus, keys], platform);

        if (platform === "windows")
            assert.equal (await page.evaluate (() => document.activeElement === document.body), true,
                          "a forwarded space takes the focus from the page's control");
        assert.deepEqual (session.problems, [], platform);
    }
});

test ("failed focus reports and forwarded keys are written to the console", async () => {
    for (const [platform, name, text] of [["macos", "setTextInputFocused", "Error setting text input focus:"],
                                          ["linux", "setTextInputFocused", "Error setting text input focus:"],
                                          ["windows", "forwardKeyEvent", "Error forwarding key:"]]) {
        await session.load ({ platform, initScripts: [rejecting ([name])] });
        await session.page.focus ("#expandView");
        await session.page.keyboard.press ("Space");

        const problems = await problemsReach (1);
        assert.ok (problems.length > 0 && problems.every ((p) => p === `${text} Error: ${name} refused`), JSON.stringify (problems));
    }
});
