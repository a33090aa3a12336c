// Starts the headless page host, opens a test page in Debian's chromium and lets the
// caller drive both.
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { chromium } from "playwright-core";

const pagesFolder = new URL ("./pages/", import.meta.url).pathname;

/** The bridge alone, serving the test pages itself. */
export function openBridgePage (pageHostPath) {
    return openPage (pageHostPath, ["--pages", pagesFolder], "bridge-test.html", {});
}

/** The real editor, whose own pages stand in for the test page: the browser is handed the
    test page's files under the editor's root, and the host gets a home folder of its own
    for the settings that the page's calls write. */
export function openEditorPage (pageHostPath) {
    const home = mkdtempSync (join (tmpdir (), "pelk-page-home-"));
    const testFiles = ["protocol-test.html", "protocol-test.js"];
    return openPage (pageHostPath, ["--editor"], "protocol-test.html", { HOME: home }, testFiles, () =>
        rmSync (home, { recursive: true, force: true }));
}

async function openPage (pageHostPath, hostArguments, pageName, environment, testFiles = [], cleanUp = () => {}) {
    const host = spawn (pageHostPath, hostArguments, { stdio: ["pipe", "pipe", "inherit"],
                                                       env: { ...process.env, ...environment } });
    const lines = createInterface ({ input: host.stdout });
    const nextLine = () => new Promise ((resolve) => lines.once ("line", resolve));
    const root = await nextLine ();

    const browser = await chromium.launch ({
        executablePath: "/usr/bin/chromium",
        headless: true,
        args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
               "--disable-sync", "--no-first-run"],
    });
    const page = await browser.newPage ();
    const warnings = [];
    page.on ("console", (message) => {
        if (message.type () === "warning" || message.type () === "error")
            warnings.push (message.text ());
    });
    page.on ("pageerror", (error) => warnings.push (error.message));

    for (const name of testFiles)
        await page.route (root + name, (route) => route.fulfill ({
            body: readFileSync (join (pagesFolder, name)),
            contentType: name.endsWith (".html") ? "text/html" : "text/javascript",
        }));

    await page.goto (root + pageName);
    await page.waitForFunction (() => window.testReady === true);

    return {
        root,
        page,
        warnings,
        /** Sends one command line to the host and resolves with its answer. */
        hostCommand (command) {
            const answer = nextLine ();
            host.stdin.write (command + "\n");
            return answer;
        },
        /** Writes a command without waiting for the answer. */
        sendCommand (command) {
            host.stdin.write (command + "\n");
        },
        async close () {
            await browser.close ();
            host.stdin.end ();
            if (host.exitCode === null)
                await new Promise ((resolve) => host.once ("exit", resolve));
            cleanUp ();
        },
    };
}
