// The page controller's pure parts in node: the mapping between the controls' units and the
// relays' normalised values (with the ranges the markup gives), model entries and what the
// page shows for them, export replies and text fields.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import "./node-page.mjs";

const {
    rangeOf, noteRangeOf, toUiValue, toNormalised, defaultInUnits, safeIndex, readModels, describeModel, exportMessage,
    isTextField,
} = await import ("../../web/halcyra.js");

const markup = readFileSync (new URL ("../../web/HalcyraUI.html", import.meta.url), "utf8");

/** The data attributes the markup gives the element with this id. */
function dataOf (id) {
    const tag = new RegExp (`<[^>]* id="${id}"[^>]*>`).exec (markup);
    assert.ok (tag, `${id} is in the markup`);
    return Object.fromEntries ([...tag[0].matchAll (/data-([a-z-]+)="([^"]*)"/g)].map (([, name, value]) => [name, value]));
}

const sliderIds = ["continuity", "topp", "temperature", "variation", "lock", "repeat", "density", "playeverybar",
                   "shiftbar", "maxpoly", "inversion", "velocitylo", "velocitymid", "velocityhi", "minvelbd", "minvelsd",
                   "minvelch", "minveloh", "minvelpc1", "minvelpc2", "durationMinMax", "noteMinMax"];

test ("a relay's value shows as the nearest step of the control, with no binary noise", () => {
    const cases = [
        // id, normalised value, shown
        ["continuity", 0.904, 90],
        ["continuity", 0.905, 91],
        ["continuity", 0, 0],
        ["continuity", 1, 100],
        ["topp", 0.5, 0.55],
        ["topp", 0.123, 0.21],
        ["temperature", 1, 2],
        ["temperature", 0.4736842, 1],
        ["lock", 0.5, 0],
        ["lock", 0.6, 0.2],
        ["lock", 0.52, 0.05],
        ["repeat", 0.02, -0.95],
        ["playeverybar", 0.5, 5],
        ["inversion", 1 / 3, 1],
        ["velocitymid", 100 / 127, 100],
        ["noteMinMax", 72 / 127, 72],
        ["durationMinMax", 0.5, 9],
    ];

    for (const [id, normalised, shown] of cases)
        assert.equal (toUiValue (normalised, rangeOf (dataOf (id))), shown, `${id} at ${normalised}`);
});

test ("every step of every slider maps to a normalised value and back to itself", () => {
    for (const id of sliderIds) {
        const range = rangeOf (dataOf (id));
        const steps = Math.round ((range.max - range.min) / range.step);

        for (let k = 0; k <= steps; ++k) {
            const value = Math.round ((range.min + k * range.step) * 1e4) / 1e4;
            const normalised = toNormalised (value, range);
            assert.ok (normalised >= 0 && normalised <= 1, `${id} ${value}: ${normalised}`);
            assert.equal (toUiValue (normalised, range), value, `${id} ${value}`);
        }
    }
});

test ("control ranges: a missing or zero step counts as 1; toNormalised does not clamp", () => {
    const cases = [
        [{ min: "0", max: "100", step: "1" }, { min: 0, max: 100, step: 1 }],
        [{ min: "-1", max: "1", step: "0.05" }, { min: -1, max: 1, step: 0.05 }],
        [{ min: "1", max: "16" }, { min: 1, max: 16, step: 1 }],
        [{ min: "1", max: "16", step: "0" }, { min: 1, max: 16, step: 1 }],
        [{ min: "1", max: "16", step: "" }, { min: 1, max: 16, step: 1 }],
        [{ min: "1", max: "16", step: "x" }, { min: 1, max: 16, step: 1 }],
    ];

    for (const [data, range] of cases)
        assert.deepEqual (rangeOf (data), range, JSON.stringify (data));

    assert.equal (toNormalised (120, { min: 0, max: 100 }), 1.2);
    assert.equal (toNormalised (-1, { min: 0, max: 100 }), -0.01);
});

test ("note inputs: the markup's bounds, else the MIDI notes; ranges' defaults are not snapped", () => {
    assert.deepEqual (noteRangeOf (dataOf ("notebd")), { min: 0, max: 127, step: 1 });
    assert.deepEqual (noteRangeOf (dataOf ("learnchannel")), { min: 1, max: 16, step: 1 });
    assert.equal (toNormalised (16, noteRangeOf (dataOf ("learnchannel"))), 1);

    const notes = rangeOf (dataOf ("noteMinMax"));
    assert.equal (defaultInUnits (72 / 127, notes), 72);
    assert.equal (defaultInUnits (48 / 127, notes), 48);
    assert.equal (defaultInUnits (0.5, rangeOf (dataOf ("durationMinMax"))), 8.5);
    assert.equal (defaultInUnits (1 / 3, notes), 42.3333);
});

test ("a combo box's index: anything but a positive integer is the first choice", () => {
    const cases = [[3, 3], [0, 0], [-0, 0], [-1, 0], [NaN, 0], [null, 0], [undefined, 0], [1.5, 0], [Infinity, 0]];

    for (const [index, safe] of cases)
        assert.equal (safeIndex (index), safe, String (index));
});

test ("model entries: only a list counts, every field of its type; unknown voices show as they come", () => {
    for (const reply of [undefined, null, {}, "models", 3, { 0: { name: "x" } }])
        assert.deepEqual (readModels (reply), [], JSON.stringify (reply));

    assert.deepEqual (readModels ([
        { name: "Bass to Drums", input: "bass", output: "drums", acidStyle: false },
        { name: 7, input: null, acidStyle: "true" },
        null,
    ]), [
        { name: "Bass to Drums", input: "bass", output: "drums", acidStyle: false },
        { name: "", input: "", output: "", acidStyle: false },
        { name: "", input: "", output: "", acidStyle: false },
    ]);

    const cases = [
        [undefined, { input: "—", output: "—", drumsIn: false, drumsOut: false, acidStyle: false }],
        [{ input: "drums", output: "melody", acidStyle: true }, { input: "Drums", output: "Melody", drumsIn: true, drumsOut: false, acidStyle: true }],
        [{ input: "fx", output: "drums", acidStyle: false }, { input: "FX", output: "Drums", drumsIn: false, drumsOut: true, acidStyle: false }],
        [{ input: "choir", output: "constructor", acidStyle: false }, { input: "choir", output: "constructor", drumsIn: false, drumsOut: false, acidStyle: false }],
        [{ input: "Drums", output: "BASS", acidStyle: false }, { input: "Drums", output: "BASS", drumsIn: false, drumsOut: false, acidStyle: false }],
    ];

    for (const [model, shown] of cases)
        assert.deepEqual (describeModel (model), shown, JSON.stringify (model));
});

test ("an export's reply: the saved path for a click, the error text, nothing for a cancel", () => {
    const nothing = "Nothing to export yet: play the transport first";
    const cases = [
        ["exportMIDI", { success: true, filePath: "/home/a/b.mid" }, "MIDI file saved to /home/a/b.mid"],
        ["exportAndDragMidi", { success: true, filePath: "/tmp/x.mid" }, null],
        ["exportMIDI", { success: false, error: nothing }, nothing],
        ["exportAndDragMidi", { success: false, error: nothing }, nothing],
        ["exportMIDI", { success: false, error: "User cancelled" }, null],
        ["exportMIDI", { success: false, error: "Failed to save file" }, "Failed to save file"],
        ["exportMIDI", { success: false }, null],
        ["exportMIDI", null, null],
        ["exportMIDI", { success: "true", filePath: "/x" }, null],
        ["exportMIDI", { success: true }, "MIDI file saved to "],
    ];

    for (const [name, reply, message] of cases)
        assert.equal (exportMessage (name, reply), message, `${name} ${JSON.stringify (reply)}`);
});

test ("text fields: text areas, edited elements and inputs other than buttons, boxes and ranges", () => {
    const input = (type) => ({ tagName: "INPUT", type });
    const cases = [
        [input ("text"), true], [input ("number"), true], [input ("search"), true],
        [input ("button"), false], [input ("checkbox"), false], [input ("radio"), false], [input ("range"), false],
        [input ("submit"), false],
        [{ tagName: "TEXTAREA" }, true], [{ tagName: "DIV", isContentEditable: true }, true],
        [{ tagName: "DIV", isContentEditable: false }, false], [{ tagName: "BUTTON" }, false],
        [null, false], [undefined, false],
    ];

    for (const [element, text] of cases)
        assert.equal (isTextField (element), text, JSON.stringify (element));
});
