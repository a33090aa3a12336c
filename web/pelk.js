// Pelk's control framework. The page declares its controls in markup, by class and data
// attributes; this module gives them their behaviour (pointer, touch, wheel, keyboard,
// double-click), draws their state from their data attributes and reports each change the
// user makes with a non-bubbling `change` or `toggle` CustomEvent on the control's element.
// Scripts set a control by writing its data attributes; the framework redraws it without
// reporting a change. Importing the module creates the one instance and wires the page.

export const doubleClickWait = 200;
export const dragThreshold = 3;
export const pageSteps = 10;
export const handleReach = 20;
export const menuMargin = 8;
export const menuGap = 5;
export const menuMinimum = 60;
export const noteDefault = 60;
export const octaveStep = 12;

const sharpNames = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"];
const flatNames = ["C", "DB", "D", "EB", "E", "F", "GB", "G", "AB", "A", "BB", "B"];

// ---- Value functions: pure, exported for the tests ----

/** A decimal number from an attribute's text; missing, empty, non-numeric or infinite
    text gives the fallback, so "0" stays 0. */
export function parseNumber (text, fallback) {
    const value = Number.parseFloat (text);
    return Number.isFinite (value) ? value : fallback;
}

/** A base-10 integer from an attribute's text, with the same fallback rules. */
export function parseInteger (text, fallback) {
    const value = Number.parseInt (text, 10);
    return Number.isFinite (value) ? value : fallback;
}

/** The low bound wins when the bounds are crossed. */
export function clamp (value, low, high) {
    return Math.max (low, Math.min (high, value));
}

/** Decimals in a number's shortest text ("0.05" has 2, "1e-7" has 7). */
export function decimalsOf (number) {
    const text = String (number);
    const exponent = /e-(\d+)$/.exec (text);
    const point = text.indexOf (".");
    const fraction = point < 0 ? 0 : (exponent ? exponent.index : text.length) - point - 1;
    return Math.min (20, fraction + (exponent ? Number (exponent[1]) : 0));
}

/** v on the grid min + k x step (halves round up), inside [min, max]. The result is
    rounded to the grid's decimals so that 0.1-steps do not carry binary noise into
    attributes and events. A step that is not positive leaves v unsnapped. */
export function snapToStep (v, min, max, step) {
    if (! Number.isFinite (v))
        return min;
    if (! (step > 0))
        return clamp (v, min, max);
    const snapped = Math.round ((v - min) / step) * step + min;
    return clamp (Number (snapped.toFixed (Math.max (decimalsOf (step), decimalsOf (min)))), min, max);
}

/** v with as many decimals as the step has. */
export function formatValue (v, step) {
    return Number (v).toFixed (decimalsOf (step));
}

const compiledTemplates = new Map ();

/** Evaluates a value-text template, a script template literal with the variables as
    named values; undefined when it fails. Templates are trusted markup, written in the
    page's own files; never put user text or anything received into a data-template. */
export function evaluateTemplate (template, variables) {
    const names = Object.keys (variables);
    const key = names.join (",") + "\n" + template;
    try {
        let compiled = compiledTemplates.get (key);
        if (compiled === undefined) {
            compiled = new Function (...names, "return `" + template + "`;");
            compiledTemplates.set (key, compiled);
        }
        return String (compiled (...names.map ((name) => variables[name])));
    } catch {
        return undefined;
    }
}

/** Sharp name and octave, C3 = 60: 0 is "C-2", 127 is "G8". */
export function midiNoteToName (n) {
    const note = Math.round (n);
    return sharpNames[((note % 12) + 12) % 12] + (Math.floor (note / 12) - 2);
}

/** The note of a name such as "c#3", "Db3" or "C-2"; null for anything else, for names
    such as E#, B#, Cb or Fb, and outside 0..127. */
export function midiNameToNote (text) {
    const match = /^([A-G])(#|B)?(-?\d+)$/.exec (String (text).toUpperCase ());
    if (match === null)
        return null;
    const name = match[1] + (match[2] ?? "");
    const index = sharpNames.includes (name) ? sharpNames.indexOf (name) : flatNames.indexOf (name);
    if (index < 0)
        return null;
    const note = (Number (match[3]) + 2) * 12 + index;
    return note >= 0 && note <= 127 ? note : null;
}

/** Where a value sits on its track, 0..1; 0 when the track has no length. */
export function sliderPosition (value, min, max) {
    return max > min ? clamp ((value - min) / (max - min), 0, 1) : 0;
}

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
    if (toLow !== toHigh)
        return toLow < toHigh ? "min" : "max";
    return low === high && value < low ? "min" : "max";
}

/** The range end a wheel moves: a handle within reach that is nearer than the other,
    else the side of the centre the pointer is on. */
