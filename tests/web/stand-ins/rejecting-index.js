// JUCE's front-end library, whose native calls are rejected for the functions a test names
// in window.native.rejects: the library itself never rejects, but the page must cope.
import { getNativeFunction as answeringFunction } from "./juce-index.js";

export * from "./juce-index.js";

export function getNativeFunction (name) {
    const call = answeringFunction (name);
    return (...args) => (window.native.rejects.includes (name) ? Promise.reject (new Error (`${name} refused`)) : call (...args));
}
