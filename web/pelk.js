// Pelk's control framework. The page declares its controls in markup, by class and data
// attributes; this module gives them their behaviour (pointer, touch, wheel, keyboard,
// double-click), draws their state from their data attributes and reports each change the
// user makes with a non-bubbling `change` or `toggle` CustomEvent on the control's element.
// Scripts set a control by writing its data attributes; the framework redraws it without
// reporting a change. Importing the module creates the one instance and wires the page.

import {
    doubleClickWait, dragThreshold, pageSteps, noteDefault, octaveStep, finiteOr, parseNumber,
    parseInteger, clamp, roundTo4, snapToStep, formatValue, midiNoteToName, midiNameToNote,
    sliderPosition, steppedSegment, nearerEnd, wheelEnd, limitLow, limitHigh, rangeInwards,
    shiftDelta, inRangeMiddle, placeMenu, valueText
} from "./controlvalues.js";

export * from "./controlvalues.js";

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
    const step = parseNumber (slider.dataset.step, 1);
    return { min, max: Math.max (min, parseNumber (slider.dataset.max, 100)), step: step > 0 ? step : 1 };
}

function sliderValue (slider) {
    const { min, max } = rangeOf (slider);
    return clamp (parseNumber (slider.dataset.value, 0), min, max);
}

function endsOf (range) {
    const { min, max, step } = rangeOf (range);
    return { min, max, step, low: clamp (parseNumber (range.dataset.valueMin, min), min, max),
             high: clamp (parseNumber (range.dataset.valueMax, max), min, max) };
}

const isRange = (slider) => slider.classList.contains ("range");
const itemsOf = (list) => [...list.querySelectorAll (".dropdown-menu .dropdown-item")];
const buttonsOf = (group) => [...group.querySelectorAll (".radio-btn")];
const itemText = (element) => element.textContent.trim ();

function noteBounds (input) {
    if (input.dataset.format !== "number") return { min: 0, max: 127, number: false };
    const min = parseInteger (input.dataset.min, 0);
    return { min, max: Math.max (min, parseInteger (input.dataset.max, 127)), number: true };
}

function noteValue (input) {
    const { min, max } = noteBounds (input);
    return clamp (parseInteger (input.dataset.value, noteDefault), min, max);
}

const formatNote = (input, value) => (noteBounds (input).number ? String (value) : midiNoteToName (value));

/** The value of typed, upper-cased text; null when it is not valid for this input. */
function parseNoteText (input, text) {
    const { min, max, number } = noteBounds (input);
    if (! number) return midiNameToNote (text);
    const value = /^\d+$/.test (text) ? Number (text) : NaN;
    return value >= min && value <= max ? value : null;
}

const noteFieldOf = (input) => input.querySelector ("input");

function noteInputOfField (target) {
    const input = target?.closest (".midi-note-input") ?? null;
    return input !== null && noteFieldOf (input) === target ? input : null;
}

const typedNote = (input) => parseNoteText (input, noteFieldOf (input).value.trim ().toUpperCase ());

const emit = (element, type, detail) => element.dispatchEvent (new CustomEvent (type, { detail, bubbles: false }));

const idleDrag = () => ({ dragging: false, element: null, end: "none", startX: 0, startLow: 0, startHigh: 0 });

// ---- What assistive technology is told: roles and names once, values as they are drawn ----

const labelOf = (control, selector) => control.querySelector (selector)?.textContent.trim () ?? "";

function nameControl (element, role, label) {
    element.setAttribute ("role", role);
    if (label !== "" && ! element.hasAttribute ("aria-label"))
        element.setAttribute ("aria-label", label);
}

const nameSlider = (slider) => nameControl (slider, "slider", labelOf (slider, ".slider-label"));

