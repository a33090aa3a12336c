// The live view of the product script: two bars of what came in on the plug-in's MIDI input
// and what it played, drawn on the rolls' canvases in the theme's colours, following the
// playhead, with the bars label and the Fold mode.
import * as Juce from "./index.js";
import { clamp, midiNoteToName, reportFailure } from "./pelk.js";

export const liveSteps = 32;
export const gutter = 22;

const lanesOf = (rows) => rows.map (([name, token]) => ({ name, token }));
const inputLanes = lanesOf ([["BD", "--f-core"], ["SD", "--f-core"], ["CH", "--f-hats"], ["OH", "--f-hats"],
                             ["P1", "--f-toms"], ["P2", "--f-perc"]]);
const outputLanes = lanesOf ([["BD", "--f-core"], ["SD", "--f-core"], ["CH", "--f-hats"], ["OH", "--f-hats"],
                              ["LT", "--f-toms"], ["MT", "--f-toms"], ["HT", "--f-toms"], ["RS", "--f-core"],
                              ["CP", "--f-core"], ["CB", "--f-perc"], ["CY", "--f-perc"]]);

const live = {
    view: null,
    fold: false,
    // "full", "playhead" or null: what the next animation frame draws.
    pendingRender: null,
    // Per canvas, its layers and what they show: the playhead's step, the folded rows, the sizes.
    layers: new Map (),
    // Set at start-up: the page's elements and what the page controller knows.
    canvases: null,
    currentModel: null,
    noteRange: null,
};

// ---- Values: pure, exported for the tests ----

const noteFields = [0, 1, 2, 3, 4];
const isNote = (note) => Array.isArray (note) && noteFields.every ((field) => Number.isFinite (note[field]));
const notesOf = (list) => (Array.isArray (list) ? list.filter (isNote) : []);

/** The view a LiveView payload shows, or null for a payload without an output list (the
    drawing then stays as it was). Any other missing list is empty, and a note holding
    anything but five finite numbers is left out. */
export function readLiveView (payload) {
    if (! Array.isArray (payload?.output))
        return null;

    return {
        windowStart: Number.isFinite (payload.windowStart) ? payload.windowStart : 0,
        playing: Number.isFinite (payload.playing) ? payload.playing : -1,
        output: notesOf (payload.output),
        input: notesOf (payload.input),
        previousOutput: notesOf (payload.previousOutput),
        previousInput: notesOf (payload.previousInput),
    };
}

/** The input roll's pitches: at least 13 rows around the notes heard, kept inside the MIDI
    notes so that every row has a name. */
export function inputRange (notes) {
    if (notes.length === 0)
        return { low: 48, high: 72 };

    const low = notes.reduce ((lowest, note) => Math.min (lowest, note[2]), Infinity);
    const high = notes.reduce ((highest, note) => Math.max (highest, note[2]), -Infinity);
    const widen = Math.max (0, Math.ceil ((12 - (high - low)) / 2));
    return { low: clamp (low - widen - 1, 0, 127), high: clamp (high + widen + 1, 0, 127) };
}

/** The pitches of the folded rows, highest first: what sounded during the last 32 steps up
    to the playhead, across the window's turn; stopped, the window's notes, or the previous
    window's when it has none. A row stays until its pitch has not sounded for a window. */
export function foldedPitches (notes, previous, playing) {
    let recent;

    if (playing >= 0) {
        const from = playing - liveSteps;
        recent = [...previous, ...notes].filter (([start, length]) => start + length > from && start <= playing);
    } else {
        recent = notes.length > 0 ? notes : previous;
    }

    return [...new Set (recent.map ((note) => note[2]))].sort ((a, b) => b - a);
}

/** "Bars N–M" for a window that has notes or a playhead, else the start text. */
export function barsLabel (view) {
    if (view === null || (view.output.length === 0 && view.input.length === 0 && view.playing < 0))
        return "Start the transport to play along";

    const first = Math.floor (view.windowStart / 16) + 1;
    return `Bars ${first}–${first + 1}`;
}

/** What a new payload changes on the rolls: "notes" when the window or any of its note lists
    differ (or nothing was held), "playhead" when only the playing step moved, else "none". */
