// Exposes the library's objects to the test driver, which calls them through the page.
import * as Juce from "./index.js";

window.echo = Juce.getNativeFunction ("echo");
window.temperature = Juce.getSliderState ("temperature");
window.receivedEvents = [];
window.__JUCE__.backend.addEventListener ("scaleChanged", (payload) => window.receivedEvents.push (payload));
window.testReady = true;