export function wheelEnd (x, centre, lowX, highX) {
    const toLow = Math.abs (x - lowX);
    const toHigh = Math.abs (x - highX);
    if (Math.min (toLow, toHigh) <= handleReach && toLow !== toHigh)
        return toLow < toHigh ? "min" : "max";
    return x < centre ? "min" : "max";
}

/** The low end at most a step under the high end, the high end at least a step over the
    low one; the range's bounds win when both cannot hold. */
export function limitLow (value, high, { min, step }) {
    return Math.max (min, Math.min (high - step, value));
}

export function limitHigh (value, low, { max, step }) {
    return Math.min (max, Math.max (low + step, value));
}

/** Both ends one step inwards, each kept a step from the other's previous value, never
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

export function roundTo4 (value) {
    return Math.round (value * 1e4) / 1e4;
}

/** Whether x lies on the draggable middle between the ends' pixel positions. */
export function inRangeMiddle (x, left, right) {
    return Math.abs (x - (left + right) / 2) <= Math.max (8, (right - left) / 4)
           && x > left + 4 && x < right - 4;
}

/** Which way an open list's menu goes and how tall it may be, given the menu's wanted
    height and the list's top and bottom in a window windowHeight tall. */
export function placeMenu (wanted, top, bottom, windowHeight) {
    const below = windowHeight - bottom - menuGap - menuMargin;
    const above = top - menuGap - menuMargin;
    const up = wanted > below && above > below;
    return { up, maxHeight: Math.max (menuMinimum, Math.min (wanted, up ? above : below)) };
}

/** Characters of the shown value text other than digits, "-" and "." are its units. */
export function unitsOf (text) {
    return String (text ?? "").replace (/[\d.-]/g, "");
}

/** The text a slider or range end shows: its template's result, else the formatted
    value with the units already shown. */
export function valueText (template, value, { min, max, step }, shownText, other) {
    const formatted = formatValue (value, step);
    if (! template)
        return formatted + unitsOf (shownText);

    const variables = { value: formatted, rawValue: value, min, max, step,
                        percentage: Math.round (sliderPosition (value, min, max) * 1000) / 10 };
    if (other !== undefined)
        Object.assign (variables, { otherValue: formatValue (other, step), otherRawValue: other });
    return evaluateTemplate (template, variables) ?? formatted;
}

// ---- Reading controls ----

const elementOf = (target) => (target instanceof Element ? target : null);

function within (root, selector) {
    const found = [...root.querySelectorAll (selector)];
    return root.matches?.(selector) ? [root, ...found] : found;
}

/** Bounds and step; a step that is missing, zero or negative counts as 1, as the page
    controller reads it, and crossed bounds collapse onto min. */
function rangeOf (slider) {
    const min = parseNumber (slider.dataset.min, 0);
    const max = Math.max (min, parseNumber (slider.dataset.max, 100));
    const step = parseNumber (slider.dataset.step, 1);
    return { min, max, step: step > 0 ? step : 1 };
}

function sliderValue (slider) {
    const { min, max } = rangeOf (slider);
    return clamp (parseNumber (slider.dataset.value, 0), min, max);
}

function endsOf (range) {
    const bounds = rangeOf (range);
    return { ...bounds,
             low: clamp (parseNumber (range.dataset.valueMin, bounds.min), bounds.min, bounds.max),
             high: clamp (parseNumber (range.dataset.valueMax, bounds.max), bounds.min, bounds.max) };
}

const isRange = (slider) => slider.classList.contains ("range");
const itemsOf = (list) => [...list.querySelectorAll (".dropdown-menu .dropdown-item")];
const buttonsOf = (group) => [...group.querySelectorAll (".radio-btn")];
const itemText = (element) => element.textContent.trim ();

function noteBounds (input) {
    if (input.dataset.format !== "number")
        return { min: 0, max: 127, number: false };
    const min = parseInteger (input.dataset.min, 0);
    return { min, max: Math.max (min, parseInteger (input.dataset.max, 127)), number: true };
}

function noteValue (input) {
    const { min, max } = noteBounds (input);
    return clamp (parseInteger (input.dataset.value, noteDefault), min, max);
}

function formatNote (input, value) {
    return noteBounds (input).number ? String (value) : midiNoteToName (value);
}

/** The value of typed text, upper-cased; null when it is not valid for this input. */
function parseNoteText (input, text) {
    const { min, max, number } = noteBounds (input);
    if (! number)
        return midiNameToNote (text);
    const value = /^\d+$/.test (text) ? Number (text) : NaN;
    return value >= min && value <= max ? value : null;
}

const noteFieldOf = (input) => input.querySelector ("input");

function noteInputOfField (target) {
    const input = target?.closest (".midi-note-input");
    return input !== null && input !== undefined && noteFieldOf (input) === target ? input : null;
}

function emit (element, type, detail) {
    element.dispatchEvent (new CustomEvent (type, { detail, bubbles: false }));
}

