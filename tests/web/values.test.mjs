// The control framework's value functions, without a browser: parsing, snapping, value
// texts and the page's own templates, note names, and the geometry of ranges and menus.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import {
    parseNumber, parseInteger, snapToStep, formatValue, evaluateTemplate, midiNoteToName, midiNameToNote,
    sliderPosition, steppedSegment, nearerEnd, wheelEnd, limitLow, limitHigh, rangeInwards, shiftDelta,
    inRangeMiddle, placeMenu, valueText,
} from "../../web/pelk.js";

const markup = readFileSync (new URL ("../../web/HalcyraUI.html", import.meta.url), "utf8");

/** The data-template the page's markup gives the element with this id. */
function templateOf (id) {
    const match = new RegExp (`id="${id}"[^>]*data-template="([^"]*)"`).exec (markup);
    assert.ok (match, `${id} has a template`);
    return match[1];
}

test ("numbers from attributes: only text that starts like a finite number counts", () => {
    const cases = [
        // text, decimal, integer
        [undefined, "fallback", "fallback"],
        ["", "fallback", "fallback"],
        ["abc", "fallback", "fallback"],
        ["0", 0, 0],
        ["12.5", 12.5, 12],
        ["-3", -3, -3],
        ["7px", 7, 7],
        ["1e3", 1000, 1],
        ["0x10", 0, 0],
        ["Infinity", "fallback", "fallback"],
        ["1e999", "fallback", 1],
    ];
    for (const [text, decimal, integer] of cases) {
        assert.equal (parseNumber (text, "fallback"), decimal, `parseNumber ${text}`);
        assert.equal (parseInteger (text, "fallback"), integer, `parseInteger ${text}`);
    }
});

test ("snapping to the step grid from min, halves up, inside the bounds, without binary noise", () => {
    const cases = [
        // v, min, max, step, expected
        [0.07, 0, 1, 0.05, 0.05],
        [0.125, 0, 1, 0.25, 0.25],
        [-0.75, -1, 1, 0.5, -0.5],
        [-0.025, -1, 1, 0.05, 0],
        [0.3, 0.1, 2, 0.1, 0.3],
        [0.29, 0.1, 1, 0.01, 0.29],
        [5, 0, 1, 0.1, 1],
        [-5, 0, 1, 0.1, 0],
        [3.5, 1, 16, 1, 4],
        [3.4, 1, 16, 1, 3],
        [0.123, 0, 1, 0, 0.123],
        [NaN, 2, 9, 1, 2],
        [7, 5, 5, 1, 5],
    ];
    for (const [v, min, max, step, expected] of cases)
        assert.equal (snapToStep (v, min, max, step), expected, `snapToStep (${v}, ${min}, ${max}, ${step})`);
});

test ("formatted values carry the step's decimals", () => {
    for (const [v, step, text] of [[0.5, 0.05, "0.50"], [90, 1, "90"], [1, 0.1, "1.0"], [-1, 0.01, "-1.00"], [3, 1e-7, "3.0000000"]])
        assert.equal (formatValue (v, step), text);
});

test ("the page's templates name bars, inversions and notes", () => {
    const cases = [
        ["playeverybar", 1, "Bar"],
        ["playeverybar", 3, "3 Bars"],
        ["inversion", 0, "Root"],
        ["inversion", 2, "2nd"],
        ["noteMinMax", 0, "C-2"],
        ["noteMinMax", 60, "C3"],
        ["noteMinMax", 61, "C#3"],
        ["noteMinMax", 127, "G8"],
    ];
    for (const [id, rawValue, text] of cases)
        assert.equal (evaluateTemplate (templateOf (id), { value: String (rawValue), rawValue }), text, `${id} at ${rawValue}`);
});

test ("value texts: template, else the formatted value with the units already shown", () => {
    const range = { min: 0, max: 100, step: 1 };
    const cases = [
        [undefined, 90, "%", "90%"],
        [undefined, 91, "90%", "91%"],
        [undefined, 5, "", "5"],
        [undefined, -1, "-0.5", "-1"],
        ["${percentage}/${max}", 25, "", "25/100"],
        ["${missing.field}", 42, "%", "42"],
        ["${", 42, "", "42"],
        ["${value}–${otherValue}", 10, "", "10–60"],
    ];
    for (const [template, value, shown, text] of cases)
        assert.equal (valueText (template, value, range, shown, 60), text, `${template} ${value} "${shown}"`);
});