export function liveChange (before, after) {
    if (before === null || before.windowStart !== after.windowStart
        || noteLists.some ((list) => ! sameNotes (before[list], after[list])))
        return "notes";

    return before.playing === after.playing ? "none" : "playhead";
}

const noteLists = ["output", "input", "previousOutput", "previousInput"];
const sameNotes = (a, b) => a.length === b.length && a.every ((note, i) => noteFields.every ((f) => note[f] === b[i][f]));

/** The spans of the canvas, in CSS pixels on whole device pixels, that hold the playhead of
    each of these steps with the edges of its line; none for a step outside the window. */
export function playheadSpans (steps, { column, ratio }) {
    const shown = [...new Set (steps)].filter ((step) => step >= 0 && step < liveSteps);
    return shown.map ((step) => ({
        left: Math.floor ((gutter + step * column - 1) * ratio) / ratio,
        right: Math.ceil ((gutter + (step + 1) * column + 1) * ratio) / ratio,
    }));
}

/** Rows a label of the rolls needs: names are written on every k-th row so that none overlap. */
const labelRoom = 11;
export const labelEvery = (row) => Math.max (1, Math.ceil (labelRoom / row));

// ---- Drawing ----

/** Holds a payload from the plug-in and draws what it changes at the next frame: the whole
    rolls for new notes, only the playhead's columns when the playing step moved alone. */
export function setLiveView (payload) {
    const view = readLiveView (payload);

    if (view === null)
        return;

    const change = liveChange (live.view, view);
    live.view = view;

    if (change === "notes")
        scheduleLiveRender ();
    else if (change === "playhead")
        schedule ("playhead");
}

/** At most one render per animation frame, however many triggers come: everything the rolls
    show is drawn again, in the colours and sizes of the moment. */
export function scheduleLiveRender () {
    schedule ("full");
}

// A whole render takes in a playhead's; a render already waiting runs once.
function schedule (kind) {
    if (live.canvases === null)
        return;

    const waiting = live.pendingRender;
    live.pendingRender = waiting === "full" ? "full" : kind;

    if (waiting !== null)
        return;

    requestAnimationFrame (() => {
        const pending = live.pendingRender;
        live.pendingRender = null;

        if (pending === "full" || ! renderPlayhead ())
            renderLiveView ();
    });
}

/** The two rolls as they are drawn from the payload held and the page's state now. */
function rollsNow () {
    const { view } = live;
    const model = live.currentModel ();
    const input = view?.input ?? [];
    const [end1, end2] = live.noteRange ();
    return [{
        canvas: live.canvases.input, voiceLabel: live.canvases.inputVoice, name: "In",
        notes: input, previous: view?.previousInput ?? [], voice: model?.input,
        range: inputRange (input), colour: "--muted", lanes: inputLanes,
    }, {
        canvas: live.canvases.output, voiceLabel: live.canvases.outputVoice, name: "Out",
        notes: view?.output ?? [], previous: view?.previousOutput ?? [], voice: model?.output,
        range: { low: Math.min (end1, end2), high: Math.max (end1, end2) }, colour: "--accent", lanes: outputLanes,
    }];
}

function paintNow () {
    const style = getComputedStyle (document.body);
    return {
        colour: (token) => style.getPropertyValue (token).trim () || "#888",
        border: style.getPropertyValue ("--note-border").trim (),
    };
}

/** Draws both rolls and the bars label from the payload held, in the theme's colours now. */
export function renderLiveView () {
    const paint = paintNow ();
    const playing = live.view?.playing ?? -1;

    for (const roll of rollsNow ()) {
        const { context, width, height, ratio } = prepareCanvas (roll.canvas);
        const layers = layersOf (roll.canvas);
        const under = { ...prepareLayer (layers.under, roll.canvas, ratio), paint, width, height };
        const over = { ...prepareLayer (layers.over, roll.canvas, ratio), paint, width, height };
        withNotesClip (geometry (under), () => drawBeats (geometry (under)));
        const folded = drawRows (geometry (over), playing, roll);
        Object.assign (layers, { playing, folded: folded.join (), ratio, width: roll.canvas.width, height: roll.canvas.height });
        compose (geometry ({ context, paint, width, height }), layers, [[0, roll.canvas.width]], playing);
        describeRoll (roll);
    }

    showBarsLabel ();
}