const idleDrag = () => ({ dragging: false, element: null, kind: null, end: "none",
                          startX: 0, startLow: 0, startHigh: 0 });

const watchedAttributes = ["data-toggle", "data-value", "data-value-min", "data-value-max", "data-min", "data-max",
                           "data-step", "data-template", "data-template-min", "data-template-max"];

export class UIFramework {
    constructor (doc) {
        this.doc = doc;
        this.drag = idleDrag ();
        this.pendingJump = null;
        this.noteAtFocus = null;

        const on = (type, handler, options) => doc.addEventListener (type, handler.bind (this), options);
        on ("click", this.onClick);
        on ("dblclick", this.onDoubleClick);
        on ("mousedown", this.onMouseDown);
        on ("mousemove", this.onMouseMove);
        on ("mouseup", this.endDrag);
        on ("touchstart", this.onTouchStart, { passive: false });
        on ("touchmove", this.onTouchMove, { passive: false });
        on ("touchend", this.endDrag);
        on ("keydown", this.onKeyDown);
        on ("focusin", this.onFocusIn);
        on ("focusout", this.onFocusOut);
        on ("input", this.onInput);
        on ("wheel", this.onWheel, { passive: false });
        // A note field's own change event would reach listeners on its control, which
        // expect the framework's detail: it stops at the document.
        on ("change", this.stopNativeNoteChange, { capture: true });

        const body = doc.body;
        this.initializeDropdownExtras ();
        within (body, ".slider").forEach ((slider) => this.drawSlider (slider));
        within (body, ".midi-note-input").forEach ((input) => this.initializeMidiNoteInput (input));

        this.watcher = new MutationObserver ((records) => this.onMutations (records));
        this.watcher.observe (body, { subtree: true, childList: true, attributes: true,
                                      attributeFilter: watchedAttributes });

        this.initializeWithin (body);
    }

    // ---- Drawing ----

    initializeWithin (root) {
        this.assignTabIndexes (root);
        within (root, ".slider").forEach ((slider) => this.drawSlider (slider));
        within (root, ".dropdown[data-value]").forEach ((list) => this.drawList (list));
        within (root, ".radio-group").forEach ((group) => this.drawRadio (group));
        within (root, ".toggle-btn").forEach ((toggle) => this.drawToggle (toggle));
    }

    assignTabIndexes (root) {
        for (const element of within (root, ".slider, .dropdown-trigger, .btn, .toggle-btn, .radio-group"))
            if (! element.hasAttribute ("tabindex"))
                element.tabIndex = 0;
        for (const toggle of within (root, ".slider .toggle-btn"))
            toggle.tabIndex = -1;
    }

    drawSlider (slider) {
        if (isRange (slider))
            return this.drawRange (slider);

        const bounds = rangeOf (slider);
        const value = sliderValue (slider);
        const fill = slider.querySelector (".slider-fill");
        if (fill !== null) {
            const { left, width } = slider.classList.contains ("marquee")
                ? steppedSegment (value, bounds.min, bounds.max, bounds.step)
                : { left: 0, width: sliderPosition (value, bounds.min, bounds.max) * 100 };
            fill.style.left = left + "%";
            fill.style.width = width + "%";
        }
        const text = slider.querySelector (".slider-value");
        if (text !== null)
            text.textContent = valueText (slider.dataset.template, value, bounds, text.textContent);
    }

    drawRange (range) {
        const ends = endsOf (range);
        const low = sliderPosition (ends.low, ends.min, ends.max) * 100;
        const high = sliderPosition (ends.high, ends.min, ends.max) * 100;
        const part = (name) => range.querySelector ("." + name);
        const fill = part ("slider-fill");
        if (fill !== null) {
            fill.style.left = low + "%";
            fill.style.width = Math.max (0, high - low) + "%";
        }
        for (const [name, position] of [["min-handle", low], ["max-handle", high]])
            if (part (name) !== null)
                part (name).style.left = position + "%";

        const template = range.dataset.template;
        const endText = (name, own, value, other) => {
            const text = part (name);
            if (text !== null)
                text.textContent = valueText (own ?? template, value, ends, text.textContent, other);
        };
        endText ("slider-min-value", range.dataset.templateMin, ends.low, ends.high);
        endText ("slider-max-value", range.dataset.templateMax, ends.high, ends.low);
    }

    drawList (list) {
        const items = itemsOf (list);
        const index = parseInteger (list.dataset.value, -1);
        if (index < 0 || index >= items.length)
            return;
        items.forEach ((item, i) => item.classList.toggle ("selected", i === index));
        const selected = list.querySelector (".dropdown-selected");
        if (selected !== null)
            selected.textContent = itemText (items[index]);
    }

    drawRadio (group) {
        const value = group.dataset.value;
        for (const button of buttonsOf (group))
            button.classList.toggle ("selected", value !== undefined && button.dataset.value === value);
    }