test ("note names, C3 = 60, and the names a note input accepts", () => {
    // The live view names notes under C-2 too.
    for (const [note, name] of [[0, "C-2"], [11, "B-2"], [23, "B-1"], [24, "C0"], [60, "C3"], [61, "C#3"], [127, "G8"],
                                [-1, "B-3"], [-12, "C-3"]])
        assert.equal (midiNoteToName (note), name);

    const names = [
        ["c3", 60], ["C3", 60], ["c#3", 61], ["Db3", 61], ["DB3", 61], ["bb3", 70], ["B3", 71], ["C-2", 0], ["G8", 127],
        ["c-1", 12], ["C03", 60],
        ["G#8", null], ["Ab8", null], ["C-3", null], ["E#3", null], ["B#3", null], ["Cb3", null], ["Fb3", null],
        ["H3", null], ["C", null], ["C3 ", null], ["", null], ["3", null], ["C#b3", null], ["C99999999999999", null],
    ];
    for (const [text, note] of names)
        assert.equal (midiNameToNote (text), note, `"${text}"`);
});

test ("slider geometry never divides by an empty track or a zero step", () => {
    assert.equal (sliderPosition (5, 0, 10), 0.5);
    assert.equal (sliderPosition (15, 0, 10), 1);
    assert.equal (sliderPosition (5, 5, 5), 0);

    const segments = [
        // value, min, max, step, left %, width %
        [1, 1, 8, 1, 0, 12.5],
        [8, 1, 8, 1, 87.5, 12.5],
        [0.3, 0, 1, 0.1, 0.3 / 1.1 * 100, 0.1 / 1.1 * 100],
        [5, 5, 5, 1, 0, 100],
        [2, 0, 4, 0, 40, 20],
    ];
    for (const [value, min, max, step, left, width] of segments) {
        const segment = steppedSegment (value, min, max, step);
        assert.ok (Math.abs (segment.left - left) < 1e-9 && Math.abs (segment.width - width) < 1e-9,
                   `${value} in ${min}..${max} by ${step}: ${JSON.stringify (segment)}`);
    }
});

test ("which range end follows a pointer or a wheel", () => {
    const pointer = [
        // value, low, high, end
        [5, 3, 10, "min"], [9, 3, 10, "max"], [6.5, 3, 10, "max"],
        [4, 8, 8, "min"], [8, 8, 8, "max"], [9, 8, 8, "max"],
    ];
    for (const [value, low, high, end] of pointer)
        assert.equal (nearerEnd (value, low, high), end, `${value} against ${low}..${high}`);

    // Handles at 130 and 170 px, centre 200: within 20 px the nearer handle decides.
    const wheel = [[145, "min"], [155, "max"], [189, "max"], [120, "min"], [100, "min"], [199, "min"], [201, "max"], [150, "min"]];
    for (const [x, end] of wheel)
        assert.equal (wheelEnd (x, 200, 130, 170), end, `wheel at ${x}`);
});

test ("range ends keep a step apart inside their bounds", () => {
    const range = { min: 1, max: 16, step: 1 };
    assert.equal (limitLow (12, 10, range), 9);
    assert.equal (limitLow (-4, 10, range), 1);
    assert.equal (limitLow (3, 1, range), 1);
    assert.equal (limitHigh (5, 10, range), 11);
    assert.equal (limitHigh (30, 10, range), 16);
    assert.equal (limitHigh (3, 16, range), 16);

    for (const [low, high, expected] of [[5, 9, [6, 8]], [5, 7, [6, 6]], [5, 6, [5, 6]], [5, 5, [5, 5]]])
        assert.deepEqual (rangeInwards (low, high, range), expected, `inwards from ${low}..${high}`);
});

test ("a shift moves by whole steps and stops at the bounds", () => {
    const range = { min: 0, max: 127, step: 1 };
    const cases = [
        // dx, width, low, high, delta
        [10, 127, 48, 72, 10],
        [10.4, 127, 48, 72, 10],
        [-100, 127, 48, 72, -48],
        [100, 127, 48, 72, 55],
        [10, 0, 48, 72, 0],
    ];
    for (const [dx, width, low, high, delta] of cases)
        assert.equal (shiftDelta (dx, width, range, low, high), delta, `${dx} px over ${width} px`);
});

test ("the draggable middle of a range", () => {
    const cases = [
        // x, left, right, in the middle
        [150, 100, 200, true], [175, 100, 200, true], [176, 100, 200, false],
        [105, 100, 110, true], [104, 100, 110, false],
        [100, 100, 100, false],
    ];
    for (const [x, left, right, inside] of cases)
        assert.equal (inRangeMiddle (x, left, right), inside, `${x} between ${left} and ${right}`);
});

test ("an open list's menu fits the window", () => {
    const cases = [
        // wanted, list top, list bottom, window height, up, max height
        [200, 100, 140, 520, false, 200],
        [200, 440, 480, 520, true, 200],
        [500, 440, 480, 520, true, 427],
        [300, 200, 240, 520, false, 267],
        [200, 20, 500, 520, false, 60],
        [0, 100, 140, 520, false, 60],
    ];
    for (const [wanted, top, bottom, height, up, maxHeight] of cases)
        assert.deepEqual (placeMenu (wanted, top, bottom, height), { up, maxHeight }, `${wanted} at ${top}..${bottom}`);
});