/**
 * Draws the playhead's move alone: on each roll, the columns of the step drawn last and of the
 * new one are composed again from the roll's layers, as a whole render composes all of it.
 * False when that cannot stand for a whole render: a roll's size changed, or its folded rows
 * would change.
 */
function renderPlayhead () {
    const playing = live.view?.playing ?? -1;
    const rolls = rollsNow ();
    const ratio = window.devicePixelRatio || 1;
    const folds = rolls.map ((roll) => foldedRows (roll, playing).join ());
    const unchanged = rolls.every ((roll, i) => {
        const drawn = live.layers.get (roll.canvas);
        const { width, height } = roll.canvas.getBoundingClientRect ();
        return drawn !== undefined && drawn.ratio === ratio && drawn.folded === folds[i]
               && drawn.width === Math.max (1, Math.round (width * ratio))
               && drawn.height === Math.max (1, Math.round (height * ratio));
    });

    if (! unchanged)
        return false;

    const paint = paintNow ();

    for (const roll of rolls) {
        const layers = live.layers.get (roll.canvas);
        const { context, width, height } = prepareCanvas (roll.canvas);
        const spans = playheadSpans ([layers.playing, playing], { column: (width - gutter) / liveSteps, ratio })
            .map (({ left, right }) => [Math.round (left * ratio), Math.round (right * ratio)]);
        layers.playing = playing;
        compose (geometry ({ context, paint, width, height }), layers, spans, playing);
    }

    showBarsLabel ();
    return true;
}

/** A roll's two layers, bitmaps of the canvas's size that no page shows: the beats and bar
    line under the playhead, and the names, rows and notes over it. */
function layersOf (canvas) {
    if (! live.layers.has (canvas))
        live.layers.set (canvas, { under: document.createElement ("canvas"), over: document.createElement ("canvas") });

    return live.layers.get (canvas);
}

function prepareLayer (layer, canvas, ratio) {
    if (layer.width !== canvas.width || layer.height !== canvas.height) {
        layer.width = canvas.width;
        layer.height = canvas.height;
    }

    const context = layer.getContext ("2d");
    clearDevicePixels (context, ratio, 0, layer.width, layer.height);
    return { context };
}

const geometry = (at) => {
    const column = (at.width - gutter) / liveSteps;
    return { ...at, column, x: (step) => gutter + step * column };
};

/**
 * Composes spans of the canvas, given in device pixels [from, to), from its layers with the
 * playhead between them. Whole device pixels copied one to one: a span composed again holds
 * the same pixels as the whole canvas composed at once.
 */
function compose (at, layers, spans, playing) {
    const { context } = at;
    const height = layers.height;
    const ratio = layers.ratio;
    context.setTransform (1, 0, 0, 1, 0, 0);
    for (const [from, to] of spans) {
        context.clearRect (from, 0, to - from, height);
        context.drawImage (layers.under, from, 0, to - from, height, from, 0, to - from, height);
    }
    context.setTransform (ratio, 0, 0, ratio, 0, 0);
    withNotesClip (at, () => drawPlayhead (at, playing));
    context.setTransform (1, 0, 0, 1, 0, 0);
    for (const [from, to] of spans)
        context.drawImage (layers.over, from, 0, to - from, height, from, 0, to - from, height);
    context.setTransform (ratio, 0, 0, ratio, 0, 0);
}

// Written only when it changes: a text written anew costs the page a layout.
function showBarsLabel () {
    const text = barsLabel (live.view);

    if (live.canvases.bars.textContent !== text)
        live.canvases.bars.textContent = text;
}

/** A roll's text alternative: which roll, the voice, and how many notes the window shows. */
export function rollDescription (name, voice, count) {
    const voiced = voice === "" ? name : `${name} · ${voice}`;
    return `${voiced}: ${count === 1 ? "1 note" : `${count} notes`}`;
}

