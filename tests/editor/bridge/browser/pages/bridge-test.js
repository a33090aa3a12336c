// Exposes the library's objects to the test driver, which calls them through the page.
import * as Juce from "./index.js";

window.echo = Juce.getNativeFunction ("echo");
window.temperature = Juce.getSliderState ("temperature");
window.receivedEvents = [];
window.eventArrivals = [];
window.__JUCE__.backend.addEventListener ("scaleChanged", (payload) => window.receivedEvents.push (payload));
window.__JUCE__.backend.addEventListener ("benchTick", () => window.eventArrivals.push (performance.timeOrigin + performance.now ()));
window.testReady = true;
