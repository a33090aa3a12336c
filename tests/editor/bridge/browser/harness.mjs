// Starts the headless page host, opens its test page in Debian's chromium and lets the
// caller drive both.
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import { chromium } from "playwright-core";

const pagesFolder = new URL ("./pages/", import.meta.url).pathname;

export async function openBridgePage (pageHostPath) {
    const host = spawn (pageHostPath, ["--pages", pagesFolder], { stdio: ["pipe", "pipe", "inherit"] });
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

    await page.goto (root + "bridge-test.html");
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
        },
    };
}