// The voice as the roll's label shows it.
function describeRoll (roll) {
    const text = rollDescription (roll.name, roll.voiceLabel.textContent, roll.notes.length);

    if (roll.canvas.getAttribute ("aria-label") !== text)
        roll.canvas.setAttribute ("aria-label", text);
}

// Sizes the bitmap to the canvas's device pixels: clearing by the CSS size would leave a
// fraction of a pixel at ratios such as 1.75, and traces would build up, so the callers clear
// in device pixels.
function prepareCanvas (canvas) {
    const ratio = window.devicePixelRatio || 1;
    const { width, height } = canvas.getBoundingClientRect ();
    const deviceWidth = Math.max (1, Math.round (width * ratio));
    const deviceHeight = Math.max (1, Math.round (height * ratio));

    if (canvas.width !== deviceWidth || canvas.height !== deviceHeight) {
        canvas.width = deviceWidth;
        canvas.height = deviceHeight;
    }

    const context = canvas.getContext ("2d");
    context.setTransform (ratio, 0, 0, ratio, 0, 0);
    return { context, width, height, ratio };
}

function clearDevicePixels (context, ratio, x, width, height) {
    context.setTransform (1, 0, 0, 1, 0, 0);
    context.clearRect (x, 0, width, height);
    context.setTransform (ratio, 0, 0, ratio, 0, 0);
}

/** The folded rows' pitches a roll shows, none when it shows drum or pitch rows. */
function foldedRows (roll, playing) {
    return roll.voice !== "drums" && live.fold ? foldedPitches (roll.notes, roll.previous, playing) : [];
}

/** Draws a roll's names, rows and notes on its cleared layer; returns its folded rows' pitches. */
function drawRows (at, playing, roll) {
    if (roll.voice === "drums") {
        drawDrumRows (at, roll.notes, roll.lanes);
        return [];
    }

    const pitches = foldedRows (roll, playing);

    if (pitches.length > 0)
        drawFoldedRows (at, roll.notes, pitches, at.paint.colour (roll.colour));
    else
        drawPitchRows (at, roll.notes, roll.range, at.paint.colour (roll.colour));

    return pitches;
}

function withNotesClip ({ context, width, height }, draw) {
    context.save ();
    context.beginPath ();
    context.rect (gutter, 0, width - gutter, height);
    context.clip ();
    draw ();
    context.restore ();
}

function drawBeats ({ context, paint, height, column, x }) {
    context.fillStyle = paint.colour ("--line-soft");
    for (let beat = 1; beat < 8; beat += 2)
        context.fillRect (x (4 * beat), 0, 4 * column, height);

    context.fillStyle = paint.colour ("--line");
    context.fillRect (Math.round (x (16)) - 1, 0, 2, height);
}

function drawPlayhead ({ context, paint, height, column, x }, playing) {
    if (playing < 0 || playing >= liveSteps)
        return;

    context.fillStyle = paint.colour ("--line");
    context.fillRect (x (playing), 0, column, height);
    context.fillStyle = paint.colour ("--text");
    context.fillRect (x (playing), 0, 1.5, height);
}

// Louder notes are more opaque; a theme may frame them.
function drawNote ({ context, paint }, [x, y, w, h], colour, velocity) {
    context.globalAlpha = 0.45 + 0.55 * clamp (velocity / 127, 0, 1);
    context.fillStyle = colour;
    context.fillRect (x, y, Math.max (2, w), Math.max (2, h));
    context.globalAlpha = 1;

    if (paint.border !== "" && w > 3 && h > 3) {
        context.strokeStyle = paint.border;
        context.lineWidth = 1;
        context.strokeRect (x + 0.5, y + 0.5, w - 1, h - 1);
    }
}

function drawLabel ({ context, paint }, text, y, baseline) {
    context.font = "600 9px InterVariable, Inter, sans-serif";
    context.fillStyle = paint.colour ("--faint");
    context.textBaseline = baseline;
    context.fillText (text, 4, y);
}

