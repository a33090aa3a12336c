// The theme script's handling of a getThemes reply, in node without a browser.
import { test } from "node:test";
import assert from "node:assert/strict";
import "./node-page.mjs";

const { readThemeReply } = await import ("../../web/themes.js");

const studio = { file: "", name: "Studio", href: "studio.css", layout: "halcyra.css" };
const night = { file: "night.css", name: "Night", href: "themes/night.css", layout: "themes/night.halcyra.css" };
const full = { file: "full.css", name: "Full", href: "themes/full.css", layout: "" };

test ("a reply without a theme list is ignored", () => {
    for (const reply of [undefined, null, "themes", 7, {}, { themes: null }, { themes: { 0: studio } }, { themes: "studio.css" }])
        assert.equal (readThemeReply (reply), null, JSON.stringify (reply));
});

test ("the selected theme is found by its file, else the built-in one first in the list", () => {
    const themes = [studio, night, full];
    const cases = [
        ["night.css", 1],
        ["full.css", 2],
        ["", 0],
        // The stored file has gone from disk, or the reply names none.
        ["gone.css", 0],
        [undefined, 0],
        [1, 0],
        // File names compare exactly, as the native side stores them.
        ["Night.css", 0],
    ];

    for (const [selected, expected] of cases) {
        const list = readThemeReply ({ themes, selected });
        assert.equal (list.selected, expected, `selected ${JSON.stringify (selected)}`);
        assert.deepEqual (list.themes, themes);
    }
});

test ("every field of an entry is text, whatever the reply holds", () => {
    const list = readThemeReply ({ themes: [null, { name: 5, file: ["x"], href: { a: 1 } }, "text", { ...night, extra: true }],
                                   selected: "night.css" });
    const empty = { file: "", name: "", href: "", layout: "" };
    assert.deepEqual (list.themes, [empty, empty, empty, night]);
    assert.equal (list.selected, 3);
});

test ("an empty list has no theme to select", () => {
    assert.deepEqual (readThemeReply ({ themes: [], selected: "" }), { themes: [], selected: 0 });
});
