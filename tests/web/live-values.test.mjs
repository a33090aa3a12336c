// The live view's pure parts in node: reading a payload, the input roll's range, the folded
// rows across the window's turn and the bars label.
import { test } from "node:test";
import assert from "node:assert/strict";
import "./node-page.mjs";

const { readLiveView, inputRange, foldedPitches, barsLabel, liveChange, playheadSpans, labelEvery, rollDescription } = await import ("../../web/liveview.js");

const view = (fields) => ({ windowStart: 0, playing: -1, output: [], input: [], previousOutput: [], previousInput: [], ...fields });

test ("a payload without an output list is ignored; other lists missing read as empty", () => {
    for (const payload of [undefined, null, 7, "view", {}, { output: null }, { output: { 0: [0, 1, 60, 100, -1] } }, { input: [] }])
        assert.equal (readLiveView (payload), null, JSON.stringify (payload));

    assert.deepEqual (readLiveView ({ output: [] }), view ({}));
    assert.deepEqual (readLiveView ({ windowStart: 64, steps: 32, playing: 5, output: [], input: "none", previousInput: null }),
                      view ({ windowStart: 64, playing: 5 }));
    assert.deepEqual (readLiveView ({ windowStart: null, playing: "3", output: [] }), view ({}), "numbers that are not numbers");
});

test ("notes holding anything but five finite numbers are left out", () => {
    const good = [[0, 1, 60, 100, -1], [-2, 0.5, 36, 127, 0], [3, 4, 61, 90, -1, "extra"]];
    const bad = [[0, 1, 60, 100], [NaN, 1, 60, 100, -1], [0, Infinity, 60, 100, -1], [0, 1, null, 100, -1],
                 [0, 1, "60", 100, -1], [0, 1, 60, -Infinity, -1], [0, 1, 60, 100, undefined], null, "note", { 0: 0 }];
    const read = readLiveView ({ output: [...bad, ...good], input: good, previousOutput: bad, previousInput: [bad[1], good[0]] });
    assert.deepEqual (read.output, good);
    assert.deepEqual (read.input, good);
    assert.deepEqual (read.previousOutput, []);
    assert.deepEqual (read.previousInput, [good[0]]);
});

test ("the input range: at least 13 rows around the notes, inside the MIDI notes", () => {
    const notes = (...pitches) => pitches.map ((pitch) => [0, 1, pitch, 100, -1]);
    const cases = [
        [[], 48, 72],
        [[60], 53, 67],
        [[60, 61], 53, 68],
        [[60, 71], 58, 73],
        [[60, 72], 59, 73],
        [[40, 90, 64], 39, 91],
        // Low and high notes keep names: the range stops at the ends of the MIDI notes.
        [[0], 0, 7],
        [[3, 5], 0, 11],
        [[127], 120, 127],
        [[0, 127], 0, 127],
    ];
    for (const [pitches, low, high] of cases)
        assert.deepEqual (inputRange (notes (...pitches)), { low, high }, `notes ${pitches}`);
});

test ("folded rows: what sounded during the last 32 steps up to the playhead, highest first", () => {
    const note = (start, length, pitch) => [start, length, pitch, 100, -1];
    const cases = [
        // playing, window's notes, previous window's notes, pitches
        ["a step at 30 of the previous window still counts at step 3", 3, [], [note (-2, 1, 64), note (-30, 1, 62)], [64]],
        ["one at step 2 has gone", 3, [], [note (-30, 1, 62)], []],
        ["a long note from the previous window still sounds", 3, [], [note (-31, 4, 50)], [50]],
        ["notes after the playhead are not yet heard", 3, [note (4, 1, 70), note (3, 1, 69)], [], [69]],
        ["both lists, one row per pitch", 10, [note (0, 1, 60), note (8, 2, 67)], [note (-4, 1, 60), note (-1, 2, 72)], [72, 67, 60]],
        ["a note across the turn is in both lists", 0, [note (-2, 4, 55)], [note (-2, 4, 55)], [55]],
        ["stopped: the window's notes", -1, [note (28, 2, 48), note (1, 1, 52)], [note (-3, 1, 80)], [52, 48]],
        ["stopped with an empty window: the previous window's", -1, [], [note (-3, 1, 80), note (-20, 1, 40)], [80, 40]],
        ["nothing anywhere", -1, [], [], []],
    ];
    for (const [name, playing, notes, previous, pitches] of cases)
        assert.deepEqual (foldedPitches (notes, previous, playing), pitches, name);
});

