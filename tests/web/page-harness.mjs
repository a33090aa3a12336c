// Serves the page's files statically on 127.0.0.1 and opens the page in Debian's chromium.
// The page controller is replaced by a stand-in that sets the container's classes and the
// scale keys directly, so that these tests see the markup, the layout, the theme and the
// control framework without a plug-in behind them.
import { createServer } from "node:http";
import { existsSync, readFileSync } from "node:fs";
import { launchChromium } from "./browser.mjs";
import { pageFile } from "./native-harness.mjs";
import { waitInPage } from "./waiting.mjs";

export { artifactFolder } from "./browser.mjs";

const standInController = new URL ("./stand-ins/halcyra.js", import.meta.url).pathname;
const toolsFile = new URL ("./page-tools.js", import.meta.url).pathname;

export const compact = { width: 832, height: 520 };
export const expanded = { width: 1240, height: 785 };

const mimeTypes = { html: "text/html", js: "text/javascript", css: "text/css", woff2: "font/woff2" };

function fileFor (name) {
    const file = name === "halcyra.js" ? standInController : pageFile (name);
    return existsSync (file) ? file : null;
}

/** The page as the resource provider serves it, with the colour mode written in. */
function serve (request, response) {
    const name = new URL (request.url, "http://page").pathname.slice (1) || "HalcyraUI.html";
    // Chromium asks for an icon of its own accord; the page has none.
    if (name === "favicon.ico") {
        response.writeHead (204).end ();
        return;
    }
    const file = /^[\w.-]+$/.test (name) ? fileFor (name) : null;
    if (file === null) {
        response.writeHead (404).end ();
        return;
    }
    let body = readFileSync (file);
    if (name === "HalcyraUI.html")
        body = body.toString ().replace ("_theme_", new URL (request.url, "http://page").searchParams.get ("mode") ?? "light");
    response.writeHead (200, { "Content-Type": mimeTypes[name.split (".").pop ()] ?? "application/octet-stream" });
    response.end (body);
}

/** Starts the server and the browser; close() ends both. */
export async function startBrowser () {
    const server = createServer (serve);
    await new Promise ((resolve) => server.listen (0, "127.0.0.1", resolve));
    const root = `http://127.0.0.1:${server.address ().port}/`;
    const browser = await launchChromium ();

    return {
        /** A fresh page at a window size; any console error, page error or failed request
            is collected in errors. clock: install a controlled clock before the page loads. */
        async open ({ size = compact, mode = "light", clock = false, touch = false } = {}) {
            const context = await browser.newContext ({ viewport: size, hasTouch: touch });
            const page = await context.newPage ();
            const errors = [];
            page.on ("console", (message) => {
                if (message.type () === "error")
                    errors.push (message.text ());
            });
            page.on ("pageerror", (error) => errors.push (error.message));
            page.on ("requestfailed", (request) => errors.push ("failed: " + request.url ()));
            if (clock)
                await page.clock.install ();
            await page.goto (`${root}HalcyraUI.html?mode=${mode}`);
            await waitInPage (page, "the page to be ready", () => window.testReady === true);
            // Dimming and hover fade in; the tests look at where they end.
            await page.addStyleTag ({ content: "*, *::before, *::after { transition: none !important; }" });
            await page.addScriptTag ({ path: toolsFile });
            return { page, errors, close: () => context.close () };
        },
        async close () {
            await browser.close ();
            await new Promise ((resolve) => server.close (resolve));
        },
    };
}
