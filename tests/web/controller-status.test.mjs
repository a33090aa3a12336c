// The page controller in Chromium against a stand-in native side: the status bar's help and
// messages, new groove, MIDI export by click and by drag, the About dialog and the themes,
// external links, and the page's opening when the native side answers or does not.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { openController } from "./controller-harness.mjs";
import { artifactPath } from "./browser.mjs";

let session;
before (async () => { session = await openController (); });
after (async () => { await session?.close (); });

const nothingToExport = { success: false, error: "Nothing to export yet: play the transport first" };
const bar = () => session.page.$eval (".status-bar", (e) => e.textContent);
const helpOf = (selector) => session.page.$eval (selector, (e) => e.dataset.help);

/** Loads the page and stops its clock; `run` lets the page's own tasks (the stand-in's replies
    among them) run for that many milliseconds. */
async function loadPaused (options) {
    await session.load ({ ...options, clock: true });
    await session.page.clock.pauseAt (Date.now () + 60_000);
}
const run = (ms) => session.page.clock.runFor (ms);

test ("help texts follow the pointer and the focus; a message shows for 4 s and keeps help out", async () => {
    await loadPaused ({ replies: { exportMIDI: nothingToExport } });
    const { page } = session;

    await page.hover ("#midiDrag");
    assert.equal (await bar (), await helpOf ("#midiDrag"));
    await page.hover ("#newGroove .icon");
    assert.equal (await bar (), await helpOf ("#newGroove"), "the help of the nearest element that has one");
    await page.hover (".brand-name");
    assert.equal (await bar (), "", "nothing around with a help text: the theme's hint shows");
    await page.focus ("#expandView");
    assert.equal (await bar (), await helpOf ("#expandView"));

    await page.click ("#newGroove");
    await run (10);
    assert.deepEqual (await session.calls ("newGroove"), [[]]);
    assert.equal (await bar (), "New groove from the next bar: the same input now gets something new");

    // Hovering while it shows changes nothing; a second message replaces it and restarts the 4 s.
    await run (2000);
    await page.hover ("#midiDrag");
    assert.equal (await bar (), "New groove from the next bar: the same input now gets something new");
    await page.click ("#midiDrag");
    await run (10);
    assert.equal (await bar (), nothingToExport.error);
    await run (3000);
    assert.equal (await bar (), nothingToExport.error);

    // Then the help of what was hovered before the first message.
    await run (1000);
    assert.equal (await bar (), await helpOf ("#newGroove"));
    await page.hover ("#expandView");
    assert.equal (await bar (), await helpOf ("#expandView"));
    assert.deepEqual (session.problems, []);
});

test ("a help text too long for the bar scrolls once to its end, in both views; a short one stays", async () => {
    await session.load ({ model: 1 });
    const { page } = session;
    /** Whether the line scrolls, and whether its last letter shows once the scroll has run. */
    const shown = () => page.$eval (".status-bar", (statusBar) => {
        const line = statusBar.querySelector (".status-text");
        line.getAnimations ().forEach ((animation) => animation.finish ());
        const end = document.createRange ();
        end.setStart (line.firstChild, line.firstChild.length - 1);
        end.setEnd (line.firstChild, line.firstChild.length);
        const lineBox = line.getBoundingClientRect ();
        const last = end.getBoundingClientRect ();
        return { scrolls: statusBar.classList.contains ("scrolling"), end: last.left >= lineBox.left && last.right <= lineBox.right + 0.5 };
    });

    for (const [view, selectors] of [["compact", ["#variation", "#lock"]], ["expanded", ["#variation", "#continuity", "#lock"]]]) {
        if (view === "expanded")
            await page.click ("#expandView");
        for (const selector of selectors) {
            await page.hover (selector);
            assert.equal (await bar (), await helpOf (selector));
            assert.deepEqual (await shown (), { scrolls: true, end: true }, `${view}: ${selector}`);
        }
        await page.hover ("#newGroove");
        assert.deepEqual (await shown (), { scrolls: false, end: true }, `${view}: a short help`);
    }
    assert.deepEqual (session.problems, []);
});

