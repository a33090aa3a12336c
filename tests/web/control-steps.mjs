// Shared steps of the control framework's browser tests: the page in the expanded view with
// a paused clock, pointer positions on a control, and the events the controls sent.
import assert from "node:assert/strict";
import { expanded } from "./page-harness.mjs";
import { waitFor } from "./waiting.mjs";

/** The expanded page with a pitched model; the clock stands still until a test runs it. */
export async function openControls (browser, { size = expanded, touch = false, model } = {}) {
    const opened = await browser.open ({ size, clock: true, touch });
    await opened.page.evaluate ((m) => {
        window.standIn.setModel (m ?? { input: "bass", output: "melody" });
        window.standIn.setExpanded (true);
    }, model);
    await opened.page.clock.pauseAt (Date.now () + 60_000);
    return opened;
}

export async function closeClean ({ errors, close }) {
    await close ();
    assert.deepEqual (errors, [], "console errors");
}

/** The point at a fraction of the element's width (and of its height). */
export async function pointAt (page, selector, fraction, down = 0.5) {
    const box = await page.evaluate ((s) => window.tools.box (s), selector);
    return [box.left + box.width * fraction, box.top + box.height * down];
}

/** Starts recording the events of these elements. */
export const record = (page, selectors) => page.evaluate ((s) => window.tools.record (s), selectors);

/** What was recorded, as [element, type, detail]; no framework event may bubble. */
export async function recorded (page) {
    const events = await page.evaluate (() => window.recorded);
    assert.ok (events.every ((e) => e.bubbles === false || e.type === "change" && e.detail === null), JSON.stringify (events));
    return events.map ((e) => [e.on, e.type, e.detail]);
}

export const data = (page, selector) => page.evaluate ((s) => window.tools.data (s), selector);

/** Writes data attributes as a script would (the framework redraws, never reports). */
export function setData (page, selector, values) {
    return page.evaluate (([s, v]) => Object.assign (document.querySelector (s).dataset, v), [selector, values]);
}

/** Fills a list's menu with items as the page controller does. */
export function fillList (page, menuId, texts) {
    return page.evaluate (([id, t]) => {
        const menu = document.getElementById (id);
        menu.replaceChildren (...t.map ((text, index) => {
            const item = document.createElement ("div");
            item.className = "dropdown-item";
            item.dataset.value = String (index);
            item.textContent = text;
            return item;
        }));
    }, [menuId, texts]);
}

/** Waits, in real time, until the page function returns true: wheel and touch input reach
    the page's handlers after the input call has returned. */
export function until (page, condition, argument) {
    return waitFor (`${condition}`, () => page.evaluate (condition, argument), { interval: 10 });
}
