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
    renderPending: false,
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

// ---- Drawing ----

/** Holds a payload from the plug-in and draws it at the next frame. */
export function setLiveView (payload) {
    const view = readLiveView (payload);

    if (view === null)
        return;

    live.view = view;
    scheduleLiveRender ();
}

/** At most one render per animation frame, however many triggers come. */
export function scheduleLiveRender () {
    if (live.renderPending || live.canvases === null)
        return;

    live.renderPending = true;
    requestAnimationFrame (() => {
        live.renderPending = false;
        renderLiveView ();
    });
}

/** Draws both rolls and the bars label from the payload held, in the theme's colours now. */
export function renderLiveView () {
    const { view, canvases } = live;
    const model = live.currentModel ();
    const style = getComputedStyle (document.body);
    const paint = {
        colour: (token) => style.getPropertyValue (token).trim () || "#888",
        border: style.getPropertyValue ("--note-border").trim (),
    };
    const playing = view?.playing ?? -1;
    const input = view?.input ?? [];
    const [end1, end2] = live.noteRange ();

    drawRoll (canvases.input, paint, playing, {
        notes: input, previous: view?.previousInput ?? [], voice: model?.input,
        range: inputRange (input), colour: "--muted", lanes: inputLanes,
    });
    drawRoll (canvases.output, paint, playing, {
        notes: view?.output ?? [], previous: view?.previousOutput ?? [], voice: model?.output,
        range: { low: Math.min (end1, end2), high: Math.max (end1, end2) }, colour: "--accent", lanes: outputLanes,
    });
    canvases.bars.textContent = barsLabel (view);
}

// Sizes the bitmap to the canvas's device pixels and clears all of it: clearing by the CSS
// size would leave a fraction of a pixel at ratios such as 1.75, and traces would build up.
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
    context.setTransform (1, 0, 0, 1, 0, 0);
    context.clearRect (0, 0, deviceWidth, deviceHeight);
    context.setTransform (ratio, 0, 0, ratio, 0, 0);
    return { context, width, height };
}

function drawRoll (canvas, paint, playing, roll) {
    const { context, width, height } = prepareCanvas (canvas);
    const column = (width - gutter) / liveSteps;
    const at = { context, paint, width, height, column, x: (step) => gutter + step * column };

    withNotesClip (at, () => drawGrid (at, playing));

    if (roll.voice === "drums") {
        drawDrumRows (at, roll.notes, roll.lanes);
        return;
    }

    const pitches = live.fold ? foldedPitches (roll.notes, roll.previous, playing) : [];

    if (pitches.length > 0)
        drawFoldedRows (at, roll.notes, pitches, paint.colour (roll.colour));
    else
        drawPitchRows (at, roll.notes, roll.range, paint.colour (roll.colour));
}

function withNotesClip ({ context, width, height }, draw) {
    context.save ();
    context.beginPath ();
    context.rect (gutter, 0, width - gutter, height);
    context.clip ();
    draw ();
    context.restore ();
}

function drawGrid ({ context, paint, height, column, x }, playing) {
    context.fillStyle = paint.colour ("--line-soft");
    for (let beat = 1; beat < 8; beat += 2)
        context.fillRect (x (4 * beat), 0, 4 * column, height);

    context.fillStyle = paint.colour ("--line");
    context.fillRect (Math.round (x (16)) - 1, 0, 2, height);

    if (playing >= 0 && playing < liveSteps) {
        context.fillRect (x (playing), 0, column, height);
        context.fillStyle = paint.colour ("--text");
        context.fillRect (x (playing), 0, 1.5, height);
    }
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
    lanes.forEach ((lane, index) => drawLabel (at, lane.name, index * row + row / 2, "middle"));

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

    const every = Math.ceil (11 / row);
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
        canvases: { input: byId ("live-in"), output: byId ("live-out"), bars: byId ("live-bars") },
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
