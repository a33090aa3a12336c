// Debian's chromium for the page tests, and the folder where their screenshots are kept.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { tmpdir } from "node:os";
import { chromium } from "playwright-core";

export function launchChromium () {
    return chromium.launch ({
        executablePath: "/usr/bin/chromium",
        headless: true,
        args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
               "--disable-sync", "--no-first-run"],
    });
}

/** The folder for screenshots kept as test artefacts: CTest's, else a temporary one. */
export function artifactFolder () {
    const folder = process.env.PELK_TEST_ARTIFACTS ?? join (tmpdir (), "pelk-page-artifacts");
    mkdirSync (folder, { recursive: true });
    return folder;
}

export const artifactPath = (name) => join (artifactFolder (), name);