    drawToggle (toggle) {
        const on = toggle.dataset.toggle === "true";
        toggle.classList.toggle ("enabled", on);
        toggle.classList.toggle ("disabled", ! on);
    }

    drawNoteInput (input) {
        const field = noteFieldOf (input);
        if (field === null)
            return;
        field.value = formatNote (input, noteValue (input));
        field.classList.remove ("invalid");
    }

    // ---- The data watcher: redraws after the script that wrote, never reports ----

    onMutations (records) {
        for (const record of records) {
            if (record.type === "attributes")
                this.redraw (record.target, record.attributeName);
            else
                for (const node of record.addedNodes)
                    if (node instanceof Element && node.isConnected)
                        this.initializeAdded (node);
        }
    }

    redraw (element, attribute) {
        if (attribute === "data-toggle") {
            if (element.matches (".toggle-btn"))
                this.drawToggle (element);
        } else if (element.matches (".slider")) {
            this.drawSlider (element);
        } else if (attribute === "data-value") {
            if (element.matches (".dropdown"))
                this.drawList (element);
            else if (element.matches (".radio-group"))
                this.drawRadio (element);
            else if (element.matches (".midi-note-input"))
                this.drawNoteInput (element);
        }
    }

    /** Also a control the page moved, which the observer sees as added. Items added to a
        list's menu make the list show its chosen one. */
    initializeAdded (element) {
        within (element, ".midi-note-input").forEach ((input) => this.initializeMidiNoteInput (input));
        this.initializeWithin (element);
        const list = element.matches (".dropdown-item") ? element.closest (".dropdown") : null;
        if (list !== null)
            this.drawList (list);
    }

    // ---- Changes made by the user: write, draw and report ----

    setSlider (slider, value, extra = {}) {
        slider.dataset.value = String (value);
        this.drawSlider (slider);
        emit (slider, "change", { value, ...rangeOf (slider), ...extra });
    }

    setRange (range, low, high, extra = {}) {
        range.dataset.valueMin = String (low);
        range.dataset.valueMax = String (high);
        this.drawRange (range);
        emit (range, "change", { valueMin: low, valueMax: high, ...rangeOf (range), ...extra });
    }

    setRangeEnd (range, end, value) {
        const ends = endsOf (range);
        if (end === "min")
            this.setRange (range, limitLow (value, ends.high, ends), ends.high);
        else
            this.setRange (range, ends.low, limitHigh (value, ends.low, ends));
    }

    flipToggle (toggle) {
        const enabled = toggle.dataset.toggle !== "true";
        toggle.dataset.toggle = String (enabled);
        this.drawToggle (toggle);
        emit (toggle, "toggle", { enabled });
    }

    selectRadio (group, button, extra = {}) {
        const buttons = buttonsOf (group);
        group.dataset.value = button.dataset.value ?? "";
        this.drawRadio (group);
        emit (group, "change", { value: button.dataset.value, index: buttons.indexOf (button),
                                 text: itemText (button), ...extra });
    }

    selectItem (list, index, extra = {}) {
        const item = itemsOf (list)[index];
        list.dataset.value = String (index);
        this.drawList (list);
        this.highlight (list, index);
        emit (list, "change", { value: index, itemValue: item.dataset.value, text: itemText (item), ...extra });
    }

    setNote (input, value, extra = {}) {
        input.dataset.value = String (value);
        this.drawNoteInput (input);
        emit (input, "change", { value, noteName: formatNote (input, value), ...extra });
    }

    // ---- Pointer and touch on sliders ----

    sliderUnder (target) {
        const slider = target?.closest (".slider");
        if (! slider || target.closest (".range-shift") || slider.contains (target.closest (".toggle-btn")))
            return null;
        return slider;
    }

    onMouseDown (event) {
        const target = elementOf (event.target);
        // Keeps the focus where it is: on a list's trigger, so that choosing an item does not
        // first close the list by focus out, and off the shift buttons, which take no focus.
        if (target?.closest (".dropdown-menu, .range-shift"))
            event.preventDefault ();
        const slider = event.button === 0 ? this.sliderUnder (target) : null;
        if (slider !== null)
            this.startDrag (slider, target, event.clientX, true);
    }

    onTouchStart (event) {
        const slider = this.sliderUnder (elementOf (event.target));
        if (slider === null || event.touches.length === 0)
            return;
        event.preventDefault ();
        this.startDrag (slider, event.target, event.touches[0].clientX, false);
    }

    startDrag (slider, target, x, deferJump) {
        let end = "none";
        if (isRange (slider)) {
            if (target.closest (".min-handle"))
                end = "min";
            else if (target.closest (".max-handle"))
                end = "max";
            else if (this.isInRangeMiddle (slider, x))
                end = "shift";
        }
        const { low, high } = isRange (slider) ? endsOf (slider) : { low: 0, high: 0 };
        this.drag = { dragging: true, element: slider, kind: isRange (slider) ? "range" : "slider", end,
                      startX: x, startLow: low, startHigh: high };

        if (end === "min" || end === "max" || (end === "none" && ! deferJump))
            this.moveTo (slider, x, end);
        else if (end === "none")
            this.deferJump (slider, x, end);
    }

