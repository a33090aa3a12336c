// Stands in for the page controller in the page's static tests: loads the control
// framework, makes the scale keys as the scale editor does, puts the movable controls in
// their compact places as the controller does, and shows the page.
import UI from "./pelk.js";

const container = document.querySelector (".container");
const byId = (id) => document.getElementById (id);

// [control, its place for a pitched output, for a drum output]; Bar Boundary moves with
// its whole chip group.
const places = [
    [byId ("model-dropdown"), "slot-model", "slot-model"],
    [byId ("noteMinMax"), "slot-noterange", null],
    [byId ("variation"), "slot-pitch-variation", "slot-drum-variation"],
    [byId ("density"), "slot-pitch-density", "slot-drum-density"],
    [byId ("kit-dropdown"), null, "slot-kit"],
    [byId ("lock"), null, "slot-lock"],
    [byId ("barboundary").closest (".chip-group"), null, "slot-barboundary"],
    [byId ("fourfloor"), null, "slot-fourfloor"],
].map (([element, pitched, drums]) => {
    const marker = document.createComment (element.id);
    element.before (marker);
    return { element, marker, pitched, drums };
});

function placeControls () {
    const expanded = container.classList.contains ("expanded");
    const drums = container.classList.contains ("halcyra-drums");
    for (const { element, marker, pitched, drums: drumPlace } of places) {
        const place = expanded ? null : byId (drums ? drumPlace : pitched);
        if (place)
            place.append (element);
        else
            marker.after (element);
    }
}

// White keys in a row, then the black keys with the gap each sits on.
const names = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"];
const keys = document.querySelector ("#scale-keys .piano-keys");
for (const pc of [0, 2, 4, 5, 7, 9, 11]) {
    const key = document.createElement ("div");
    key.className = "piano-key white";
    key.dataset.pc = pc;
    const mark = document.createElement ("span");
    mark.className = "piano-root-mark";
    const name = document.createElement ("span");
    name.className = "piano-key-name";
    name.textContent = names[pc];
    key.append (mark, name);
    keys.append (key);
}
for (const [pc, gap] of [[1, 1], [3, 2], [6, 4], [8, 5], [10, 6]]) {
    const key = document.createElement ("div");
    key.className = "piano-key black";
    key.dataset.pc = pc;
    key.style.left = (gap / 7 * 100) + "%";
    const mark = document.createElement ("span");
    mark.className = "piano-root-mark";
    key.append (mark);
    keys.append (key);
}

window.standIn = {
    UI,
    /** The container classes and places for a model {input, output, acidStyle}. */
    setModel ({ input, output, acidStyle = false }) {
        container.classList.toggle ("zuzeva-drums", input === "drums");
        container.classList.toggle ("halcyra-drums", output === "drums");
        placeControls ();
        container.classList.toggle ("acid-style", acidStyle);
        byId ("routing-in").textContent = input;
        byId ("routing-out").textContent = output;
        byId ("live-in-voice").textContent = input;
        byId ("live-out-voice").textContent = output;
    },
    setExpanded (expanded) {
        container.classList.toggle ("expanded", expanded);
        byId ("expandView").dataset.toggle = String (expanded);
        placeControls ();
    },
    /** A scale on the keys: root and the 12-bit mask of its pitch classes. */
    setScale (root, mask) {
        for (const key of keys.children) {
            const pc = Number (key.dataset.pc);
            key.classList.toggle ("in-scale", (mask >> pc & 1) === 1);
            key.classList.toggle ("root", pc === root);
        }
        byId ("scale-root").textContent = names[root];
    },
    setScaleMode (name) {
        for (const mode of ["select", "edit", "auto", "learn"])
            container.classList.toggle ("scale-" + mode, mode === name);
    },
};

placeControls ();
document.body.classList.remove ("loading");
window.testReady = true;