function drawDrumRows (at, notes, lanes) {
    const row = at.height / lanes.length;
    const every = labelEvery (row);
    for (let index = 0; index < lanes.length; index += every)
        drawLabel (at, lanes[index].name, index * row + row / 2, "middle");

    withNotesClip (at, () => {
        for (const [start, length, , velocity, lane] of notes) {
            if (! Number.isInteger (lane) || lane < 0 || lane >= lanes.length)
                continue;

            // A hit as short as a thirty-second note still fills its column.
            const box = [at.x (start) + 1, lane * row + 1.5, Math.max (at.column - 2, length * at.column - 2), row - 3];
            drawNote (at, box, at.paint.colour (lanes[lane].token), velocity);
        }
    });
}

function drawPitchRows (at, notes, { low, high }, colour) {
    const row = at.height / Math.max (1, high - low + 1);
    drawLabel (at, midiNoteToName (high), 3, "top");
    drawLabel (at, midiNoteToName (low), at.height - 2, "bottom");

    // Notes outside the range lie on its edge rows.
    withNotesClip (at, () => {
        for (const [start, length, note, velocity] of notes) {
            const y = (high - clamp (note, low, high)) * row;
            drawNote (at, [at.x (start) + 1, y + 0.5, length * at.column - 2, Math.max (4, row - 1)], colour, velocity);
        }
    });
}

function drawFoldedRows (at, notes, pitches, colour) {
    const { context, paint, width, height } = at;
    const row = height / pitches.length;
    // A few pitches keep note-sized bars instead of bars as tall as the roll.
    const bar = Math.min (row - 1, 14);

    context.fillStyle = paint.colour ("--line-soft");
    for (let i = 1; i < pitches.length; ++i)
        context.fillRect (gutter, Math.round (i * row), width - gutter, 1);

    const every = labelEvery (row);
    for (let i = 0; i < pitches.length; i += every)
        drawLabel (at, midiNoteToName (pitches[i]), i * row + row / 2, "middle");

    // Only the window's notes: a row may stay empty when its pitch sounded only before.
    const rowOf = new Map (pitches.map ((pitch, index) => [pitch, index]));
    withNotesClip (at, () => {
        for (const [start, length, note, velocity] of notes) {
            if (! rowOf.has (note))
                continue;

            const y = rowOf.get (note) * row + (row - bar) / 2;
            drawNote (at, [at.x (start) + 1, y, length * at.column - 2, Math.max (3, bar)], colour, velocity);
        }
    });
}

// ---- Start-up ----

function setFold (on) {
    live.fold = on;
    document.getElementById ("liveFold").dataset.toggle = String (on);
    scheduleLiveRender ();
}

/**
 * Wires the live view: the payloads from the plug-in, the redraws on resizing and on the
 * system's colour scheme, and the Fold chip. `currentModel` gives the model entry in force
 * (or none), `noteRange` the two ends of the note range control in MIDI notes. Resolves once
 * the stored Fold mode has been read.
 */
export function startLiveView ({ currentModel, noteRange }) {
    const byId = (id) => document.getElementById (id);
    Object.assign (live, {
        canvases: { input: byId ("live-in"), output: byId ("live-out"), bars: byId ("live-bars"),
                    inputVoice: byId ("live-in-voice"), outputVoice: byId ("live-out-voice") },
        currentModel,
        noteRange,
    });

    window.__JUCE__.backend.addEventListener ("liveViewChanged", setLiveView);
    Juce.getNativeFunction ("getLiveView") ().then (setLiveView, (error) => console.error ("Error loading live view:", error));

    new ResizeObserver (scheduleLiveRender).observe (document.querySelector (".live-rolls"));
    window.matchMedia ("(prefers-color-scheme: dark)").addEventListener ("change", scheduleLiveRender);

    byId ("liveFold").addEventListener ("toggle", (event) => {
        const on = event.detail?.enabled === true;
        setFold (on);
        reportFailure (Juce.getNativeFunction ("saveSetting") ("liveFold", on), "Error saving fold setting:");
    });

    return Juce.getNativeFunction ("loadSetting") ("liveFold").then ((reply) => {
        if (reply?.success === true && (reply.value === true || reply.value === "true"))
            setFold (true);
    }, () => {});
}