    /** A click on the body jumps only after the wait, so that a double-click can reset
        the slider without jumping first. */
    deferJump (slider, x, end) {
        this.cancelPendingJump ();
        const timer = setTimeout (() => {
            this.pendingJump = null;
            if (slider.isConnected)
                this.moveTo (slider, x, end);
        }, doubleClickWait);
        this.pendingJump = { slider, x, timer };
    }

    cancelPendingJump () {
        if (this.pendingJump !== null)
            clearTimeout (this.pendingJump.timer);
        this.pendingJump = null;
    }

    onMouseMove (event) {
        if (this.drag.dragging)
            this.dragTo (event.clientX);
        else
            this.updateGrab (elementOf (event.target), event.clientX);
    }

    onTouchMove (event) {
        if (! this.drag.dragging || event.touches.length === 0)
            return;
        event.preventDefault ();
        this.dragTo (event.touches[0].clientX);
    }

    dragTo (x) {
        const jump = this.pendingJump;
        if (jump !== null && jump.slider === this.drag.element) {
            if (Math.abs (x - jump.x) <= dragThreshold)
                return;
            this.cancelPendingJump ();
        }
        if (this.drag.end === "shift")
            this.shiftTo (x);
        else
            this.moveTo (this.drag.element, x, this.drag.end);
    }

    /** Ends a drag; a waiting jump still happens, so a single click jumps. */
    endDrag () {
        this.drag = idleDrag ();
    }

    moveTo (slider, x, end) {
        const rect = slider.getBoundingClientRect ();
        const { min, max, step } = rangeOf (slider);
        const position = rect.width > 0 ? clamp ((x - rect.left) / rect.width, 0, 1) : 0;
        const value = snapToStep (min + (max - min) * position, min, max, step);
        if (! isRange (slider))
            return this.setSlider (slider, value);
        const { low, high } = endsOf (slider);
        this.setRangeEnd (slider, end === "none" ? nearerEnd (value, low, high) : end, value);
    }

    shiftTo (x) {
        const { element: range, startX, startLow, startHigh } = this.drag;
        const delta = shiftDelta (x - startX, range.getBoundingClientRect ().width, rangeOf (range), startLow, startHigh);
        this.setRange (range, roundTo4 (startLow + delta), roundTo4 (startHigh + delta));
    }

    isInRangeMiddle (range, x) {
        if (! range.hasAttribute ("data-shiftable"))
            return false;
        const rect = range.getBoundingClientRect ();
        const { min, max, low, high } = endsOf (range);
        return inRangeMiddle (x, rect.left + sliderPosition (low, min, max) * rect.width,
                              rect.left + sliderPosition (high, min, max) * rect.width);
    }

    updateGrab (target, x) {
        const range = target?.closest (".slider.range[data-shiftable]") ?? null;
        for (const other of this.doc.querySelectorAll (".slider.range[data-shiftable].grab"))
            if (other !== range)
                other.classList.remove ("grab");
        if (range !== null)
            range.classList.toggle ("grab", ! target.closest (".range-shift") && this.isInRangeMiddle (range, x));
    }

    // ---- Clicks ----

    onClick (event) {
        const target = elementOf (event.target);
        if (target === null)
            return;

        const shiftButton = target.closest (".range-shift");
        if (shiftButton !== null)
            return this.shiftRangeBy (shiftButton, event.shiftKey);

        const close = target.closest (".modal-close");
        if (close !== null)
            close.closest (".modal-overlay")?.classList.remove ("active");

        const toggle = target.closest (".toggle-btn");
        const radio = target.closest (".radio-group .radio-btn");
        const item = target.closest (".dropdown-item");
        const trigger = target.closest (".dropdown-trigger");
        if (toggle !== null)
            this.flipToggle (toggle);
        else if (radio !== null)
            this.selectRadio (radio.closest (".radio-group"), radio);
        else if (item !== null && item.closest (".dropdown") !== null)
            this.chooseItem (item);
        else if (trigger !== null && trigger.closest (".dropdown") !== null)
            this.toggleList (trigger.closest (".dropdown"));

        if ((toggle || radio || target.closest (".slider")) && ! target.closest (".dropdown"))
            this.closeLists ();
    }

    /** One step, or data-shift-large steps with Shift, cut at the bounds; nothing is
        reported when the range cannot move. */
    shiftRangeBy (button, large) {
        const range = button.closest (".slider.range");
        if (range === null)
            return;
        const ends = endsOf (range);
        const steps = large ? Math.max (1, parseInteger (range.dataset.shiftLarge, 1)) : 1;
        const direction = parseNumber (button.dataset.dir, 1) < 0 ? -1 : 1;
        const delta = clamp (direction * steps * ends.step, ends.min - ends.low, ends.max - ends.high);
        if (delta !== 0)
            this.setRange (range, roundTo4 (ends.low + delta), roundTo4 (ends.high + delta));
    }

