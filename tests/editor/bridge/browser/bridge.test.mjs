// The real front-end library in Chromium against the headless page host: native calls,
// a slider relay in both directions, and backend events.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import { chromium } from "playwright-core";

const pageHostPath = process.env.PELK_PAGE_HOST;
const pagesFolder = new URL ("./pages/", import.meta.url).pathname;

let host, lines, browser, page;
const warnings = [];

function nextLine () {
    return new Promise ((resolve) => lines.once ("line", resolve));
}

async function hostCommand (command) {
    const answer = nextLine ();
    host.stdin.write (command + "\n");
    return answer;
}

before (async () => {
    host = spawn (pageHostPath, ["--pages", pagesFolder], { stdio: ["pipe", "pipe", "inherit"] });
    lines = createInterface ({ input: host.stdout });
    const root = await nextLine ();
    assert.match (root, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\/$/);

    browser = await chromium.launch ({
        executablePath: "/usr/bin/chromium",
        headless: true,
        args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
               "--disable-sync", "--no-first-run"],
    });
    page = await browser.newPage ();
    page.on ("console", (message) => {
        if (message.type () === "warning" || message.type () === "error")
            warnings.push (message.text ());
    });
    page.on ("pageerror", (error) => warnings.push (error.message));

    await page.goto (root + "bridge-test.html");
    await page.waitForFunction (() => window.testReady === true);
});

after (async () => {
    await browser?.close ();
    host?.stdin.end ();
    if (host && host.exitCode === null)
        await new Promise ((resolve) => host.once ("exit", resolve));
});

test ("a native function answers through the bridge", async () => {
    const reply = await page.evaluate (() => window.echo (1, "two", { three: [3] }));
    assert.deepEqual (reply, [1, "two", { three: [3] }]);

    const replies = await page.evaluate (() => Promise.all ([...Array (20).keys ()].map ((i) => window.echo (i))));
    assert.deepEqual (replies, [...Array (20).keys ()].map ((i) => [i]));
});

test ("the slider relay moves the parameter and host automation moves the slider", async () => {
    await page.waitForFunction (() => window.temperature.properties.end === 2);

    await page.evaluate (() => window.temperature.setNormalisedValue (0.5));
    let answer;
    for (let i = 0; i < 100 && answer !== "temperature 1.05"; ++i)
        answer = await hostCommand ("get temperature");
    assert.equal (answer, "temperature 1.05");

    assert.equal (await hostCommand ("set temperature 1.5"), "ok");
    await page.waitForFunction (() => Math.abs (window.temperature.getScaledValue () - 1.5) < 1e-6);
});

test ("a backend event reaches the page once", async () => {
    assert.equal (await hostCommand ('emit scaleChanged {"root": 2, "mask": 2741}'), "ok");
    await page.waitForFunction (() => window.receivedEvents.length > 0);
    assert.deepEqual (await page.evaluate (() => window.receivedEvents), [{ root: 2, mask: 2741 }]);
});

test ("the page knows every function and relay it uses", () => {
    assert.deepEqual (warnings.filter ((w) => w.includes ("unknown to the backend")), []);
    assert.deepEqual (warnings, []);
});