test ("the bars label names the window's bars while it has notes or a playhead", () => {
    const note = [0, 1, 60, 100, -1];
    const start = "Start the transport to play along";
    const cases = [
        [null, start],
        [view ({ windowStart: 0, playing: 0 }), "Bars 1–2"],
        [view ({ windowStart: 64, playing: 5 }), "Bars 5–6"],
        [view ({ windowStart: 32 }), start],
        [view ({ windowStart: 32, input: [note] }), "Bars 3–4"],
        [view ({ windowStart: 96, output: [note] }), "Bars 7–8"],
        [view ({ windowStart: 32, previousOutput: [note], previousInput: [note] }), start],
    ];
    for (const [shown, label] of cases)
        assert.equal (barsLabel (shown), label, JSON.stringify (shown));
});

test ("what a payload changes: the notes, the playhead alone, or nothing", () => {
    const before = view ({ windowStart: 32, playing: 3, output: [[0, 1, 60, 100, -1]], previousInput: [[-2, 1, 40, 90, -1]] });
    const cases = [
        ["nothing held yet", null, before, "notes"],
        ["the same payload", before, { ...before }, "none"],
        ["the playhead moved", before, { ...before, playing: 4 }, "playhead"],
        ["the transport stopped", before, { ...before, playing: -1 }, "playhead"],
        ["the window turned", before, { ...before, windowStart: 64 }, "notes"],
        ["a note grew", before, { ...before, output: [[0, 2, 60, 100, -1]] }, "notes"],
        ["a note came", before, { ...before, input: [[3, 1, 40, 100, -1]] }, "notes"],
        ["the previous window's notes went", before, { ...before, previousInput: [] }, "notes"],
        ["a lane changed", before, { ...before, output: [[0, 1, 60, 100, 2]] }, "notes"],
    ];
    for (const [name, from, to, change] of cases)
        assert.equal (liveChange (from, to), change, name);
});

test ("the playhead's regions: each step's column and its line's edges, on whole device pixels", () => {
    const column = 10;
    const cases = [
        // steps, regions
        [[3, 4], [{ left: 51, right: 63 }, { left: 61, right: 73 }]],
        [[4, 4], [{ left: 61, right: 73 }]],
        [[4, -1], [{ left: 61, right: 73 }]],
        [[-1, 0], [{ left: 21, right: 33 }]],
        [[31, 32], [{ left: 331, right: 343 }]],
        [[-1, 32], []],
    ];
    for (const [steps, regions] of cases)
        assert.deepEqual (playheadSpans (steps, { column, ratio: 1 }), regions, `${steps}`);

    // At 1.75 the edges fall on device pixels and hold the column with a pixel to spare.
    const [{ left, right }] = playheadSpans ([5], { column, ratio: 1.75 });
    for (const edge of [left, right])
        assert.ok (Math.abs (edge * 1.75 - Math.round (edge * 1.75)) < 1e-9, `${edge} is on a device pixel`);
    assert.ok (left <= 71 && left > 71 - 1 / 1.75 && right >= 83 && right < 83 + 1 / 1.75, `${left}..${right}`);
});

test ("lane and pitch names on every row that has room for one, else on every k-th", () => {
    for (const [row, every] of [[40, 1], [11, 1], [10.9, 2], [8, 2], [5.5, 2], [5.4, 3], [1, 11]])
        assert.equal (labelEvery (row), every, `rows ${row} px tall`);
});

test ("a roll's text alternative names the roll, its voice and its notes", () => {
    assert.equal (rollDescription ("In", "Bass", 4), "In · Bass: 4 notes");
    assert.equal (rollDescription ("Out", "Drums", 1), "Out · Drums: 1 note");
    assert.equal (rollDescription ("Out", "", 0), "Out: 0 notes");
});
