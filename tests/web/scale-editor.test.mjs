// The scale editor in Chromium with the real page script and a stand-in for the native side:
// the keyboard, key clicks in the four modes, the scale list, Auto refused for a drum input,
// the keys' help texts and the status bar, the plug-in's own scale changes, and loading.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { openController, knownScales } from "./controller-harness.mjs";
import { waitInPage } from "./waiting.mjs";

const major = 2741;
const modes = { select: 0, edit: 1, auto: 2, learn: 3 };
// Indices into the controller harness's four models.
const models = { bassToMelody: 0, acidBass: 3 };

let session;
before (async () => { session = await openController (); });
after (async () => { await session?.close (); });

/** The page afresh with the plug-in's scale in force and the replies given. */
async function open ({ scale = { root: 0, mask: major }, replies = {} } = {}) {
    await session.load ({ replies: { getScale: scale, ...replies } });
    await settle (session.page);
    return session.page;
}

const emit = (page, eventId, payload) => page.evaluate (([e, p]) => window.native.emit (e, p), [eventId, payload]);

const key = (pc) => `#scale-keys .piano-key[data-pc='${pc}']`;

/** What the editor shows: the root key, the keys in the scale, the badge, the list's text
    and its marked items. */
function shown (page) {
    return page.evaluate (() => {
        const keys = [...document.querySelectorAll ("#scale-keys .piano-key")];
        return {
            root: keys.filter ((k) => k.classList.contains ("root")).map ((k) => Number (k.dataset.pc)),
            inScale: keys.filter ((k) => k.classList.contains ("in-scale")).map ((k) => Number (k.dataset.pc)).sort ((a, b) => a - b),
            badge: document.getElementById ("scale-root").textContent,
            list: document.querySelector ("#scale-dropdown .dropdown-selected").textContent,
            marked: [...document.querySelectorAll ("#scale-menu .selected")].map ((item) => item.textContent),
        };
    });
}

const pitchClasses = (mask) => [...Array (12).keys ()].filter ((pc) => (mask >> pc) & 1);
const status = (page) => page.$eval (".status-bar", (e) => e.textContent);

/** Lets the page's pending replies and the framework's redraws run. */
const settle = (page) => page.evaluate (() => new Promise ((resolve) => setTimeout (() => requestAnimationFrame (resolve), 20)));

test ("twelve keys made once: seven white with names, then five black on their gaps", async () => {
    const page = await open ();
    const keys = await page.$$eval ("#scale-keys .piano-keys > *", (all) => all.map ((k) => [
        [...k.classList].sort ().join (" "), Number (k.dataset.pc), k.querySelector (".piano-key-name")?.textContent ?? null,
        k.querySelectorAll (".piano-root-mark").length, k.style.left === "" ? null : Math.round (Number.parseFloat (k.style.left) * 7)]));
    // C major; black keys at their gap's sevenths of the width (in percent, times 7).
    assert.deepEqual (keys, [
        ["in-scale piano-key root white", 0, "C", 1, null],
        ["in-scale piano-key white", 2, "D", 1, null],
        ["in-scale piano-key white", 4, "E", 1, null],
        ["in-scale piano-key white", 5, "F", 1, null],
        ["in-scale piano-key white", 7, "G", 1, null],
        ["in-scale piano-key white", 9, "A", 1, null],
        ["in-scale piano-key white", 11, "B", 1, null],
        ["black piano-key", 1, null, 1, 100],
        ["black piano-key", 3, null, 1, 200],
        ["black piano-key", 6, null, 1, 400],
        ["black piano-key", 8, null, 1, 500],
        ["black piano-key", 10, null, 1, 600],
    ]);
    assert.deepEqual (await page.$$eval ("#scale-menu .dropdown-item", (items) => items.map ((i) => [i.dataset.value, i.textContent])),
                      knownScales.map (({ name }, index) => [String (index), name]));
    assert.deepEqual (session.problems, []);
});

