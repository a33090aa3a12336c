// A page in Debian's chromium through JUCE's real front-end library, against a stand-in for
// the plug-in's native side. The page's files are served from web/ (with the npm files the
// editor carries) under one origin, as the editor's resource provider does, the page rewritten
// as it rewrites it. The stand-in answers native functions with the replies a test sets (a
// function without a reply never answers), keeps the relays' states as the editor's relays
// do (properties, then the value, on the page's first request; every value the page sends is
// recorded and echoed back, as the parameter attachments do), and records every call.
import { existsSync, readFileSync } from "node:fs";
import { extname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { launchChromium } from "./browser.mjs";
import { waitInPage } from "./waiting.mjs";

export const origin = "http://halcyra.test/";
export const repository = fileURLToPath (new URL ("../../", import.meta.url));
const standInFolder = fileURLToPath (new URL ("./stand-ins/", import.meta.url));

// Served from npm, as the editor's build carries them.
const packageFiles = {
    "index.js": "node_modules/juce-framework-frontend-mirror/index.js",
    "check_native_interop.js": "node_modules/juce-framework-frontend-mirror/check_native_interop.js",
    "InterVariable.woff2": "node_modules/inter-ui/variable/InterVariable.woff2",
};

/** A served name's file: the page's own files, or JUCE's library and the typeface. */
export const pageFile = (name) => join (repository, packageFiles[name] ?? join ("web", name));

const contentTypes = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".woff2": "font/woff2" };

/** The system's colour scheme and the served body class, and whether the page is dark. */
export const colourModes = [
    { colorScheme: "light", bodyClass: "light", dark: false },
    { colorScheme: "dark", bodyClass: "light", dark: false },
    { colorScheme: "light", bodyClass: "", dark: false },
    { colorScheme: "dark", bodyClass: "dark", dark: true },
    { colorScheme: "light", bodyClass: "dark", dark: true },
    { colorScheme: "dark", bodyClass: "", dark: true },
];

// The page as the resource provider rewrites it: the body's colour class and both links.
function rewritePage (text, { bodyClass, themeHref, layoutHref }) {
    return text.replace ("_theme_", bodyClass)
               .replace ('href="studio.css"', `href="${themeHref}"`)
               .replace ('href="halcyra.css"', layoutHref === "" ? "disabled" : `href="${layoutHref}"`);
}

// Runs in the page before any of its scripts: the bridge object JUCE's library expects.
function installStandIn ({ platform, functions, relays }) {
    const native = {
        calls: [],
        replies: {},
        relayWrites: [],
        gestures: [],
        rejects: [],
        relays: {},
    };
    window.native = native;

    const emit = (eventId, payload) =>
        setTimeout (() => window.__JUCE__.backend.emitByBackend (eventId, JSON.stringify (payload)), 0);
    const prefixes = { slider: "__juce__slider", toggle: "__juce__toggle", comboBox: "__juce__comboBox" };
    const send = (relay, eventType) =>
        emit (relay.identifier, eventType === "propertiesChanged" ? { eventType, ...relay.properties } : { eventType, value: relay.value });

    for (const relay of relays)
        native.relays[prefixes[relay.kind] + relay.name] = { ...relay, identifier: prefixes[relay.kind] + relay.name };

    const relayNamed = (name) => Object.values (native.relays).find ((relay) => relay.name === name);

    /** A value set by the host (automation, a preset, a restored state). */
    native.hostSets = (name, value) => {
        const relay = relayNamed (name);
        relay.value = value;
        send (relay, "valueChanged");
    };
    native.hostSetsProperties = (name, properties) => {
        const relay = relayNamed (name);
        Object.assign (relay.properties, properties);
        send (relay, "propertiesChanged");
    };
    native.valueOf = (name) => relayNamed (name).value;
    native.emit = emit;

    const kinds = (kind) => relays.filter ((relay) => relay.kind === kind).map ((relay) => relay.name);
    window.__JUCE__ = {
        initialisationData: {
            __juce__platform: [platform],
            __juce__functions: functions,
            __juce__registeredGlobalEventIds: [],
            __juce__sliders: kinds ("slider"),
            __juce__toggles: kinds ("toggle"),
            __juce__comboBoxes: kinds ("comboBox"),
        },
        postMessage (text) {
            const { eventId, payload } = JSON.parse (text);

            if (eventId === "__juce__invoke") {
                native.calls.push ({ name: payload.name, params: payload.params });

                if (payload.name in native.replies)
                    emit ("__juce__complete", { promiseId: payload.resultId, result: native.replies[payload.name] });

                return;
            }

            const relay = native.relays[eventId];

            if (relay === undefined)
                return;

            if (payload.eventType === "requestInitialUpdate") {
                send (relay, "propertiesChanged");
                send (relay, "valueChanged");
            } else if (payload.eventType === "valueChanged") {
                native.relayWrites.push ([relay.name, payload.value]);
                relay.value = payload.value;
                send (relay, "valueChanged");
            } else {
                native.gestures.push ([relay.name, payload.eventType]);
            }
        },
    };
}

