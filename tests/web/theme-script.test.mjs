// The theme script in Chromium through JUCE's real front-end library, against a stand-in
// for the native side: the theme list, re-pointing the stylesheet links, dark mode and
// showing the page.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { setTimeout as sleep } from "node:timers/promises";
import { colourModes, openThemeSession } from "./theme-harness.mjs";
import { waitInPage, waitFor, generousWait } from "./waiting.mjs";

let session;
before (async () => { session = await openThemeSession (); });
after (async () => { await session?.close (); });

const eventually = (condition) => waitFor (`${condition}`, condition, { interval: 20 });

const studio = { file: "", name: "Studio", href: "studio.css", layout: "halcyra.css" };
const night = { file: "night.css", name: "Night", href: "themes/night.css", layout: "themes/night.halcyra.css" };
const full = { file: "full.css", name: "Full", href: "themes/full.css", layout: "" };
const allThemes = [studio, night, full];
const saved = { success: true };

/** Opens the page afresh and runs the test; any console problem the test did not expect fails it. */
async function withPage (options, run, expectedProblems = []) {
    await session.load (options);
    await run (session);
    assert.deepEqual (session.problems, expectedProblems);
}

/** Both links and what is in force through them. */
const links = (page) => page.evaluate (() => {
    const describe = (id) => {
        const link = document.getElementById (id);
        return link.disabled ? "disabled" : link.getAttribute ("href");
    };
    const body = getComputedStyle (document.body);
    return {
        theme: describe ("theme-css"),
        layout: describe ("layout-css"),
        themeInForce: body.getPropertyValue ("--theme-in-force").trim () || body.getPropertyValue ("--bg").trim (),
        layoutInForce: body.getPropertyValue ("--layout-in-force").trim (),
    };
});

// The links' attributes change at once; their stylesheets are in force once loaded.
async function expectLinks (page, expected, message) {
    let actual;

    for (const deadline = Date.now () + generousWait; Date.now () < deadline; await sleep (20)) {
        actual = await links (page);

        if (JSON.stringify (actual) === JSON.stringify (expected))
            break;
    }

    assert.deepEqual (actual, expected, message);
}

const studioInForce = {
    theme: "studio.css", layout: "halcyra.css",
    themeInForce: "#e7e3dd", layoutInForce: '"halcyra"',
};
const nightInForce = {
    theme: "themes/night.css", layout: "themes/night.halcyra.css",
    themeInForce: '"night"', layoutInForce: '"night"',
};
const fullInForce = {
    theme: "themes/full.css", layout: "disabled",
    themeInForce: '"full"', layoutInForce: '"full"',
};

const menu = (page) => page.evaluate (() => ({
    items: [...document.querySelectorAll ("#theme-menu > *")].map ((item) => ({
        text: item.textContent, value: item.dataset.value, className: item.className, children: item.children.length })),
    value: document.getElementById ("theme-dropdown").dataset.value,
    shown: document.querySelector ("#theme-dropdown .dropdown-selected").textContent,
}));

test ("the theme list shows every theme's name as text and applies the selected theme", async () => {
    const markup = { file: "odd.css", name: '<img src="x" onerror="window.injected = true">', href: "themes/odd.css", layout: "" };
    const replies = { getThemes: { themes: [...allThemes, markup], selected: "night.css" } };

    await withPage ({ replies }, async ({ page, calls }) => {
        await page.evaluate (() => window.themes.loadThemes ());
        assert.deepEqual (await menu (page), {
            items: [
                { text: "Studio", value: "0", className: "dropdown-item", children: 0 },
                { text: "Night", value: "1", className: "dropdown-item selected", children: 0 },
                { text: "Full", value: "2", className: "dropdown-item", children: 0 },
                { text: markup.name, value: "3", className: "dropdown-item", children: 0 },
            ],
            value: "1",
            shown: "Night",
        });
        await expectLinks (page, nightInForce);
        assert.equal (await page.evaluate (() => window.injected), undefined);
        assert.deepEqual (await calls ("getThemes"), [[]]);

        // Read anew on each opening: a theme added meanwhile shows, the list is not doubled.
        await page.evaluate ((themes) => { window.native.replies.getThemes = { themes, selected: "" }; }, [studio, night]);
        await page.evaluate (() => window.themes.loadThemes ());
        assert.deepEqual ((await menu (page)).items.map ((item) => item.text), ["Studio", "Night"]);
        await expectLinks (page, studioInForce);
    });
});