test ("a click exports and saves: the saved path, the error text, nothing for a cancelled dialog", async () => {
    const cases = [
        [{ success: true, filePath: "/home/u/Music/<b>groove</b>.mid" }, "MIDI file saved to /home/u/Music/<b>groove</b>.mid"],
        [nothingToExport, nothingToExport.error],
        [{ success: false, error: "Failed to save file" }, "Failed to save file"],
        [{ success: false, error: "User cancelled" }, null],
    ];

    for (const [reply, message] of cases) {
        await loadPaused ({ replies: { exportMIDI: reply } });
        await session.page.click ("#midiDrag");
        await run (10);
        assert.deepEqual (await session.calls ("exportMIDI"), [[]]);
        assert.equal (await bar (), message ?? await helpOf ("#midiDrag"), JSON.stringify (reply));
        // Text, never markup: at most the bar's own line around it.
        assert.deepEqual (await session.page.$eval (".status-bar", (e) => [...e.querySelectorAll ("*")].map ((c) => c.className)),
                          ["status-text"]);
        assert.deepEqual (session.problems, []);
    }
});

test ("dragging the MIDI button exports for a drag by the native side; the page starts none and takes no drops", async () => {
    for (const [reply, message] of [[nothingToExport, nothingToExport.error], [{ success: true, filePath: "/tmp/a.mid" }, null]]) {
        await loadPaused ({ replies: { exportAndDragMidi: reply } });
        const { page } = session;
        await page.evaluate (() => {
            window.dragStarts = [];
            document.addEventListener ("dragstart", (event) => window.dragStarts.push (event.defaultPrevented));
        });
        await session.dragAway ("#midiDrag");
        await run (10);

        assert.deepEqual (await page.evaluate (() => window.dragStarts), [true], "the page's own drag is cancelled");
        assert.deepEqual (await session.calls ("exportAndDragMidi"), [[]]);
        assert.deepEqual (await session.calls ("exportMIDI"), [], "a drag is no click");
        if (message !== null)
            assert.equal (await bar (), message);
        else
            assert.ok (! (await bar ()).startsWith ("MIDI file saved"), "a dragged file is not saved by the page");
    }

    const refused = await session.page.evaluate (() => ["dragenter", "dragover"].map ((type) => {
        const event = new DragEvent (type, { bubbles: true, cancelable: true, dataTransfer: new DataTransfer () });
        document.querySelector (".live-canvas").dispatchEvent (event);
        return [type, event.defaultPrevented, event.dataTransfer.dropEffect];
    }));
    assert.deepEqual (refused, [["dragenter", true, "none"], ["dragover", true, "none"]]);
    assert.deepEqual (session.problems, []);
});