/**
 * One browser for a test file's tests. `load` opens `pageName` afresh in a new browser
 * context of the given `viewport`: `bodyClass` stands for the served colour mode ("" for
 * none), `themeHref` and `layoutHref` for the served links (an empty layout: a full theme),
 * `colorScheme` for the system's, `replies` for the native side's answers by function name,
 * `relays` for the relays' starting states, `platform` for the one JUCE's library names,
 * `ratio` for the device pixel ratio; `clock` installs Playwright's clock and `initScripts`
 * run before the page's own. `findFile` maps a served name to a file (null: not found);
 * `rejecting` serves JUCE's library behind a wrapper whose calls of the functions named in
 * `window.native.rejects` are rejected. Any console warning or error since the last load, a
 * function or relay unknown to the backend among them, is in `problems`.
 */
export async function openNativeSession ({ pageName, findFile = pageFile, functions, relays = [],
                                           platform: defaultPlatform = "linux",
                                           viewport: defaultViewport = { width: 832, height: 520 }, rejecting = false }) {
    const browser = await launchChromium ();
    const problems = [];
    let context = null;
    let page = null;

    const fileFor = (name) => {
        if (rejecting && name === "index.js")
            return join (standInFolder, "rejecting-index.js");
        return findFile (rejecting && name === "juce-index.js" ? "index.js" : name);
    };

    async function openPage (viewport, ratio, served) {
        await context?.close ();
        context = await browser.newContext ({ viewport, deviceScaleFactor: ratio });
        page = await context.newPage ();
        page.on ("console", (message) => {
            if (message.type () === "warning" || message.type () === "error")
                problems.push (message.text ());
        });
        page.on ("pageerror", (error) => problems.push (error.message));
        await page.route (origin + "**", (route) => {
            const name = decodeURIComponent (new URL (route.request ().url ()).pathname.slice (1));
            const file = fileFor (name);

            if (file === null || ! existsSync (file))
                return route.fulfill ({ status: 404, body: "" });

            const body = name === pageName ? rewritePage (readFileSync (file, "utf8"), served) : readFileSync (file);
            return route.fulfill ({ body, contentType: contentTypes[extname (name)] });
        });
    }

    return {
        get page () { return page; },
        problems,
        setReplies: (replies) => page.evaluate ((r) => Object.assign (window.native.replies, r), replies),
        calls: (name) => page.evaluate ((n) => window.native.calls.filter ((c) => c.name === n).map ((c) => c.params), name),
        async load ({ bodyClass = "light", themeHref = "studio.css", layoutHref = "halcyra.css", colorScheme = "light",
                      replies = {}, relays: relayStates = relays, viewport = defaultViewport, ratio = 1,
                      platform = defaultPlatform, clock = false, initScripts = [], ready = () => window.testReady === true } = {}) {
            problems.length = 0;
            await openPage (viewport, ratio, { bodyClass, themeHref, layoutHref });
            await page.emulateMedia ({ colorScheme });

            if (clock)
                await page.clock.install ();

            // The replies are in place before the page's first call.
            await page.addInitScript (installStandIn, { platform, functions, relays: relayStates });
            await page.addInitScript ((r) => Object.assign (window.native.replies, r), replies);

            for (const script of initScripts)
                await page.addInitScript (script);

            await page.goto (origin + pageName);
            await waitInPage (page, `${pageName} to be ready`, ready);
        },
        close: () => browser.close (),
    };
}
