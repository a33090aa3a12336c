// Opens the theme tests' page in Debian's chromium. The page's files are served from web/
// (with the npm files the editor carries) under one origin, as the editor's resource provider
// does; a stand-in for the native side answers the functions the theme script calls, with
// the replies the test sets, and records every call.
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { extname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const origin = "http://halcyra.test/";
const repository = fileURLToPath (new URL ("../../", import.meta.url));
const pagesFolder = fileURLToPath (new URL ("./theme-pages/", import.meta.url));

// Served from npm, as the editor's build carries them.
const packageFiles = {
    "index.js": "node_modules/juce-framework-frontend-mirror/index.js",
    "check_native_interop.js": "node_modules/juce-framework-frontend-mirror/check_native_interop.js",
    "InterVariable.woff2": "node_modules/inter-ui/variable/InterVariable.woff2",
};

const contentTypes = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".woff2": "font/woff2" };

export const nativeFunctions = ["getThemes", "selectTheme", "setDarkMode"];

/** The system's colour scheme and the served body class, and whether the page is dark. */
export const colourModes = [
    { colorScheme: "light", bodyClass: "light", dark: false },
    { colorScheme: "dark", bodyClass: "light", dark: false },
    { colorScheme: "light", bodyClass: "", dark: false },
    { colorScheme: "dark", bodyClass: "dark", dark: true },
    { colorScheme: "light", bodyClass: "dark", dark: true },
    { colorScheme: "dark", bodyClass: "", dark: true },
];

/** Where screenshots are kept for a person to look at. */
export function artifactPath (name) {
    const folder = process.env.PELK_TEST_ARTIFACTS ?? join (repository, "build", "test-artifacts", "web");
    mkdirSync (folder, { recursive: true });
    return join (folder, name);
}

// The built-in layout is a marker stylesheet, so that a test sees which layout is in force.
function findFile (name) {
    if (name.startsWith ("themes/") || name.startsWith ("theme-test."))
        return join (pagesFolder, name);

    if (name === "halcyra.css")
        return join (pagesFolder, "layout.css");

    return join (repository, packageFiles[name] ?? join ("web", name));
}

// The page as the resource provider rewrites it: the body's colour class and both links.
function rewritePage (text, { bodyClass, themeHref, layoutHref }) {
    return text.replace ("_theme_", bodyClass)
               .replace ('href="studio.css"', `href="${themeHref}"`)
               .replace ('href="halcyra.css"', layoutHref === "" ? "disabled" : `href="${layoutHref}"`);
}

/**
 * One browser page for a test file's tests. `load` opens the test page afresh: `bodyClass`
 * stands for the served colour mode ("" for none), `themeHref` and `layoutHref` for the
 * served links (an empty layout: a full theme), `colorScheme` for the system's, `replies`
 * for the native side's answers by function name (a function without a reply never
 * answers). Any console warning or error since the last load, a function unknown to the
 * backend among them, is in `problems`.
 */
export async function openThemeSession () {
    const browser = await chromium.launch ({
        executablePath: "/usr/bin/chromium",
        headless: true,
        args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
               "--disable-sync", "--no-first-run"],
    });
    const page = await browser.newPage ({ viewport: { width: 832, height: 520 } });
    const problems = [];
    let served = {};

    page.on ("console", (message) => {
        if (message.type () === "warning" || message.type () === "error")
            problems.push (message.text ());
    });
    page.on ("pageerror", (error) => problems.push (error.message));

    await page.route (origin + "**", (route) => {
        const name = decodeURIComponent (new URL (route.request ().url ()).pathname.slice (1));
        const file = findFile (name);

        if (! existsSync (file))
            return route.fulfill ({ status: 404, body: "" });

        const body = name === "theme-test.html" ? rewritePage (readFileSync (file, "utf8"), served) : readFileSync (file);
        return route.fulfill ({ body, contentType: contentTypes[extname (name)] });
    });

    await page.addInitScript ((functions) => {
        window.nativeCalls = [];
        window.nativeReplies = {};
        window.__JUCE__ = {
            initialisationData: {
                __juce__platform: ["linux"],
                __juce__functions: functions,
                __juce__registeredGlobalEventIds: [],
                __juce__sliders: [],
                __juce__toggles: [],
                __juce__comboBoxes: [],
            },
            postMessage (text) {
                const { eventId, payload } = JSON.parse (text);

                if (eventId !== "__juce__invoke")
                    return;

                window.nativeCalls.push ({ name: payload.name, params: payload.params });

                if (! (payload.name in window.nativeReplies))
                    return;

                const result = JSON.stringify ({ promiseId: payload.resultId, result: window.nativeReplies[payload.name] });
                setTimeout (() => window.__JUCE__.backend.emitByBackend ("__juce__complete", result), 0);
            },
        };
    }, nativeFunctions);

    const setReplies = (replies) => page.evaluate ((r) => Object.assign (window.nativeReplies, r), replies);

    return {
        page,
        problems,
        setReplies,
        calls: (name) => page.evaluate ((n) => window.nativeCalls.filter ((c) => c.name === n).map ((c) => c.params), name),
        async load ({ bodyClass = "light", themeHref = "studio.css", layoutHref = "halcyra.css", colorScheme = "light",
                      replies = {} } = {}) {
            served = { bodyClass, themeHref, layoutHref };
            problems.length = 0;
            await page.emulateMedia ({ colorScheme });
            await page.goto (origin + "theme-test.html");
            await page.waitForFunction (() => window.testReady === true);
            await setReplies (replies);
        },
        close: () => browser.close (),
    };
}