    chooseItem (item) {
        const list = item.closest (".dropdown");
        this.closeList (list);
        this.selectItem (list, itemsOf (list).indexOf (item));
    }

    toggleList (list) {
        if (list.classList.contains ("open"))
            return this.closeList (list);
        this.closeLists (list);
        list.classList.add ("open");
        this.fitDropdownMenu (list);
        this.highlight (list, parseInteger (list.dataset.value, -1));
    }

    closeList (list) {
        list.classList.remove ("open");
    }

    closeLists (except = null) {
        for (const list of this.doc.querySelectorAll (".dropdown.open"))
            if (list !== except)
                this.closeList (list);
    }

    highlight (list, index) {
        const items = itemsOf (list);
        items.forEach ((item, i) => item.classList.toggle ("highlighted", i === index));
        const menu = list.querySelector (".dropdown-menu");
        if (menu !== null && items[index] !== undefined && list.classList.contains ("open"))
            revealInMenu (menu, items[index]);
    }

    /** Opens upwards when the menu does not fit below and there is more room above, and
        caps its height by the room on that side. */
    fitDropdownMenu (list) {
        const menu = list.querySelector (".dropdown-menu");
        if (menu === null)
            return;
        list.classList.remove ("drop-up");
        menu.style.maxHeight = "";
        const styled = Number.parseFloat (getComputedStyle (menu).maxHeight);
        const wanted = Math.min (menu.scrollHeight + 2, Number.isFinite (styled) ? styled : Infinity);
        const rect = list.getBoundingClientRect ();
        const { up, maxHeight } = placeMenu (wanted, rect.top, rect.bottom, window.innerHeight);
        list.classList.toggle ("drop-up", up);
        menu.style.maxHeight = maxHeight + "px";
    }

    /** Keeps each trigger's text clear of its extras, whose width changes when a chip in
        them is shown or hidden. */
    initializeDropdownExtras () {
        const observer = new ResizeObserver ((entries) => {
            for (const { target } of entries) {
                const trigger = target.closest (".dropdown-trigger");
                if (trigger !== null)
                    trigger.style.setProperty ("--extras-width", Math.ceil (target.getBoundingClientRect ().width) + "px");
            }
        });
        for (const extras of this.doc.querySelectorAll (".dropdown-extras"))
            observer.observe (extras);
    }

    // ---- Double-click: back to the default ----

    onDoubleClick (event) {
        this.cancelPendingJump ();
        const target = elementOf (event.target);
        if (target === null || target.closest (".range-shift, .dropdown-extras"))
            return;
        this.resetToDefault (target.closest (".slider, .dropdown, .radio-group, .midi-note-input") ?? target);
    }

    resetToDefault (control) {
        const reset = { isDefault: true };
        if (control.matches (".slider.range")) {
            const { min, max, step } = rangeOf (control);
            const end = (text, fallback) => snapToStep (parseNumber (text, fallback), min, max, step);
            return this.setRange (control, end (control.dataset.defaultMin, min), end (control.dataset.defaultMax, max), reset);
        }

        const text = control.dataset?.default;
        if (text === undefined)
            return;
        if (control.matches (".slider")) {
            const { min, max, step } = rangeOf (control);
            const value = parseNumber (text, NaN);
            if (Number.isFinite (value))
                this.setSlider (control, snapToStep (value, min, max, step), reset);
        } else if (control.matches (".dropdown")) {
            const index = parseInteger (text, -1);
            if (index >= 0 && index < itemsOf (control).length)
                this.selectItem (control, index, reset);
        } else if (control.matches (".radio-group")) {
            const button = buttonsOf (control).find ((b) => b.dataset.value === text);
            if (button !== undefined)
                this.selectRadio (control, button, reset);
        } else if (control.matches (".midi-note-input")) {
            const { min, max } = noteBounds (control);
            const value = parseInteger (text, NaN);
            if (Number.isFinite (value))
                this.setNote (control, clamp (value, min, max), reset);
        } else if (control.matches ("input, textarea, select")) {
            control.value = text;
            control.dispatchEvent (new Event ("input", { bubbles: true }));
            control.dispatchEvent (new Event ("change", { bubbles: true }));
            emit (control, "defaultReset", { value: text, isDefault: true });
        }
    }

    // ---- Wheel ----

