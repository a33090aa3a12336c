// The control framework's values and small helpers: pure functions of numbers, text and
// attributes that the framework draws and steps its controls by, and the helpers the page's
// scripts share. pelk.js exports all of them again, so a script imports them from there.

export const doubleClickWait = 200;
export const dragThreshold = 3;
export const pageSteps = 10;
export const handleReach = 20;
export const menuMargin = 8;
export const menuGap = 5;
export const menuMinimum = 60;
export const noteDefault = 60;
export const octaveStep = 12;

/** The sharp names of the twelve pitch classes, C first. */
export const noteNames = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"];
const flatNames = ["C", "DB", "D", "EB", "E", "F", "GB", "G", "AB", "A", "BB", "B"];

// ---- Value functions: pure, exported for the tests ----

export const finiteOr = (value, fallback) => (Number.isFinite (value) ? value : fallback);

/** A decimal number from an attribute's text; missing, empty, non-numeric or infinite
    text gives the fallback, so "0" stays 0. */
export const parseNumber = (text, fallback) => finiteOr (Number.parseFloat (text), fallback);

/** A base-10 integer from an attribute's text, with the same fallback rules. */
export const parseInteger = (text, fallback) => finiteOr (Number.parseInt (text, 10), fallback);

/** The low bound wins when the bounds are crossed. */
export const clamp = (value, low, high) => Math.max (low, Math.min (high, value));

export const roundTo4 = (value) => Math.round (value * 1e4) / 1e4;

/** Decimals in a number's shortest text ("0.05" has 2, "1e-7" has 7). */
export function decimalsOf (number) {
    const text = String (number);
    const exponent = /e-(\d+)$/.exec (text);
    const point = text.indexOf (".");
    const fraction = point < 0 ? 0 : (exponent ? exponent.index : text.length) - point - 1;
    return Math.min (20, fraction + (exponent ? Number (exponent[1]) : 0));
}

/** v on the grid min + k x step (halves round up), inside [min, max]. The result is
    rounded to the grid's decimals so that 0.1-steps carry no binary noise into attributes
    and events. A step that is not positive leaves v unsnapped. */
export function snapToStep (v, min, max, step) {
    if (! Number.isFinite (v)) return min;
    if (! (step > 0)) return clamp (v, min, max);
    const snapped = Math.round ((v - min) / step) * step + min;
    return clamp (Number (snapped.toFixed (Math.max (decimalsOf (step), decimalsOf (min)))), min, max);
}

/** v with as many decimals as the step has. */
export const formatValue = (v, step) => Number (v).toFixed (decimalsOf (step));

const compiledTemplates = new Map ();

/** Evaluates a value-text template, a script template literal with the variables as
    named values; undefined when it fails. Templates are trusted markup, written in the
    page's own files: never put user text or anything received into a data-template. */
export function evaluateTemplate (template, variables) {
    const names = Object.keys (variables);
    const key = names.join (",") + "\n" + template;
    try {
        if (! compiledTemplates.has (key))
            compiledTemplates.set (key, new Function (...names, "return `" + template + "`;"));
        return String (compiledTemplates.get (key) (...names.map ((name) => variables[name])));
    } catch {
        return undefined;
    }
}

/** Sharp name and octave, C3 = 60: 0 is "C-2", 127 is "G8". */
export function midiNoteToName (n) {
    const note = Math.round (n);
    return noteNames[((note % 12) + 12) % 12] + (Math.floor (note / 12) - 2);
}

/** The note of a name such as "c#3", "Db3" or "C-2"; null for anything else, for names
    such as E#, B#, Cb or Fb, and outside 0..127. */