test ("a served theme that is no longer selected falls back to Studio and its layout", async () => {
    const served = [
        ["a theme removed from disk", { themeHref: "themes/night.css", layoutHref: "themes/night.halcyra.css" }, ""],
        ["a full theme without its layout", { themeHref: "themes/full.css", layoutHref: "" }, ""],
        ["a selection the list does not hold", { themeHref: "themes/night.css", layoutHref: "themes/night.halcyra.css" }, "gone.css"],
    ];

    for (const [what, options, selected] of served) {
        await withPage ({ ...options, replies: { getThemes: { themes: [studio], selected } } }, async ({ page }) => {
            assert.notEqual ((await links (page)).theme, "studio.css", what);
            await page.evaluate (() => window.themes.loadThemes ());
            await expectLinks (page, studioInForce, what);
            assert.equal ((await menu (page)).shown, "Studio", what);
        });
    }
});

test ("choosing a theme re-points both links at once, then stores the choice", async () => {
    const replies = { getThemes: { themes: allThemes, selected: "" } };

    await withPage ({ replies }, async ({ page, calls, setReplies }) => {
        await page.evaluate (() => window.themes.loadThemes ());
        const choose = (index) => page.evaluate ((value) => {
            document.getElementById ("theme-dropdown").dispatchEvent (new CustomEvent ("change", { detail: { value } }));
        }, index);

        // The look changes before the native side has answered; the callback waits for it.
        await choose (2);
        await expectLinks (page, fullInForce);
        assert.deepEqual (await calls ("selectTheme"), [["full.css"]]);
        assert.equal (await page.evaluate (() => window.themeChanges), 0);

        await setReplies ({ selectTheme: saved });
        for (const [index, inForce, file] of [[0, studioInForce, ""], [1, nightInForce, "night.css"], [2, fullInForce, "full.css"]]) {
            const changes = await page.evaluate (() => window.themeChanges);
            await choose (index);
            await waitInPage (page, "the theme-changed callback", (before) => window.themeChanges === before + 1, changes);
            await expectLinks (page, inForce);
            assert.deepEqual ((await calls ("selectTheme")).at (-1), [file]);
        }

        // An index the list does not hold changes nothing.
        for (const value of [3, -1, "1", undefined, 1.5])
            await choose (value);
        assert.equal ((await calls ("selectTheme")).length, 4);
        await expectLinks (page, fullInForce);
    });
});

test ("dark mode follows the body's class over the system's scheme; the button shows it and flips it", async () => {
    const state = (page) => page.evaluate (() => {
        const button = document.getElementById ("theme-toggle-btn");
        const classes = document.body.classList;
        return { toggle: button.dataset.toggle, text: button.textContent, dark: classes.contains ("dark"), light: classes.contains ("light") };
    });

    for (const { colorScheme, bodyClass, dark } of colourModes) {
        const what = `system ${colorScheme}, body "${bodyClass}"`;
        await withPage ({ colorScheme, bodyClass, replies: { setDarkMode: saved } }, async ({ page, calls }) => {
            const before = await state (page);
            assert.deepEqual ([before.toggle, before.text], [String (dark), dark ? "On" : "Off"], what);

            await page.evaluate (() => document.getElementById ("theme-toggle-btn").click ());
            assert.deepEqual (await state (page), { toggle: String (! dark), text: dark ? "Off" : "On", dark: ! dark, light: dark }, what);
            assert.deepEqual (await calls ("setDarkMode"), [[! dark]], what);
        });
    }
});

