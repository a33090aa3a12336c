// Serves the page's files statically on 127.0.0.1 and opens the page in Debian's chromium.
// The page controller is always replaced by a stand-in (the static page has no plug-in to
// talk to); the theme's files are served when they exist and stood in for otherwise.
import { createServer } from "node:http";
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";

const webFolder = new URL ("../../web/", import.meta.url).pathname;
const standInFolder = new URL ("./stand-ins/", import.meta.url).pathname;
const toolsFile = new URL ("./page-tools.js", import.meta.url).pathname;
const fontFile = new URL ("../../node_modules/inter-ui/variable/InterVariable.woff2", import.meta.url).pathname;

export const compact = { width: 832, height: 520 };
export const expanded = { width: 1240, height: 785 };

const mimeTypes = { html: "text/html", js: "text/javascript", css: "text/css", woff2: "font/woff2" };

function fileFor (name) {
    if (name === "InterVariable.woff2")
        return fontFile;
    const own = join (webFolder, name);
    const standIn = join (standInFolder, name);
    if (name !== "halcyra.js" && existsSync (own))
        return own;
    return existsSync (standIn) ? standIn : null;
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
    const browser = await chromium.launch ({
        executablePath: "/usr/bin/chromium",
        headless: true,
        args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
               "--disable-sync", "--no-first-run"],
    });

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
            await page.waitForFunction (() => window.testReady === true);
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

/** The folder for screenshots kept as test artefacts. */
export function artifactFolder () {
    const folder = process.env.PELK_TEST_ARTIFACTS ?? join (tmpdir (), "pelk-page-artifacts");
    mkdirSync (folder, { recursive: true });
    return folder;
}
