// The real front-end library in Chromium against the headless page host, through the test
// relay: native calls, a slider relay in both directions, and backend events.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { openBridgePage } from "./relay.mjs";
import { waitInPage, waitFor } from "../../../web/waiting.mjs";

let bridge, page;

before (async () => {
    bridge = await openBridgePage (process.env.PELK_PAGE_HOST);
    page = bridge.page;
});

after (async () => {
    await bridge?.close ();
});

const hostCommand = (command) => bridge.hostCommand (command);

test ("a native function answers through the bridge", async () => {
    const reply = await page.evaluate (() => window.echo (1, "two", { three: [3] }));
    assert.deepEqual (reply, [1, "two", { three: [3] }]);

    const replies = await page.evaluate (() => Promise.all ([...Array (20).keys ()].map ((i) => window.echo (i))));
    assert.deepEqual (replies, [...Array (20).keys ()].map ((i) => [i]));
});

test ("the slider relay moves the parameter and host automation moves the slider", async () => {
    await waitInPage (page, "the temperature relay's properties", () => window.temperature.properties.end === 2);

    await page.evaluate (() => window.temperature.setNormalisedValue (0.5));
    // The relay's value reaches the parameter on the host's message thread, which may be slow
    // to get to it on a busy machine: wait for it by time, not by a number of polls.
    await waitFor ("the host's temperature at 1.05", async () => (await hostCommand ("get temperature")) === "temperature 1.05");

    assert.equal (await hostCommand ("set temperature 1.5"), "ok");
    await waitInPage (page, "the relay's temperature at 1.5", () => Math.abs (window.temperature.getScaledValue () - 1.5) < 1e-6);
});

test ("a backend event reaches the page once", async () => {
    assert.equal (await hostCommand ('emit scaleChanged {"root": 2, "mask": 2741}'), "ok");
    await waitInPage (page, "the backend event", () => window.receivedEvents.length > 0);
    assert.deepEqual (await page.evaluate (() => window.receivedEvents), [{ root: 2, mask: 2741 }]);
});

test ("the page knows every function and relay it uses", () => {
    assert.deepEqual (bridge.warnings.filter ((w) => w.includes ("unknown to the backend")), []);
    assert.deepEqual (bridge.warnings, []);
});