test ("the dark-mode button flips the tokens at once, unseen by other click handlers", async () => {
    await withPage ({ colorScheme: "dark", bodyClass: "light", replies: { setDarkMode: saved } }, async ({ page, calls }) => {
        await page.evaluate (() => {
            window.othersSaw = 0;
            document.addEventListener ("click", () => { window.othersSaw += 1; }, true);
            document.getElementById ("theme-toggle-btn").addEventListener ("click", () => { window.othersSaw += 1; });
            document.getElementById ("about-modal").classList.add ("active");
        });

        // Read in the same task as the click: nothing waits for the native side.
        const click = () => page.evaluate (() => {
            document.getElementById ("theme-toggle-btn").click ();
            return { bg: getComputedStyle (document.body).getPropertyValue ("--bg").trim (), changes: window.themeChanges };
        });

        assert.deepEqual (await click (), { bg: "#131215", changes: 1 });
        assert.deepEqual (await click (), { bg: "#e7e3dd", changes: 2 });

        // A real pointer on the button in the open dialog, then Enter on it with the focus there.
        await page.click ("#theme-toggle-btn");
        assert.equal (await page.evaluate (() => document.body.classList.contains ("dark")), true);
        await page.evaluate (() => document.addEventListener ("keydown", () => { window.othersSaw += 1; }, true));
        await page.focus ("#theme-toggle-btn");
        await page.keyboard.press ("Enter");
        assert.equal (await page.evaluate (() => document.body.classList.contains ("dark")), false);

        assert.deepEqual (await calls ("setDarkMode"), [[true], [false], [true], [false]]);
        assert.equal (await page.evaluate (() => window.othersSaw), 0);
    });
});

test ("failed saves keep the new look for this page and are written to the console", async () => {
    const replies = {
        getThemes: { themes: allThemes, selected: "" },
        selectTheme: { success: false, error: "Could not save the theme" },
        setDarkMode: { success: false, error: "Could not save dark mode" },
    };
    const expected = ["Error saving theme: Could not save the theme", "Error saving dark mode: Could not save dark mode"];

    await withPage ({ replies }, async ({ page }) => {
        await page.evaluate (() => window.themes.loadThemes ());
        await page.evaluate (() => document.getElementById ("theme-dropdown")
                                        .dispatchEvent (new CustomEvent ("change", { detail: { value: 1 } })));
        // Answered, though not stored: the callback runs all the same.
        await waitInPage (page, "the theme-changed callback", () => window.themeChanges === 1);
        await page.evaluate (() => document.getElementById ("theme-toggle-btn").click ());
        await eventually (() => session.problems.length === expected.length);

        await expectLinks (page, nightInForce);
        assert.equal (await page.evaluate (() => document.body.classList.contains ("dark")), true);
    }, expected);
});

test ("a theme reply that is not a list, or none at all, leaves the list and the links alone", async () => {
    for (const reply of [null, {}, { themes: "studio.css" }, { success: false, error: "x" }, undefined]) {
        const replies = reply === undefined ? {} : { getThemes: reply };

        await withPage ({ themeHref: "themes/night.css", layoutHref: "themes/night.halcyra.css", replies }, async ({ page }) => {
            const before = await menu (page);
            // Without an answer the call stays open: the page must not wait for it.
            if (reply !== undefined)
                await page.evaluate (() => window.themes.loadThemes ());
            else
                await page.evaluate (() => { window.themes.loadThemes (); });
            await sleep (100);

            assert.deepEqual (await menu (page), before, JSON.stringify (reply));
            await expectLinks (page, nightInForce);
        });
    }
});

test ("the page shows once every promise has settled and the fonts are ready", async () => {
    await withPage ({}, async ({ page }) => {
        const loading = () => page.evaluate (() => document.body.classList.contains ("loading"));
        assert.equal (await loading (), true);

        // Rejections count as settled.
        await page.evaluate (() => {
            window.pending = Promise.withResolvers ();
            window.themes.showWhenReady ([Promise.reject (new Error ("no answer")), window.pending.promise], 60000);
        });
        await page.evaluate (() => document.fonts.ready);
        await sleep (200);
        assert.equal (await loading (), true);

        await page.evaluate (() => window.pending.reject (new Error ("no answer either")));
        await waitInPage (page, "the page to show", () => ! document.body.classList.contains ("loading"));
        assert.equal (await page.evaluate (() => document.fonts.check ("13px InterVariable")), true);
    });
});

test ("a promise that never settles delays the page by the time limit, 2500 ms unless given", async () => {
    for (const limit of [undefined, 600]) {
        await withPage ({}, async ({ page }) => {
            const started = await page.evaluate ((timeout) => {
                window.themes.showWhenReady ([new Promise (() => {})], timeout);
                return performance.now ();
            }, limit);
            await waitInPage (page, "the page to show by its time limit", () => ! document.body.classList.contains ("loading"));
            const waited = await page.evaluate ((from) => performance.now () - from, started);
            console.log (`# limit ${limit ?? "default"}: shown after ${Math.round (waited)} ms`);
            assert.ok (waited >= (limit ?? 2500) - 5, `shown after ${waited} ms`);
        });
    }
});