export function midiNameToNote (text) {
    const match = /^([A-G])(#|B)?(-?\d+)$/.exec (String (text).toUpperCase ());
    if (match === null) return null;
    const name = match[1] + (match[2] ?? "");
    const index = noteNames.includes (name) ? noteNames.indexOf (name) : flatNames.indexOf (name);
    const note = (Number (match[3]) + 2) * 12 + index;
    return index >= 0 && note >= 0 && note <= 127 ? note : null;
}

/** Where a value sits on its track, 0..1; 0 when the track has no length. */
export const sliderPosition = (value, min, max) => (max > min ? clamp ((value - min) / (max - min), 0, 1) : 0);

/** The one lit segment of a stepped slider, in percent: the track holds one segment per
    possible value. */
export function steppedSegment (value, min, max, step) {
    const size = step > 0 ? step : 1;
    const span = Math.max (0, max - min) + size;
    // The small bias keeps 0.3 / 0.1 = 2.9999... on segment 3.
    const k = Math.max (0, Math.floor ((value - min) / size + 1e-9));
    return { left: k * size / span * 100, width: size / span * 100 };
}

/** The range end that follows a pointer on the body: the nearer one; a tie goes to the
    high end, except below two equal ends. */
export function nearerEnd (value, low, high) {
    const toLow = Math.abs (value - low);
    const toHigh = Math.abs (value - high);
    if (toLow !== toHigh) return toLow < toHigh ? "min" : "max";
    return low === high && value < low ? "min" : "max";
}

/** The range end a wheel moves: a handle within reach that is nearer than the other,
    else the side of the centre the pointer is on. */
export function wheelEnd (x, centre, lowX, highX) {
    const toLow = Math.abs (x - lowX);
    const toHigh = Math.abs (x - highX);
    if (Math.min (toLow, toHigh) <= handleReach && toLow !== toHigh) return toLow < toHigh ? "min" : "max";
    return x < centre ? "min" : "max";
}

/** The low end at most a step under the high one, the high end at least a step over the
    low one; the range's bounds win when both cannot hold. */
export const limitLow = (value, high, { min, step }) => Math.max (min, Math.min (high - step, value));
export const limitHigh = (value, low, { max, step }) => Math.min (max, Math.max (low + step, value));

/** Both ends one step inwards, each kept a step from the other's previous value and never
    moving outwards: ends two steps apart meet. */
export function rangeInwards (low, high, { min, max, step }) {
    return [clamp (Math.max (low, Math.min (low + step, high - step)), min, max),
            clamp (Math.min (high, Math.max (high - step, low + step)), min, max)];
}

/** Whole steps of a shift by a pointer movement dx over a track width px wide, cut so
    that both ends stay inside [min, max]. */
export function shiftDelta (dx, width, { min, max, step }, low, high) {
    const steps = width > 0 ? Math.round (dx / width * (max - min) / step) : 0;
    return clamp (steps * step, min - low, max - high);
}

/** Whether x lies on the draggable middle between the ends' pixel positions. */
export function inRangeMiddle (x, left, right) {
    return Math.abs (x - (left + right) / 2) <= Math.max (8, (right - left) / 4) && x > left + 4 && x < right - 4;
}

/** Which way an open list's menu goes and how tall it may be, given the menu's wanted
    height and the list's top and bottom in a window windowHeight tall. */
export function placeMenu (wanted, top, bottom, windowHeight) {
    const below = windowHeight - bottom - menuGap - menuMargin;
    const above = top - menuGap - menuMargin;
    const up = wanted > below && above > below;
    return { up, maxHeight: Math.max (menuMinimum, Math.min (wanted, up ? above : below)) };
}

/** The text a slider or range end shows: its template's result, else the formatted value
    followed by the units the text already shows (its characters other than digits, "-"
    and "."), so that a value text written "%" shows "90%". */
export function valueText (template, value, { min, max, step }, shownText, other) {
    const formatted = formatValue (value, step);
    if (! template)
        return formatted + String (shownText ?? "").replace (/[\d.-]/g, "");
    const variables = { value: formatted, rawValue: value, min, max, step,
                        percentage: Math.round (sliderPosition (value, min, max) * 1000) / 10 };
    if (other !== undefined)
        Object.assign (variables, { otherValue: formatValue (other, step), otherRawValue: other });
    return evaluateTemplate (template, variables) ?? formatted;
}

// ---- Helpers shared by the page's scripts ----

/** Text as it came, anything else as empty text: replies from the native side are untrusted. */
export const textOf = (value) => (typeof value === "string" ? value : "");

/** Writes a failed native call to the console after the prefix: a rejected call, or a result
    object without success. Resolves with the reply, or with nothing when the call failed. */
export function reportFailure (call, prefix) {
    return call.then ((reply) => {
        if (reply?.success === false)
            console.error (prefix, textOf (reply.error));

        return reply;
    }, (error) => {
        console.error (prefix, error);
    });
}

/** An item of a list's menu, as the control framework reads it. */
export function makeMenuItem (text, index) {
    const item = document.createElement ("div");
    item.className = "dropdown-item";
    item.dataset.value = String (index);
    item.textContent = text;
    return item;
}