test ("key clicks and the list in Select and Edit: the edge cases", async () => {
    const cMajor = { root: 0, mask: major };
    const cases = [
        // name, scale at first, mode, action, setScale calls, the plug-in's answer, what shows after
        ["Select on G from C major", cMajor, modes.select, { click: 7 },
         [[7, 2773]], { root: 7, mask: 2773 }, { badge: "G", list: "Ionian, Major" }],
        ["Select on the root keeps the scale", cMajor, modes.select, { click: 0 },
         [[0, major]], cMajor, { badge: "C", list: "Ionian, Major" }],
        ["the plug-in's answer wins", cMajor, modes.select, { click: 7 },
         [[7, 2773]], { root: 7, mask: 4095 }, { badge: "G", list: "Chromatic" }],
        ["Edit on C#", cMajor, modes.edit, { click: 1 },
         [[0, 2743]], { root: 0, mask: 2743 }, { badge: "C", list: "Custom" }],
        ["Edit on E takes it out", cMajor, modes.edit, { click: 4 },
         [[0, 2725]], { root: 0, mask: 2725 }, { badge: "C", list: "Custom" }],
        ["Edit on the root sends nothing", cMajor, modes.edit, { click: 0 },
         [], null, { root: 0, mask: major, badge: "C", list: "Ionian, Major" }],
        ["Edit, Shift+click on D", cMajor, modes.edit, { click: 2, shift: true },
         [[2, major]], { root: 2, mask: major }, { badge: "D", list: "Dorian" }],
        ["Edit, Shift+click on a key out of the scale adds it", cMajor, modes.edit, { click: 1, shift: true },
         [[1, 2743]], { root: 1, mask: 2743 }, { badge: "C#", list: "Custom" }],
        // Unanswered: an answer to the first click that came before the second would be the
        // stand-in's one fixed reply, not the echo a plug-in gives.
        ["Edit, a double-click on E makes it the root of the notes before", cMajor, modes.edit, { double: 4 },
         [[0, 2725], [0, major], [4, major]], null, { root: 4, mask: major, badge: "E", list: "Phrygian" }],
        ["a double-click in Select is two clicks", cMajor, modes.select, { double: 2 },
         [[2, 2774], [2, 2774]], { root: 2, mask: 2774 }, { badge: "D", list: "Ionian, Major" }],
        ["Chromatic on E marks E", { root: 4, mask: 4095 }, modes.select, {},
         [], null, { root: 4, mask: 4095, badge: "E", list: "Chromatic" }],
        ["a scale from the list is built on E", { root: 4, mask: 4095 }, modes.select, { choose: "Ionian, Major" },
         [[4, 2906]], { root: 4, mask: 2906 }, { badge: "E", list: "Ionian, Major" }],
    ];

    // One page for all: each case starts in Select with its scale in force and no call made.
    const page = await open ();
    for (const [name, scale, mode, action, calls, answer, after] of cases) {
        await session.hostSets ("scalemode", 0);
        await emit (page, "scaleChanged", scale);
        await waitInPage (page, `${name}: Select with the scale at first`, ([root, mask]) => {
            const inScale = (key) => ((mask >> Number (key.dataset.pc)) & 1) === 1;
            return document.querySelector (".container").classList.contains ("scale-select")
                   && document.querySelector ("#scale-keys .root")?.dataset.pc === String (root)
                   && [...document.querySelectorAll ("#scale-keys .piano-key")].every ((k) => k.classList.contains ("in-scale") === inScale (k));
        }, [scale.root, scale.mask]);
        await page.evaluate ((reply) => {
            window.native.calls.length = 0;
            if (reply === null)
                delete window.native.replies.setScale;
            else
                window.native.replies.setScale = reply;
        }, answer);
        if (mode !== modes.select)
            await page.click (`#scalemode [data-value='${mode}']`);
        if (action.click !== undefined)
            await page.click (key (action.click), { modifiers: action.shift ? ["Shift"] : [] });
        if (action.double !== undefined)
            await page.dblclick (key (action.double));
        if (action.choose !== undefined) {
            await page.click ("#scale-dropdown .dropdown-trigger");
            await page.click (`#scale-menu .dropdown-item:text-is("${action.choose}")`);
        }
        await settle (page);

        assert.deepEqual (await session.calls ("setScale"), calls, name);
        const { root, mask } = answer ?? after;
        assert.deepEqual (await shown (page), { root: [root], inScale: pitchClasses (mask), badge: after.badge, list: after.list,
                                                 marked: after.list === "Custom" ? [] : [after.list] }, name);
        assert.deepEqual (session.problems, [], name);
    }
});