    onWheel (event) {
        const target = elementOf (event.target);
        const controls = ".slider, .radio-group, .midi-note-input";
        const control = target?.closest (controls) ?? elementOf (this.doc.activeElement)?.closest (controls);
        if (! control)
            return;
        event.preventDefault ();

        // Wheeling down lowers; no vertical movement counts as up.
        const up = ! (event.deltaY > 0);
        if (control.matches (".midi-note-input"))
            this.stepNote (control, up ? 1 : -1, event.shiftKey);
        else if (control.matches (".radio-group"))
            this.moveRadio (control, up ? -1 : 1);
        else if (isRange (control))
            this.wheelRange (control, event.clientX, up);
        else {
            const { min, max, step } = rangeOf (control);
            this.setSlider (control, snapToStep (sliderValue (control) + (up ? step : -step), min, max, step));
        }
    }

    wheelRange (range, x, up) {
        const rect = range.getBoundingClientRect ();
        const ends = endsOf (range);
        const at = (value) => rect.left + sliderPosition (value, ends.min, ends.max) * rect.width;
        const end = wheelEnd (x, rect.left + rect.width / 2, at (ends.low), at (ends.high));
        const value = snapToStep ((end === "min" ? ends.low : ends.high) + (up ? ends.step : -ends.step),
                                  ends.min, ends.max, ends.step);
        this.setRangeEnd (range, end, value);
    }

    /** The next (1) or previous (-1) button, wrapping; counts from the first button when
        none is selected. Always reports. */
    moveRadio (group, direction) {
        const buttons = buttonsOf (group);
        if (buttons.length === 0)
            return;
        const current = Math.max (0, buttons.findIndex ((b) => b.dataset.value === group.dataset.value));
        this.selectRadio (group, buttons[(current + direction + buttons.length) % buttons.length]);
    }

    // ---- Keyboard ----

    onKeyDown (event) {
        const target = elementOf (event.target);
        if (target === null || event.ctrlKey || event.metaKey || event.altKey)
            return;
        if (this.handleKey (target, event.key, event.shiftKey))
            event.preventDefault ();
    }

    /** True when the key was the focused control's. */
    handleKey (target, key, shift) {
        const noteInput = noteInputOfField (target);
        if (noteInput !== null)
            return this.noteKey (noteInput, target, key, shift);

        const group = target.closest (".radio-group");
        if (group !== null)
            return this.radioKey (group, key);

        if (target.matches (".btn, .toggle-btn") && ! target.matches (".dropdown-trigger")) {
            if (key !== "Enter")
                return false;
            target.click ();
            return true;
        }

        const slider = target.closest (".slider");
        if (slider !== null) {
            if (key === "Enter") {
                const toggle = slider.querySelector (".toggle-btn");
                if (toggle !== null)
                    this.flipToggle (toggle);
                return toggle !== null;
            }
            return isRange (slider) ? this.rangeKey (slider, key) : this.sliderKey (slider, key);
        }

        const list = target.closest (".dropdown");
        return list !== null && this.listKey (list, key);
    }

    sliderKey (slider, key) {
        const { min, max, step } = rangeOf (slider);
        const value = sliderValue (slider);
        const targets = { ArrowLeft: value - step, ArrowDown: value - step, ArrowRight: value + step, ArrowUp: value + step,
                          Home: min, End: max, PageUp: value + pageSteps * step, PageDown: value - pageSteps * step };
        if (! (key in targets))
            return false;
        this.setSlider (slider, snapToStep (targets[key], min, max, step));
        return true;
    }

    rangeKey (range, key) {
        const ends = endsOf (range);
        const { min, max, step, low, high } = ends;
        const snap = (value) => snapToStep (value, min, max, step);
        const moves = {
            ArrowLeft: () => [limitLow (snap (low - step), high, ends), high],
            ArrowRight: () => [limitLow (snap (low + step), high, ends), high],
            ArrowUp: () => [low, limitHigh (snap (high + step), low, ends)],
            ArrowDown: () => [low, limitHigh (snap (high - step), low, ends)],
            Home: () => [min, max],
            End: () => [min, min],
            PageUp: () => [snap (low - step), snap (high + step)],
            PageDown: () => rangeInwards (low, high, ends).map (snap),
        };
        if (! (key in moves))
            return false;
        this.setRange (range, ...moves[key] ());
        return true;
    }

    /** Reports only when the selection moves, and on Enter. */
    radioKey (group, key) {
        const buttons = buttonsOf (group);
        const selected = buttons.find ((b) => b.dataset.value === group.dataset.value);
        const current = selected === undefined ? 0 : buttons.indexOf (selected);
        const last = buttons.length - 1;
        const next = { ArrowLeft: current - 1, ArrowUp: current - 1, ArrowRight: current + 1, ArrowDown: current + 1,
                       Home: 0, End: last, Enter: current }[key];
        if (next === undefined || buttons.length === 0)
            return false;
        const button = buttons[(next + buttons.length) % buttons.length];
        if (key === "Enter" || button !== selected)
            this.selectRadio (group, button);
        return true;
    }