/** The trigger is a combo box that opens the menu, a list box of options. */
function nameList (list) {
    const trigger = list.querySelector (".dropdown-trigger");
    const menu = list.querySelector (".dropdown-menu");
    if (trigger === null) return;
    // The label names the combo box; its value is then the chosen text alone.
    nameControl (trigger, "combobox", labelOf (list, ".dropdown-label"));
    list.querySelector (".dropdown-label")?.setAttribute ("aria-hidden", "true");
    trigger.setAttribute ("aria-haspopup", "listbox");
    trigger.setAttribute ("aria-expanded", String (list.classList.contains ("open")));
    if (menu === null) return;
    menu.setAttribute ("role", "listbox");
    if (menu.id !== "") trigger.setAttribute ("aria-controls", menu.id);
    itemsOf (list).forEach ((item) => {
        item.setAttribute ("role", "option");
        if (! item.hasAttribute ("aria-selected")) item.setAttribute ("aria-selected", "false");
    });
}

function nameRadioGroup (group) {
    group.setAttribute ("role", "radiogroup");
    buttonsOf (group).forEach ((button) => button.setAttribute ("role", "radio"));
}

function showValue (slider, { min, max }, now, text) {
    slider.setAttribute ("aria-valuemin", String (min));
    slider.setAttribute ("aria-valuemax", String (max));
    slider.setAttribute ("aria-valuenow", String (now));
    slider.setAttribute ("aria-valuetext", text);
}

/** Marks a list's item as the chosen one, or not, for the theme and for assistive technology. */
export function markChosen (item, chosen) {
    item.classList.toggle ("selected", chosen);
    item.setAttribute ("aria-selected", String (chosen));
}

/** Shows a list's chosen text on its trigger; a text cut by the trigger's width can be read
    whole in its title, and the trigger's combo box tells it as its value. */