test ("a setScale that never answers leaves the scale the page asked for", async () => {
    const page = await open ();
    await page.click (key (7));
    await settle (page);
    assert.deepEqual (await session.calls ("setScale"), [[7, 2773]]);
    assert.deepEqual (await shown (page), { root: [7], inScale: pitchClasses (2773), badge: "G", list: "Ionian, Major", marked: ["Ionian, Major"] });
});

test ("clicks on keys in Auto and Learn only say why nothing changes", async () => {
    const page = await open ();
    for (const [mode, message] of [[modes.auto, "In Auto mode the scale follows the notes coming in"],
                                   [modes.learn, "In Learn mode the scale is played in on the learn channel"]]) {
        await page.click (`#scalemode [data-value='${mode}']`);
        await page.click (key (7), { modifiers: ["Shift"] });
        await page.dblclick (key (9));
        assert.equal (await status (page), message);
    }
    await settle (page);
    assert.deepEqual (await session.calls ("setScale"), []);
    assert.deepEqual ((await shown (page)).root, [0]);
});

test ("Auto is refused for a click with a drum input, not for the keyboard or the host", async () => {
    const page = await open ();
    const scaleClasses = () => page.$eval (".container", (c) => [...c.classList].filter ((name) => name.startsWith ("scale-")));
    const scaleModeWrites = async () => (await session.relayWrites ()).filter (([name]) => name === "scalemode").map (([, v]) => v * 3);

    await session.hostSets ("model", models.acidBass / 3);
    await waitInPage (page, "the drum input's class", () => document.querySelector (".container").classList.contains ("zuzeva-drums"));
    await page.click ("#scalemode .scale-auto");
    assert.equal (await status (page), "Auto needs a pitched input: this model follows drums");
    assert.equal (await page.$eval ("#scalemode", (e) => e.dataset.value), "0");
    assert.deepEqual (await scaleClasses (), ["scale-select"]);
    assert.deepEqual (await scaleModeWrites (), []);

    await page.focus ("#scalemode");
    await page.keyboard.press ("ArrowRight");
    await page.keyboard.press ("ArrowRight");
    await settle (page);
    assert.deepEqual (await scaleClasses (), ["scale-auto"]);
    assert.deepEqual (await scaleModeWrites (), [1, 2]);

    for (const [mode, name] of [[modes.learn, "scale-learn"], [modes.select, "scale-select"], [modes.auto, "scale-auto"]]) {
        await session.hostSets ("scalemode", mode / 3);
        await waitInPage (page, `the class ${name}`, (n) => document.querySelector (".container").classList.contains (n), name);
        assert.deepEqual (await scaleClasses (), [name]);
    }

    // A pitched input may click it.
    await session.hostSets ("scalemode", 0);
    await session.hostSets ("model", models.bassToMelody);
    await waitInPage (page, "a pitched input's classes", () => ! document.querySelector (".container").classList.contains ("zuzeva-drums"));
    await page.click ("#scalemode .scale-auto");
    assert.deepEqual (await scaleClasses (), ["scale-auto"]);
    assert.deepEqual (await session.calls ("setScale"), []);
    assert.deepEqual (session.problems, []);
});