test ("the About dialog: the product version, the themes read anew, dark mode; a new look resizes the window", async () => {
    await loadPaused ({
        themeHref: "themes/night.css", layoutHref: "themes/night.halcyra.css",
        replies: { getThemes: { themes: [
            { file: "", name: "Studio", href: "studio.css", layout: "halcyra.css" },
            { file: "full.css", name: "Full", href: "themes/full.css", layout: "" },
        ], selected: "night.css" } },
    });
    const { page } = session;
    const dialog = () => page.evaluate (() => ({
        active: document.getElementById ("about-modal").classList.contains ("active"),
        version: document.getElementById ("about-version").textContent,
        dark: document.getElementById ("theme-toggle-btn").textContent,
        theme: document.getElementById ("theme-css").getAttribute ("href"),
        layout: document.getElementById ("layout-css").disabled ? "disabled" : document.getElementById ("layout-css").getAttribute ("href"),
    }));

    await page.click (".logo");
    await run (10);
    // The served theme has gone from disk: the plug-in answers with Studio selected.
    assert.deepEqual (await dialog (), { active: true, version: "Version 1.4.2", dark: "Off", theme: "studio.css", layout: "halcyra.css" });
    assert.deepEqual (await session.calls ("getThemes"), [[]]);
    await page.screenshot ({ path: artifactPath ("controller-about.png") });

    const background = () => page.evaluate (() => getComputedStyle (document.body).getPropertyValue ("--bg").trim ());
    assert.equal (await background (), "#e7e3dd");
    await page.click ("#theme-toggle-btn");
    assert.equal (await background (), "#131215", "dark at once");
    await run (10);
    assert.deepEqual (await session.calls ("setDarkMode"), [[true]]);
    assert.deepEqual (await session.calls ("setExpandedView"), [[false]], "the new look may ask for other sizes");

    await page.click ("#theme-dropdown .dropdown-trigger");
    await page.click ("#theme-menu [data-value='1']");
    assert.equal ((await dialog ()).layout, "disabled", "a full theme brings its own layout");
    await run (10);
    assert.deepEqual (await session.calls ("selectTheme"), [["full.css"]]);
    assert.deepEqual (await session.calls ("setExpandedView"), [[false], [false]]);

    await page.click ("#about-modal .modal-close");
    assert.equal ((await dialog ()).active, false);
    await page.click (".logo");
    await run (10);
    assert.equal ((await session.calls ("getThemes")).length, 2, "read anew each time it opens");
    assert.deepEqual (session.problems, []);
});

test ("the version line keeps its text without a version; external links open through the plug-in", async () => {
    for (const reply of [{}, { productVersion: "" }, { productVersion: 2 }, null]) {
        await loadPaused ({ replies: { getProductInfo: reply } });
        assert.equal (await session.page.$eval ("#about-version", (e) => e.textContent), "Version", JSON.stringify (reply));
    }

    const { page } = session;
    await page.evaluate (() => {
        const link = document.createElement ("a");
        link.className = "external";
        link.href = "https://pelk.audio/halcyra";
        link.innerHTML = "<span>manual</span>";
        document.querySelector (".about-body").append (link);
        document.getElementById ("about-modal").classList.add ("active");
    });
    await page.click ("a.external span");
    await run (10);
    assert.deepEqual (await session.calls ("openURL"), [["https://pelk.audio/halcyra"]]);
    assert.equal (new URL (page.url ()).pathname, "/HalcyraUI.html");
    assert.deepEqual (session.problems, []);
});

/** Records, at the moment the page shows, when that was and what it showed. */
function watchOpening () {
    new MutationObserver ((changes, observer) => {
        if (document.body.classList.contains ("loading"))
            return;
        observer.disconnect ();
        window.opening = {
            at: performance.now (),
            continuity: document.getElementById ("continuity").dataset.value,
            routing: document.getElementById ("routing-out").textContent,
            models: document.getElementById ("model-menu").children.length,
            expanded: document.querySelector (".container").classList.contains ("expanded"),
        };
    }).observe (document, { subtree: true, attributes: true, attributeFilter: ["class"] });
}

test ("the page shows once its calls have answered, already showing what they brought", async () => {
    await session.load ({ initScripts: [watchOpening], values: { continuity: 0.42 },
                          replies: { loadSetting: { success: true, value: true } } });
    const seen = await session.page.evaluate (() => window.opening);

    console.log (`# shown ${Math.round (seen.at)} ms after the navigation started`);
    assert.deepEqual ({ ...seen, at: undefined }, { at: undefined, continuity: "42", routing: "Melody", models: 4, expanded: true });
    assert.deepEqual (session.problems, []);
});

test ("the page shows within the time limit when nothing answers", async () => {
    await session.load ({ initScripts: [watchOpening], answering: false });
    const seen = await session.page.evaluate (() => window.opening);

    console.log (`# shown ${Math.round (seen.at)} ms after the navigation started, nothing answering`);
    assert.ok (seen.at >= 2400 && seen.at < 25_000, `${seen.at} ms`);
    assert.deepEqual ({ ...seen, at: undefined }, { at: undefined, continuity: "90", routing: "—", models: 0, expanded: false });
    assert.deepEqual (session.problems, []);
});
