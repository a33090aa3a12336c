// The scale editor's pure parts in node: turning masks, finding known scales, the keys'
// help texts by mode, what a key click asks for, and reading the plug-in's replies.
import { test } from "node:test";
import assert from "node:assert/strict";
import "./node-page.mjs";

const { rotate, findScale, keyHelp, scaleAfterClick, readScale, readScales } = await import ("../../web/scaleeditor.js");

const major = 2741;
const dorian = 1709;
const known = [
    { name: "Chromatic", mask: 4095 },
    { name: "Ionian, Major", mask: major },
    { name: "Dorian", mask: dorian },
    { name: "Major again", mask: major },
];

test ("rotate turns a 12-bit mask by semitones, negative turns wrapping", () => {
    const cases = [
        [major, 0, major],
        [major, 7, 2773],
        [major, -2, dorian],
        [major, 12, major],
        [major, -12, major],
        [major, 19, 2773],
        [1, -1, 2048],
        [2048, 1, 1],
        [4095, 5, 4095],
        [0, 3, 0],
        // Bits above the octave are no pitch classes.
        [4096 | 1, 1, 2],
    ];
    for (const [mask, semitones, expected] of cases)
        assert.equal (rotate (mask, semitones), expected, `rotate (${mask}, ${semitones})`);
    for (let root = 0; root < 12; ++root)
        assert.equal (rotate (rotate (dorian, root), -root), dorian, `there and back by ${root}`);
});

test ("findScale names the first known scale with these notes on this root", () => {
    const cases = [
        [0, major, 1],
        [7, 2773, 1],
        [2, major, 2],
        [4, 4095, 0],
        [0, 2743, -1],
        [0, 0, -1],
    ];
    for (const [root, mask, index] of cases)
        assert.equal (findScale (root, mask, known), index, `root ${root}, mask ${mask}`);
    assert.equal (findScale (0, major, []), -1, "no known scales yet");
});

test ("a key's help text: its name, its part in the scale and the mode's action", () => {
    const cMajor = { root: 0, mask: major };
    const cases = [
        [2, 0, 0, "D (in scale). Click to move the scale to this root"],
        [0, 0, 1, "C (root). Click to move the scale to this root"],
        [1, 1, 0, "C#. Click to put it in or out of the scale, Shift+Click or double-click to make it the root"],
        [11, 2, 0, "B (in scale). The scale follows the notes coming in"],
        [6, 3, 0, "F#. Hold a key on the learn channel for the root, press others to put them in or out"],
        [0, 3, 1, "C (root). Press keys on the learn channel to put them in or out, the root to start over"],
        [9, 3, 1, "A (in scale). Press keys on the learn channel to put them in or out, the root to start over"],
    ];
    for (const [key, mode, learnMode, help] of cases)
        assert.equal (keyHelp (key, cMajor, mode, learnMode), help, `key ${key} in mode ${mode}/${learnMode}`);
    assert.equal (keyHelp (4, { root: 4, mask: 4095 }, 0, 0), "E (root). Click to move the scale to this root", "chromatic keeps its root");
});

test ("key clicks: Select moves the scale, Edit switches keys or, with Shift, the root", () => {
    const cMajor = { root: 0, mask: major };
    const cases = [
        ["Select on G", 0, 7, false, { root: 7, mask: 2773 }],
        ["Select on the root", 0, 0, false, cMajor],
        ["Select with Shift is still Select", 0, 2, true, { root: 2, mask: rotate (major, 2) }],
        ["Edit on C#", 1, 1, false, { root: 0, mask: 2743 }],
        ["Edit on E", 1, 4, false, { root: 0, mask: major & ~16 }],
        ["Edit on the root", 1, 0, false, null],
        ["Edit, Shift on D", 1, 2, true, { root: 2, mask: major }],
        ["Edit, Shift on the root", 1, 0, true, cMajor],
        ["Auto", 2, 7, false, null],
        ["Learn", 3, 7, true, null],
    ];
    for (const [name, mode, key, shift, scale] of cases)
        assert.deepEqual (scaleAfterClick (mode, cMajor, key, shift), scale, name);
    assert.equal (findScale (2, major, known), 2, "Shift on D shows Dorian");
});

test ("the plug-in's scale replies are taken only as whole scales, the root in its scale", () => {
    const cases = [
        [{ root: 7, mask: 2773 }, { root: 7, mask: 2773 }],
        [{ root: -1, mask: 0 }, { root: 11, mask: 2048 }],
        [{ root: 12, mask: 0 }, { root: 0, mask: 1 }],
        [{ root: 0, mask: 65535 }, { root: 0, mask: 4095 }],
        [{ root: 0 }, null],
        [{ root: "2", mask: 5 }, null],
        [{ root: 1.5, mask: 5 }, null],
        [{ root: 0, mask: NaN }, null],
        [null, null],
        [true, null],
    ];
    for (const [info, scale] of cases)
        assert.deepEqual (readScale (info), scale, JSON.stringify (info));

    assert.deepEqual (readScales (known), known);
    for (const reply of [undefined, null, {}, "Chromatic", { 0: known[0] }])
        assert.deepEqual (readScales (reply), [], JSON.stringify (reply));
    assert.deepEqual (readScales ([known[0], null, { name: "No mask" }, { name: 5, mask: 5 }, known[2]]), [known[0], known[2]]);
});