test ("the keys' help texts follow the mode; the status bar takes a hovered key's new text", async () => {
    const page = await open ();
    const helps = () => page.$$eval ("#scale-keys .piano-key", (keys) => keys.map ((k) => k.dataset.help));

    await page.hover (key (2));
    assert.equal (await status (page), "D (in scale). Click to move the scale to this root");

    const cases = [
        [modes.edit, 0, "Click to put it in or out of the scale, Shift+Click or double-click to make it the root"],
        [modes.auto, 0, "The scale follows the notes coming in"],
        [modes.learn, 0, "Hold a key on the learn channel for the root, press others to put them in or out"],
        [modes.learn, 1, "Press keys on the learn channel to put them in or out, the root to start over"],
        [modes.select, 1, "Click to move the scale to this root"],
    ];
    for (const [mode, learnMode, action] of cases) {
        await session.hostSets ("scalemode", mode / 3);
        await session.hostSets ("learnmode", learnMode);
        await settle (page);
        const texts = await helps ();
        assert.ok (texts.every ((text) => text.endsWith (`. ${action}`)), `${mode}/${learnMode}: ${texts}`);
        assert.equal (await status (page), `D (in scale). ${action}`);
    }

    // The plug-in moves the scale under the pointer: the bar follows at once.
    await emit (page, "scaleChanged", { root: 2, mask: major });
    await settle (page);
    assert.equal (await status (page), "D (root). Click to move the scale to this root");
    const texts = await helps ();
    assert.equal (texts[0], "C (in scale). Click to move the scale to this root");
    assert.equal (texts[7], "C#. Click to move the scale to this root");

    // While a message shows, a new help text waits.
    await session.hostSets ("scalemode", modes.auto / 3);
    await page.click (key (2));
    await emit (page, "scaleChanged", { root: 0, mask: major });
    await settle (page);
    assert.equal (await status (page), "In Auto mode the scale follows the notes coming in");
    assert.deepEqual (session.problems, []);
});

test ("the plug-in's own changes update the keyboard without a call back; bad ones are ignored", async () => {
    const page = await open ();
    const cases = [
        // Auto detection, host automation of the root, then of the scale, then a learned scale.
        [{ root: 9, mask: major }, { root: [9], inScale: pitchClasses (major), badge: "A", list: "Aeolian, Minor", marked: ["Aeolian, Minor"] }],
        [{ root: 11, mask: major }, { root: [11], inScale: pitchClasses (major), badge: "B", list: "Locrian", marked: ["Locrian"] }],
        [{ root: 11, mask: 4095 }, { root: [11], inScale: pitchClasses (4095), badge: "B", list: "Chromatic", marked: ["Chromatic"] }],
        [{ root: 5, mask: 2208 }, { root: [5], inScale: [5, 7, 11], badge: "F", list: "Custom", marked: [] }],
        // Not a scale: nothing changes.
        [{ root: 3 }, null],
        [{ root: "2", mask: 5 }, null],
        [{ root: 1.5, mask: 5 }, null],
        [null, null],
    ];
    let last;
    for (const [info, expected] of cases) {
        await emit (page, "scaleChanged", info);
        await settle (page);
        last = expected ?? last;
        assert.deepEqual (await shown (page), last, JSON.stringify (info));
    }
    assert.deepEqual (await session.calls ("setScale"), []);
    assert.deepEqual (session.problems, []);
});

test ("loading: the list from getScales, then the scale in force; failures leave Custom", async () => {
    // The page starts chromatic on C; the plug-in's scale in force is C major.
    const cases = [
        // name, replies, items in the list, getScale called, what shows
        ["answered", {}, 38, true, { root: [0], inScale: pitchClasses (major), badge: "C", list: "Ionian, Major", marked: ["Ionian, Major"] }],
        ["getScales never answers", { getScales: undefined }, 0, false,
         { root: [0], inScale: pitchClasses (4095), badge: "C", list: "Custom", marked: [] }],
        ["getScales answers no list", { getScales: "none" }, 0, true,
         { root: [0], inScale: pitchClasses (major), badge: "C", list: "Custom", marked: [] }],
        ["getScale never answers", { getScale: undefined }, 38, true,
         { root: [0], inScale: pitchClasses (4095), badge: "C", list: "Chromatic", marked: ["Chromatic"] }],
    ];
    for (const [name, replies, items, askedScale, expected] of cases) {
        const page = await open ({ replies });
        assert.equal (await page.$$eval ("#scale-menu .dropdown-item", (all) => all.length), items, name);
        assert.deepEqual (await shown (page), expected, name);
        assert.equal ((await session.calls ("getScale")).length, askedScale ? 1 : 0, name);
    }
});