export function showChosen (list, text) {
    const selected = list.querySelector (".dropdown-selected");
    if (selected === null) return;
    selected.textContent = text;
    selected.title = text;
}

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
        this.watcher.observe (body, { subtree: true, childList: true, attributes: true, attributeFilter: watchedAttributes });
        this.initializeWithin (body);
    }

    // ---- Drawing ----

    initializeWithin (root) {
        for (const element of within (root, ".slider, .dropdown-trigger, .btn, .toggle-btn, .radio-group"))
            if (! element.hasAttribute ("tabindex"))
                element.tabIndex = 0;
        within (root, ".slider .toggle-btn").forEach ((toggle) => { toggle.tabIndex = -1; });
        within (root, ".slider").forEach (nameSlider);
        within (root, ".dropdown").forEach (nameList);
        within (root, ".radio-group").forEach (nameRadioGroup);
        within (root, ".slider").forEach ((slider) => this.drawSlider (slider));
        within (root, ".dropdown[data-value]").forEach ((list) => this.drawList (list));
        within (root, ".radio-group").forEach ((group) => this.drawRadio (group));
        within (root, ".toggle-btn").forEach ((toggle) => this.drawToggle (toggle));
    }

    drawSlider (slider) {
        if (isRange (slider)) return this.drawRange (slider);
        const bounds = rangeOf (slider);
        const value = sliderValue (slider);
        const { left, width } = slider.classList.contains ("marquee")
            ? steppedSegment (value, bounds.min, bounds.max, bounds.step)
            : { left: 0, width: sliderPosition (value, bounds.min, bounds.max) * 100 };
        Object.assign (slider.querySelector (".slider-fill")?.style ?? {}, { left: left + "%", width: width + "%" });
        const text = slider.querySelector (".slider-value");
        if (text !== null)
            text.textContent = valueText (slider.dataset.template, value, bounds, text.textContent);
        showValue (slider, bounds, value, text?.textContent ?? formatValue (value, bounds.step));
    }

    drawRange (range) {
        const ends = endsOf (range);
        const low = sliderPosition (ends.low, ends.min, ends.max) * 100;
        const high = sliderPosition (ends.high, ends.min, ends.max) * 100;
        const part = (name) => range.querySelector ("." + name);
        Object.assign (part ("slider-fill")?.style ?? {}, { left: low + "%", width: Math.max (0, high - low) + "%" });
        Object.assign (part ("min-handle")?.style ?? {}, { left: low + "%" });
        Object.assign (part ("max-handle")?.style ?? {}, { left: high + "%" });
        for (const [name, own, value, other] of [["slider-min-value", range.dataset.templateMin, ends.low, ends.high],
                                                  ["slider-max-value", range.dataset.templateMax, ends.high, ends.low]]) {
            const text = part (name);
            if (text !== null)
                text.textContent = valueText (own ?? range.dataset.template, value, ends, text.textContent, other);
        }
        // Both ends in one value text; the low end stands for the number.
        const shown = (name, value) => part (name)?.textContent || formatValue (value, ends.step);
        showValue (range, ends, ends.low, `${shown ("slider-min-value", ends.low)} – ${shown ("slider-max-value", ends.high)}`);
    }

    drawList (list) {
        const items = itemsOf (list);
        const index = parseInteger (list.dataset.value, -1);
        if (index < 0 || index >= items.length) return;
        items.forEach ((item, i) => markChosen (item, i === index));
        showChosen (list, itemText (items[index]));
    }

    drawRadio (group) {
        const value = group.dataset.value;
        for (const button of buttonsOf (group)) {
            const chosen = value !== undefined && button.dataset.value === value;
            button.classList.toggle ("selected", chosen);
            button.setAttribute ("aria-checked", String (chosen));
        }
    }

    drawToggle (toggle) {
        const on = toggle.dataset.toggle === "true";
        toggle.classList.toggle ("enabled", on);
        toggle.classList.toggle ("disabled", ! on);
        toggle.setAttribute ("aria-pressed", String (on));
    }

    drawNoteInput (input) {
        const field = noteFieldOf (input);
        if (field === null) return;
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
            if (element.matches (".toggle-btn")) this.drawToggle (element);
        } else if (element.matches (".slider")) {
            this.drawSlider (element);
        } else if (attribute === "data-value") {
            if (element.matches (".dropdown")) this.drawList (element);
            else if (element.matches (".radio-group")) this.drawRadio (element);
            else if (element.matches (".midi-note-input")) this.drawNoteInput (element);
        }
    }

    /** Also a control the page moved, which the observer sees as added. Items added to a
        list's menu make the list show its chosen one. */
    initializeAdded (element) {
        within (element, ".midi-note-input").forEach ((input) => this.initializeMidiNoteInput (input));
        this.initializeWithin (element);
        if (element.matches (".dropdown-item") && element.closest (".dropdown") !== null) {
            nameList (element.closest (".dropdown"));
            this.drawList (element.closest (".dropdown"));
        }
    }

    // ---- Changes made by the user: write, draw and report ----

    setSlider (slider, value, extra = {}) {
        slider.dataset.value = String (value);
        this.drawSlider (slider);
        emit (slider, "change", { value, ...rangeOf (slider), ...extra });
    }

    setRange (range, low, high, extra = {}) {
        Object.assign (range.dataset, { valueMin: String (low), valueMax: String (high) });
        this.drawRange (range);
        emit (range, "change", { valueMin: low, valueMax: high, ...rangeOf (range), ...extra });
    }

    setRangeEnd (range, end, value) {
        const ends = endsOf (range);
        if (end === "min") this.setRange (range, limitLow (value, ends.high, ends), ends.high);
        else this.setRange (range, ends.low, limitHigh (value, ends.low, ends));
    }

    flipToggle (toggle) {
        const enabled = toggle.dataset.toggle !== "true";
        toggle.dataset.toggle = String (enabled);
        this.drawToggle (toggle);
        emit (toggle, "toggle", { enabled });
    }

    selectRadio (group, button, extra = {}) {
        group.dataset.value = button.dataset.value ?? "";
        this.drawRadio (group);
        emit (group, "change", { value: button.dataset.value, index: buttonsOf (group).indexOf (button),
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
        const slider = target?.closest (".slider") ?? null;
        const onPart = slider !== null && (target.closest (".range-shift") || slider.contains (target.closest (".toggle-btn")));
        return onPart ? null : slider;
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
        if (slider === null || event.touches.length === 0) return;
        event.preventDefault ();
        this.startDrag (slider, event.target, event.touches[0].clientX, false);
    }

    /** A handle moves at once, the middle of a shiftable range waits for movement, and the
        body jumps at once by touch or, by mouse, after the double-click wait. */
    startDrag (slider, target, x, deferJump) {
        let end = "none";
        if (isRange (slider))
            end = target.closest (".min-handle") ? "min" : target.closest (".max-handle") ? "max"
                : this.isInRangeMiddle (slider, x) ? "shift" : "none";
        const { low, high } = isRange (slider) ? endsOf (slider) : { low: 0, high: 0 };
        this.drag = { dragging: true, element: slider, end, startX: x, startLow: low, startHigh: high };
        if (end === "none" && deferJump)
            this.deferJump (slider, x, end);
        else if (end !== "shift")
            this.moveTo (slider, x, end);
    }

    /** The jump waits, so that a double-click can reset the slider without jumping first. */
    deferJump (slider, x, end) {
        this.cancelPendingJump ();
        const timer = setTimeout (() => {
            this.pendingJump = null;
            if (slider.isConnected) this.moveTo (slider, x, end);
        }, doubleClickWait);
        this.pendingJump = { slider, x, timer };
    }

    cancelPendingJump () {
        if (this.pendingJump !== null) clearTimeout (this.pendingJump.timer);
        this.pendingJump = null;
    }

    onMouseMove (event) {
        if (this.drag.dragging) this.dragTo (event.clientX);
        else this.updateGrab (elementOf (event.target), event.clientX);
    }

    onTouchMove (event) {
        if (! this.drag.dragging || event.touches.length === 0) return;
        event.preventDefault ();
        this.dragTo (event.touches[0].clientX);
    }

    dragTo (x) {
        const jump = this.pendingJump;
        if (jump !== null && jump.slider === this.drag.element) {
            if (Math.abs (x - jump.x) <= dragThreshold) return;
            this.cancelPendingJump ();
        }
        if (this.drag.end === "shift") this.shiftTo (x);
        else this.moveTo (this.drag.element, x, this.drag.end);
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
        if (! isRange (slider)) return this.setSlider (slider, value);
        const { low, high } = endsOf (slider);
        this.setRangeEnd (slider, end === "none" ? nearerEnd (value, low, high) : end, value);
    }

    shiftTo (x) {
        const { element: range, startX, startLow, startHigh } = this.drag;
        const delta = shiftDelta (x - startX, range.getBoundingClientRect ().width, rangeOf (range), startLow, startHigh);
        this.setRange (range, roundTo4 (startLow + delta), roundTo4 (startHigh + delta));
    }

    isInRangeMiddle (range, x) {
        if (! range.hasAttribute ("data-shiftable")) return false;
        const rect = range.getBoundingClientRect ();
        const { min, max, low, high } = endsOf (range);
        return inRangeMiddle (x, rect.left + sliderPosition (low, min, max) * rect.width,
                              rect.left + sliderPosition (high, min, max) * rect.width);
    }

    updateGrab (target, x) {
        const range = target?.closest (".slider.range[data-shiftable]") ?? null;
        for (const other of this.doc.querySelectorAll (".slider.range[data-shiftable].grab"))
            if (other !== range) other.classList.remove ("grab");
        range?.classList.toggle ("grab", ! target.closest (".range-shift") && this.isInRangeMiddle (range, x));
    }

    // ---- Clicks ----

    onClick (event) {
        const target = elementOf (event.target);
        if (target === null) return;
        const shiftButton = target.closest (".range-shift");
        if (shiftButton !== null) return this.shiftRangeBy (shiftButton, event.shiftKey);
        target.closest (".modal-close")?.closest (".modal-overlay")?.classList.remove ("active");

        const toggle = target.closest (".toggle-btn");
        const radio = target.closest (".radio-group .radio-btn");
        const item = target.closest (".dropdown .dropdown-item");
        const trigger = target.closest (".dropdown .dropdown-trigger");
        if (toggle !== null) this.flipToggle (toggle);
        else if (radio !== null) this.selectRadio (radio.closest (".radio-group"), radio);
        else if (item !== null) this.chooseItem (item);
        else if (trigger !== null) this.toggleList (trigger.closest (".dropdown"));

        if ((toggle || radio || target.closest (".slider")) && ! target.closest (".dropdown"))
            this.closeLists ();
    }

    /** One step, or data-shift-large steps with Shift, cut at the bounds; nothing is
        reported when the range cannot move. */
    shiftRangeBy (button, large) {
        const range = button.closest (".slider.range");
        if (range === null) return;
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
        if (list.classList.contains ("open")) return this.closeList (list);
        this.closeLists (list);
        list.classList.add ("open");
        list.querySelector (".dropdown-trigger")?.setAttribute ("aria-expanded", "true");
        this.fitDropdownMenu (list);
        this.highlight (list, parseInteger (list.dataset.value, -1));
    }

    closeList (list) {
        list.classList.remove ("open");
        list.querySelector (".dropdown-trigger")?.setAttribute ("aria-expanded", "false");
    }

    closeLists (except = null) {
        for (const list of this.doc.querySelectorAll (".dropdown.open"))
            if (list !== except) this.closeList (list);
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
        if (menu === null) return;
        list.classList.remove ("drop-up");
        menu.style.maxHeight = "";
        const styled = Number.parseFloat (getComputedStyle (menu).maxHeight);
        const wanted = Math.min (menu.scrollHeight + 2, finiteOr (styled, Infinity));
        const rect = list.getBoundingClientRect ();
        const { up, maxHeight } = placeMenu (wanted, rect.top, rect.bottom, window.innerHeight);
        list.classList.toggle ("drop-up", up);
        menu.style.maxHeight = maxHeight + "px";
    }

    /** Keeps each trigger's text clear of its extras, whose width changes when a chip in
        them is shown or hidden. */
    initializeDropdownExtras () {
        const observer = new ResizeObserver ((entries) => {
            for (const { target } of entries)
                target.closest (".dropdown-trigger")?.style.setProperty (
                    "--extras-width", Math.ceil (target.getBoundingClientRect ().width) + "px");
        });
        this.doc.querySelectorAll (".dropdown-extras").forEach ((extras) => observer.observe (extras));
    }

    // ---- Double-click: back to the default ----

    onDoubleClick (event) {
        this.cancelPendingJump ();
        const target = elementOf (event.target);
        if (target === null || target.closest (".range-shift, .dropdown-extras")) return;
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
        if (text === undefined) return;
        const number = parseNumber (text, NaN);
        if (control.matches (".slider")) {
            const { min, max, step } = rangeOf (control);
            if (Number.isFinite (number)) this.setSlider (control, snapToStep (number, min, max, step), reset);
        } else if (control.matches (".dropdown")) {
            const index = parseInteger (text, -1);
            if (index >= 0 && index < itemsOf (control).length) this.selectItem (control, index, reset);
        } else if (control.matches (".radio-group")) {
            const button = buttonsOf (control).find ((b) => b.dataset.value === text);
            if (button !== undefined) this.selectRadio (control, button, reset);
        } else if (control.matches (".midi-note-input")) {
            const { min, max } = noteBounds (control);
            if (Number.isFinite (number)) this.setNote (control, clamp (Math.round (number), min, max), reset);
        } else if (control.matches ("input, textarea, select")) {
            control.value = text;
            control.dispatchEvent (new Event ("input", { bubbles: true }));
            control.dispatchEvent (new Event ("change", { bubbles: true }));
            emit (control, "defaultReset", { value: text, isDefault: true });
        }
    }

    // ---- Wheel: one step per event, on the control under the pointer or else the focused one ----

    onWheel (event) {
        const controls = ".slider, .radio-group, .midi-note-input";
        const control = elementOf (event.target)?.closest (controls) ?? elementOf (this.doc.activeElement)?.closest (controls);
        if (! control) return;
        event.preventDefault ();
        // Wheeling down lowers; no vertical movement counts as up.
        const up = ! (event.deltaY > 0);
        if (control.matches (".midi-note-input")) {
            this.stepNote (control, up ? 1 : -1, event.shiftKey);
        } else if (control.matches (".radio-group")) {
            this.moveRadio (control, up ? -1 : 1);
        } else if (isRange (control)) {
            this.wheelRange (control, event.clientX, up);
        } else {
            const { min, max, step } = rangeOf (control);
            this.setSlider (control, snapToStep (sliderValue (control) + (up ? step : -step), min, max, step));
        }
    }

    wheelRange (range, x, up) {
        const rect = range.getBoundingClientRect ();
        const ends = endsOf (range);
        const at = (value) => rect.left + sliderPosition (value, ends.min, ends.max) * rect.width;
        const end = wheelEnd (x, rect.left + rect.width / 2, at (ends.low), at (ends.high));
        const value = (end === "min" ? ends.low : ends.high) + (up ? ends.step : -ends.step);
        this.setRangeEnd (range, end, snapToStep (value, ends.min, ends.max, ends.step));
    }

    /** The next (1) or previous (-1) button, wrapping, counted from the first button when
        none is selected; always reports. */
    moveRadio (group, direction) {
        const buttons = buttonsOf (group);
        if (buttons.length === 0) return;
        const current = Math.max (0, buttons.findIndex ((b) => b.dataset.value === group.dataset.value));
        this.selectRadio (group, buttons[(current + direction + buttons.length) % buttons.length]);
    }

    // ---- Keyboard ----

    onKeyDown (event) {
        const target = elementOf (event.target);
        if (target === null || event.ctrlKey || event.metaKey || event.altKey) return;
        if (this.handleKey (target, event.key, event.shiftKey))
            event.preventDefault ();
    }

    /** True when the key was the focused control's. */
    handleKey (target, key, shift) {
        const noteInput = noteInputOfField (target);
        if (noteInput !== null) return this.noteKey (noteInput, target, key, shift);
        const group = target.closest (".radio-group");
        if (group !== null) return this.radioKey (group, key);
        if (target.matches (".btn, .toggle-btn") && ! target.matches (".dropdown-trigger")) {
            if (key === "Enter") target.click ();
            return key === "Enter";
        }
        const slider = target.closest (".slider");
        if (slider !== null && key === "Enter") {
            const toggle = slider.querySelector (".toggle-btn");
            if (toggle !== null) this.flipToggle (toggle);
            return toggle !== null;
        }
        if (slider !== null) return isRange (slider) ? this.rangeKey (slider, key) : this.sliderKey (slider, key);
        const list = target.closest (".dropdown");
        return list !== null && this.listKey (list, key);
    }

    /** Sliders and ranges report every handled key, also at a bound. */
    sliderKey (slider, key) {
        const { min, max, step } = rangeOf (slider);
        const value = sliderValue (slider);
        const targets = { ArrowLeft: value - step, ArrowDown: value - step, ArrowRight: value + step, ArrowUp: value + step,
                          Home: min, End: max, PageUp: value + pageSteps * step, PageDown: value - pageSteps * step };
        if (! Object.hasOwn (targets, key)) return false;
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
        if (! Object.hasOwn (moves, key)) return false;
        this.setRange (range, ...moves[key] ());
        return true;
    }

    /** Reports only when the selection moves, and on Enter; counts from the first button
        when none is selected. */
    radioKey (group, key) {
        const buttons = buttonsOf (group);
        const selected = buttons.find ((b) => b.dataset.value === group.dataset.value);
        const current = selected === undefined ? 0 : buttons.indexOf (selected);
        const next = { ArrowLeft: current - 1, ArrowUp: current - 1, ArrowRight: current + 1, ArrowDown: current + 1,
                       Home: 0, End: buttons.length - 1, Enter: current }[key];
        if (next === undefined || buttons.length === 0) return false;
        const button = buttons[(next + buttons.length) % buttons.length];
        if (key === "Enter" || button !== selected) this.selectRadio (group, button);
        return true;
    }

    /** A closed list chooses at once with the arrows, Home and End; an open one moves its
        highlight until Enter chooses or Escape puts it back. Both wrap. */
    listKey (list, key) {
        const items = itemsOf (list);
        const count = items.length;
        const chosen = parseInteger (list.dataset.value, -1);
        const open = list.classList.contains ("open");
        if (key === "Enter" && ! open) {
            this.toggleList (list);
            return true;
        }
        if (key === "Escape" && open) {
            this.closeList (list);
            this.highlight (list, chosen);
            return true;
        }
        if (key === "Enter") {
            const lit = items.findIndex ((item) => item.classList.contains ("highlighted"));
            const index = lit >= 0 ? lit : chosen;
            this.closeList (list);
            if (index >= 0 && index < count) this.selectItem (list, index);
            return true;
        }
        const from = open ? items.findIndex ((item) => item.classList.contains ("highlighted"))
                          : (chosen < count ? chosen : -1);
        const next = { ArrowUp: from <= 0 ? count - 1 : from - 1, ArrowDown: (from + 1) % count, Home: 0, End: count - 1 }[key];
        if (next === undefined || count === 0) return false;
        if (open) this.highlight (list, next);
        else this.selectItem (list, next);
        return true;
    }

    // ---- Note inputs ----

    /** Value from data-value, else from the field's text, else the note default, inside
        the input's bounds. */
    initializeMidiNoteInput (input) {
        if (noteFieldOf (input) === null) return;
        const { min, max } = noteBounds (input);
        input.dataset.value = String (clamp (parseInteger (input.dataset.value, typedNote (input) ?? noteDefault), min, max));
        this.drawNoteInput (input);
    }

    /** Valid text is taken at once, without a report; the watcher then shows it
        formatted, so a flat name turns into its sharp name while typing. */
    onInput (event) {
        const field = elementOf (event.target);
        const input = noteInputOfField (field);
        if (input === null) return;
        const value = typedNote (input);
        if (value !== null) input.dataset.value = String (value);
        field.classList.toggle ("invalid", value === null && field.value.trim () !== "");
    }

    onFocusIn (event) {
        const input = noteInputOfField (elementOf (event.target));
        if (input !== null) this.noteAtFocus = { input, value: noteValue (input) };
    }

    onFocusOut (event) {
        const target = elementOf (event.target);
        const list = target?.closest (".dropdown");
        if (list && ! list.contains (event.relatedTarget)) this.closeList (list);
        const input = noteInputOfField (target);
        if (input !== null) this.commitNote (input);
    }

    /** Leaving the field: valid text is reported even when unchanged. Invalid text falls
        back to the last valid value, which typing may already have stored; that is
        reported when it is not the value the field had on focus, so the control never
        shows a value its listeners did not get. */
    commitNote (input) {
        const typed = typedNote (input);
        const atFocus = this.noteAtFocus?.input === input ? this.noteAtFocus.value : undefined;
        this.noteAtFocus = null;
        const value = typed ?? noteValue (input);
        if (typed !== null || value !== atFocus) this.setNote (input, value);
        else this.drawNoteInput (input);
    }

    noteKey (input, field, key, shift) {
        if (key === "Enter") field.blur ();
        else if (key === "ArrowUp" || key === "ArrowDown") this.stepNote (input, key === "ArrowUp" ? 1 : -1, shift);
        return key === "Enter" || key === "ArrowUp" || key === "ArrowDown";
    }

    /** One unit; with Shift an octave, or data-step-large in number format. */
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
    if (itemRect.top < menuRect.top) menu.scrollTop -= menuRect.top - itemRect.top;
    else if (itemRect.bottom > menuRect.bottom) menu.scrollTop += itemRect.bottom - menuRect.bottom;
}

// Node's test runner imports this module for its value functions; only a page has a document.
const UI = typeof document === "undefined" ? null : new UIFramework (document);
export default UI;
