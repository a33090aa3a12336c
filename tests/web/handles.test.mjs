// Every slider's handle or position mark in Chromium, with values that put the marks under the
// label or the value text: no text covers a mark (by hit-testing along it), and no label or
// value text is cut. Screenshots of both views in both colour modes are kept as test artefacts.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { startBrowser, compact, expanded, artifactFolder } from "./page-harness.mjs";

let browser;
before (async () => { browser = await startBrowser (); });
after (async () => { await browser?.close (); });

// Bass range E0-E2, Voices 3, Every 2 bars, Bar Offset 1, Duration 1-12, thresholds at 104.
const values = [
    ["#noteMinMax", { valueMin: "28", valueMax: "52" }],
    ["#maxpoly", { value: "3" }],
    ["#playeverybar", { value: "2" }],
    ["#shiftbar", { value: "1" }],
    ["#durationMinMax", { valueMin: "1", valueMax: "12" }],
    ...["bd", "sd", "ch", "oh", "pc1", "pc2"].map ((lane) => [`#minvel${lane}`, { value: "104" }]),
];

/** Every shown slider's marks, each with the elements found on top along it that are not the
    mark; and every label or value text whose words are cut. */
function inspect () {
    const shown = (e) => e.checkVisibility ({ visibilityProperty: true }) && e.getClientRects ().length > 0;
    const covered = [];
    const cut = [];
    for (const slider of [...document.querySelectorAll (".slider")].filter (shown)) {
        const name = slider.id || slider.closest ("[id]").id;
        const box = slider.getBoundingClientRect ();
        const fill = slider.querySelector (".slider-fill").getBoundingClientRect ();
        // [element hit-tested for, x of the mark]
        const marks = slider.classList.contains ("range")
            ? [".min-handle", ".max-handle"].map ((part) => {
                const handle = slider.querySelector (part);
                const { left, width } = handle.getBoundingClientRect ();
                return [handle, left + width / 2];
            })
            : slider.classList.contains ("marquee")
                ? [[slider.querySelector (".slider-fill"), fill.left + 1], [slider.querySelector (".slider-fill"), fill.right - 1]]
                : fill.width >= 2 ? [[slider.querySelector (".slider-fill"), fill.right - 1]] : [];
        for (const [mark, x] of marks) {
            if (x <= box.left + 1 || x >= box.right - 1)
                continue;
            for (let y = box.top + 2; y < box.bottom - 2; y += 2) {
                const top = document.elementFromPoint (x, y);
                if (top !== mark)
                    covered.push (`${name} at ${Math.round (x - box.left)},${Math.round (y - box.top)}: ${top?.className}`);
            }
        }
        for (const text of slider.querySelectorAll (".slider-label, .slider-value, .slider-min-value, .slider-max-value"))
            if (text.scrollWidth > text.clientWidth + 0.5 || text.getBoundingClientRect ().right > box.right)
                cut.push (`${name} ${text.className} "${text.textContent}"`);
    }
    return { covered, cut };
}

const scenes = [
    // name, window, model, view
    ["pitched", compact, { input: "bass", output: "melody" }, false],
    ["drums", compact, { input: "bass", output: "drums" }, false],
    ["expanded", expanded, { input: "drums", output: "bass" }, true],
];

test ("every handle and mark shows above the texts, and no label or value is cut, in both views and modes", async () => {
    for (const mode of ["light", "dark"]) {
        for (const [name, size, model, view] of scenes) {
            const opened = await browser.open ({ size, mode });
            const { page } = opened;
            await page.evaluate (([m, e, v]) => {
                window.standIn.setModel (m);
                window.standIn.setExpanded (e);
                for (const [selector, data] of v)
                    Object.assign (document.querySelector (selector).dataset, data);
            }, [model, view, values]);
            await page.evaluate (() => new Promise ((resolve) => requestAnimationFrame (resolve)));
            await page.screenshot ({ path: join (artifactFolder (), `handles-${name}-${mode}-${size.width}.png`) });
            // Hit-testing sees the marks, which take no pointer of their own.
            await page.addStyleTag ({ content: ".slider-fill, .min-handle, .max-handle { pointer-events: auto !important; }" });
            const { covered, cut } = await page.evaluate (inspect);
            assert.deepEqual (covered, [], `${name}, ${mode}: marks under other elements`);
            assert.deepEqual (cut, [], `${name}, ${mode}: texts cut`);
            await opened.close ();
            assert.deepEqual (opened.errors, [], "console errors");
        }
    }
});
