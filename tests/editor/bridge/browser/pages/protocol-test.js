// Reaches the editor the way the page does: every native function, relay and event the
// page uses, exposed to the test driver.
import * as Juce from "./index.js";

window.call = (name, ...args) => Juce.getNativeFunction (name) (...args);

// The parameters the page binds, by control kind.
const sliders = ["velocitylo", "velocitymid", "velocityhi", "continuity", "minduration", "maxduration",
                 "temperature", "topp", "variation", "lock", "repeat", "density", "minnote", "maxnote",
                 "minvelbd", "minvelsd", "minvelch", "minveloh", "minvelpc1", "minvelpc2", "notebd", "notesd",
                 "notech", "noteoh", "notelt", "notemt", "noteht", "noters", "notecp", "notecb", "notecy",
                 "maxpoly", "inversion", "playeverybar", "shiftbar", "learnchannel"];
const toggles = ["norest", "fourfloor", "acidstyle", "barboundary", "keepbars", "chordhold"];
const comboBoxes = ["model", "exportbars", "scalemode", "learnmode", "drumkit"];

window.relays = {
    sliders: Object.fromEntries (sliders.map ((name) => [name, Juce.getSliderState (name)])),
    toggles: Object.fromEntries (toggles.map ((name) => [name, Juce.getToggleState (name)])),
    comboBoxes: Object.fromEntries (comboBoxes.map ((name) => [name, Juce.getComboBoxState (name)])),
};

window.liveViews = [];
window.scaleEvents = [];
window.__JUCE__.backend.addEventListener ("liveViewChanged", (view) => window.liveViews.push ({ at: performance.now (), view }));
window.__JUCE__.backend.addEventListener ("scaleChanged", (scale) => window.scaleEvents.push (scale));
window.testReady = true;
