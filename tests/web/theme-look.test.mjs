// Studio's look in Chromium: its tokens in both schemes, chosen by the body's class over the
// system's, and the parts of the shared look that the page's behaviour relies on. Keeps
// screenshots of the test page, light and dark, for a person to judge.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { artifactPath, colourModes, openThemeSession } from "./theme-harness.mjs";
import { waitInPage } from "./waiting.mjs";

let session;
before (async () => { session = await openThemeSession (); });
after (async () => { await session?.close (); });

// Every token of the theme, by role; the layout and the scripts read them on the body.
const colourTokens = ["--bg", "--chassis", "--rail", "--well", "--line", "--line-soft", "--sheen", "--tick", "--text",
                      "--muted", "--faint", "--amber", "--amber-dim", "--cyan", "--cyan-dim", "--magenta", "--magenta-dim",
                      "--red", "--green", "--f-core", "--f-hats", "--f-toms", "--f-perc", "--on-color", "--f-core-dim",
                      "--f-hats-dim", "--f-toms-dim", "--f-perc-dim", "--gen-bg", "--gen-text"];
const sharedTokens = ["--radius", "--radius-sm", "--t", "--cell"];
const followingTokens = { "--accent": "--amber", "--accent-dim": "--amber-dim", "--well-text": "--muted" };

const tokens = (page) => page.evaluate ((names) => {
    const style = getComputedStyle (document.body);
    return Object.fromEntries (names.map ((name) => [name, style.getPropertyValue (name).trim ()]));
}, [...colourTokens, ...sharedTokens, ...Object.keys (followingTokens)]);

test ("the body's class decides the tokens over the system's scheme; without one the system does", async () => {
    const seen = { false: [], true: [] };

    for (const { colorScheme, bodyClass, dark } of colourModes) {
        await session.load ({ colorScheme, bodyClass });
        seen[dark].push ({ what: `system ${colorScheme}, body "${bodyClass}"`, values: await tokens (session.page) });
        assert.deepEqual (session.problems, []);
    }

    for (const forms of Object.values (seen)) {
        for (const { what, values } of forms) {
            assert.deepEqual (values, forms[0].values, what);

            for (const [name, value] of Object.entries (values))
                assert.notEqual (value, "", `${name} is not defined with ${what}`);

            // Tokens made of others follow the body's scheme, not the root's.
            for (const [name, source] of Object.entries (followingTokens))
                assert.equal (values[name], values[source], `${name} with ${what}`);
        }
    }

    const [light, dark] = [seen.false[0].values, seen.true[0].values];

    for (const name of colourTokens)
        assert.notEqual (light[name], dark[name], `${name} differs between light and dark`);

    for (const name of sharedTokens)
        assert.equal (light[name], dark[name], name);

    assert.deepEqual ([light["--bg"], dark["--bg"], light["--on-color"], dark["--on-color"], light["--cell"]],
                      ["#e7e3dd", "#131215", "#ffffff", "#1a1005", "40px"]);
});

test ("the status bar shows the hint only while it is empty", async () => {
    await session.load ();
    const hint = (text) => session.page.evaluate ((t) => {
        const bar = document.querySelector (".status-bar");
        bar.textContent = t;
        return getComputedStyle (bar, "::after").content;
    }, text);

    assert.equal (await hint (""), '"Hover a control for details — double-click resets to default"');
    assert.equal (await hint ("MIDI file saved to /tmp/x.mid"), "none");
});

test ("a dialog covers the window only while it is active", async () => {
    await session.load ();
    const { page } = session;
    const atCentre = () => page.evaluate (() => document.elementFromPoint (innerWidth / 2, innerHeight / 2)?.closest ("#about-modal") !== null);

    assert.equal (await atCentre (), false);
    await page.evaluate (() => document.getElementById ("about-modal").classList.add ("active"));
    assert.equal (await atCentre (), true);

    // Centred, and as wide as a small dialog may be.
    const box = await page.locator ("#about-modal .modal").boundingBox ();
    assert.equal (Math.round (box.width), 340);
    assert.ok (Math.abs (box.x + box.width / 2 - 416) <= 1 && Math.abs (box.y + box.height / 2 - 260) <= 1, JSON.stringify (box));
});

test ("the page is set in InterVariable", async () => {
    await session.load ();
    const font = await session.page.evaluate (async () => {
        await document.fonts.ready;
        return { loaded: document.fonts.check ("13px InterVariable"), family: getComputedStyle (document.body).fontFamily };
    });
    assert.deepEqual (font, { loaded: true, family: "InterVariable, Inter, system-ui, sans-serif" });
});

test ("screenshots of the page and the About dialog, light and dark", async () => {
    for (const bodyClass of ["light", "dark"]) {
        await session.load ({ bodyClass });
        const { page } = session;
        await page.evaluate (async () => {
            window.themes.showWhenReady ([]);
            await document.fonts.ready;
        });
        await waitInPage (page, "the page to show", () => ! document.body.classList.contains ("loading"));
        await page.hover (".midi-note-input");
        await page.screenshot ({ path: artifactPath (`theme-studio-${bodyClass}.png`) });
        await page.evaluate (() => document.getElementById ("about-modal").classList.add ("active"));
        await page.screenshot ({ path: artifactPath (`theme-studio-${bodyClass}-about.png`) });
        assert.deepEqual (session.problems, []);
    }
});