    listKey (list, key) {
        const items = itemsOf (list);
        const count = items.length;
        const chosen = parseInteger (list.dataset.value, -1);
        const wrap = (index) => (index + count) % count;

        if (! list.classList.contains ("open")) {
            if (key === "Enter") {
                this.toggleList (list);
                return true;
            }
            const current = chosen >= 0 && chosen < count ? chosen : -1;
            const next = { ArrowUp: current <= 0 ? count - 1 : current - 1, ArrowDown: wrap (current + 1),
                           Home: 0, End: count - 1 }[key];
            if (next === undefined || count === 0)
                return false;
            this.selectItem (list, next);
            return true;
        }

        const lit = items.findIndex ((item) => item.classList.contains ("highlighted"));
        switch (key) {
            case "ArrowUp": this.highlight (list, lit <= 0 ? count - 1 : lit - 1); return true;
            case "ArrowDown": this.highlight (list, wrap (lit + 1)); return true;
            case "Home": this.highlight (list, 0); return true;
            case "End": this.highlight (list, count - 1); return true;
            case "Escape":
                this.closeList (list);
                this.highlight (list, chosen);
                return true;
            case "Enter": {
                const index = lit >= 0 ? lit : chosen;
                this.closeList (list);
                if (index >= 0 && index < count)
                    this.selectItem (list, index);
                return true;
            }
            default: return false;
        }
    }

    // ---- Note inputs ----

    /** Value from data-value, else from the field's text, else the note default, inside
        the input's bounds. */
    initializeMidiNoteInput (input) {
        const field = noteFieldOf (input);
        if (field === null)
            return;
        const { min, max } = noteBounds (input);
        const typed = parseNoteText (input, field.value.trim ().toUpperCase ());
        const value = clamp (parseInteger (input.dataset.value, typed ?? noteDefault), min, max);
        input.dataset.value = String (value);
        this.drawNoteInput (input);
    }

    /** Valid text is taken at once, without a report; the watcher then shows it
        formatted, so a flat name turns into its sharp name while typing. */
    onInput (event) {
        const field = elementOf (event.target);
        const input = noteInputOfField (field);
        if (input === null)
            return;
        const text = field.value.trim ().toUpperCase ();
        const value = parseNoteText (input, text);
        if (value !== null) {
            input.dataset.value = String (value);
            field.classList.remove ("invalid");
        } else {
            field.classList.toggle ("invalid", text !== "");
        }
    }

    onFocusIn (event) {
        const input = noteInputOfField (elementOf (event.target));
        if (input !== null)
            this.noteAtFocus = { input, value: noteValue (input) };
    }

    onFocusOut (event) {
        const target = elementOf (event.target);
        const list = target?.closest (".dropdown");
        if (list && ! list.contains (event.relatedTarget))
            this.closeList (list);
        const input = noteInputOfField (target);
        if (input !== null)
            this.commitNote (input);
    }

    /** Leaving the field: valid text is reported even when unchanged. Invalid text falls
        back to the last valid value, which typing may already have stored; that is
        reported when it is not the value the field had on focus, so the control never
        shows a value its listeners did not get. */
    commitNote (input) {
        const field = noteFieldOf (input);
        const typed = parseNoteText (input, field.value.trim ().toUpperCase ());
        const atFocus = this.noteAtFocus?.input === input ? this.noteAtFocus.value : undefined;
        this.noteAtFocus = null;
        const value = typed ?? noteValue (input);
        if (typed !== null || value !== atFocus)
            this.setNote (input, value);
        else
            this.drawNoteInput (input);
    }

    noteKey (input, field, key, shift) {
        if (key === "Enter") {
            field.blur ();
            return true;
        }
        if (key !== "ArrowUp" && key !== "ArrowDown")
            return false;
        this.stepNote (input, key === "ArrowUp" ? 1 : -1, shift);
        return true;
    }

    stepNote (input, direction, large) {
        const { min, max, number } = noteBounds (input);
        const size = ! large ? 1 : number ? Math.max (1, parseInteger (input.dataset.stepLarge, 1)) : octaveStep;
        this.setNote (input, clamp (noteValue (input) + direction * size, min, max));
    }

    stopNativeNoteChange (event) {
        if (! (event instanceof CustomEvent) && noteInputOfField (elementOf (event.target)) !== null)
            event.stopPropagation ();
    }
}

/** Scrolls the menu, and only the menu, so that the item shows. */
function revealInMenu (menu, item) {
    const menuRect = menu.getBoundingClientRect ();
    const itemRect = item.getBoundingClientRect ();
    if (itemRect.top < menuRect.top)
        menu.scrollTop -= menuRect.top - itemRect.top;
    else if (itemRect.bottom > menuRect.bottom)
        menu.scrollTop += itemRect.bottom - menuRect.bottom;
}

// Node's test runner imports this module for its value functions; only a page has a document.
const UI = typeof document === "undefined" ? null : new UIFramework (document);
export default UI;
