// The test relay: stands where the web-view helper would, between the headless page host and a
// page in Debian's chromium. It speaks the channel's frames with the host over the host's
// standard input and output, serves the page's requests with the host's answers, gives the page
// window.__JUCE__ before its scripts run, and carries page messages and backend events both
// ways. The page, the front-end library and the native side are the real ones; only the
// transport differs: the page's address is http://juce.backend/, which the browser never
// resolves, since every request to it is answered here.
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { chromium } from "playwright-core";
import { encode, FrameDecoder, Kind, numberField, numberOf } from "./frames.mjs";
import { waitInPage } from "../../../web/waiting.mjs";

const pagesFolder = new URL ("./pages/", import.meta.url).pathname;
const schemeRoot = "juce://juce.backend/";
const browserRoot = "http://juce.backend/";

/** The bridge alone, serving the test pages itself. */
export function openBridgePage (pageHostPath) {
    return openPage (pageHostPath, ["--pages", pagesFolder], "bridge-test.html", {});
}

/** The real editor, whose own pages stand in for the test page: the browser is handed the
    test page's files under the editor's root, and the host gets a home folder of its own
    for the settings that the page's calls write. */
export function openEditorPage (pageHostPath) {
    return openEditor (pageHostPath, "protocol-test.html", ["protocol-test.html", "protocol-test.js"]);
}

/** The real editor with its own page, ready once the page shows; `home` is the host's home
    folder, for the settings and themes a test puts there. `models` names the model files the
    host installs (the host's own one when not given). */
export function openProductPage (pageHostPath, context = {}, models = undefined) {
    return openEditor (pageHostPath, "HalcyraUI.html", [], () => ! document.body.classList.contains ("loading"), context,
                       models === undefined ? [] : ["--models", models.join (",")]);
}

async function openEditor (pageHostPath, pageName, testFiles, ready, context, editorArguments = []) {
    const home = mkdtempSync (join (tmpdir (), "pelk-page-home-"));
    const opened = await openPage (pageHostPath, ["--editor", ...editorArguments], pageName, { HOME: home }, testFiles, ready, () =>
        rmSync (home, { recursive: true, force: true }), context);
    return {
        ...opened,
        home,
        /** Resolves once the editor's loadSetting answers `value` for `name`: a setting the page
            saves crosses the channel after the page has moved on. */
        async settingHolds (name, value) {
            await waitInPage (opened.page, `the editor holding ${name} = ${value}`, async ([settingName, expected]) => {
                const reply = await (await import ("./index.js")).getNativeFunction ("loadSetting") (settingName);
                return String (reply?.value) === String (expected);
            }, [name, value], { polling: 100 });
        },
    };
}

/** The page host's side of the channel: frames by kind to handlers, and a way to send. */
function connect (host, handlers) {
    const decoder = new FrameDecoder ();

    host.stdout.on ("data", (bytes) => {
        decoder.feed (bytes);

        for (let frame; (frame = decoder.next ()) !== null;)
            handlers[frame.kind]?.(frame.fields);
    });

    return (kind, fields) => host.stdin.write (encode (kind, fields));
}

/** The script the helper injects at document start, with the browser's way to post. */
function interopScript (generation, initialisationJson) {
    return `window.__JUCE__ = {
        initialisationData: ${initialisationJson},
        postMessage: (text) => window.__pelkPost (${generation}, String (text)),
    };`;
}

async function openPage (pageHostPath, hostArguments, pageName, environment, testFiles = [],
                         ready = () => window.testReady === true, cleanUp = () => {}, context = {}) {
    const host = spawn (pageHostPath, hostArguments, { stdio: ["pipe", "pipe", "inherit", "pipe"],
                                                       env: { ...process.env, ...environment } });
    const commands = host.stdio[3];
    const answers = createInterface ({ input: commands });
    const nextAnswer = () => new Promise ((resolve) => answers.once ("line", resolve));

    const browser = await chromium.launch ({
        executablePath: "/usr/bin/chromium",
        headless: true,
        args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
               "--disable-sync", "--no-first-run"],
    });
    const page = await browser.newPage (context);
    const warnings = [];
    page.on ("console", (message) => {
        if (message.type () === "warning" || message.type () === "error")
            warnings.push (message.text ());
    });
    page.on ("pageerror", (error) => warnings.push (error.message));

    let nextRequest = 0;
    let drags = 0;
    const pendingRequests = new Map ();
    let events = Promise.resolve ();
    let firstLoad;
    const loaded = new Promise ((resolve) => { firstLoad = resolve; });

    const send = connect (host, {
        [Kind.load]: ([generation, url, initialisation]) => firstLoad ({ generation: numberOf (generation),
                                                                          url: url.toString (),
                                                                          initialisation: initialisation.toString () }),
        [Kind.resourceAnswer]: ([id, status, mimeType, body]) => {
            const fulfil = pendingRequests.get (numberOf (id));
            pendingRequests.delete (numberOf (id));
            fulfil?.({ status: numberOf (status), contentType: mimeType.toString () || "text/plain", body });
        },
        // One event after the other, in the order the host sent them.
        [Kind.backendEvent]: ([eventId, payload]) => {
            events = events.then (() => page.evaluate (([id, json]) => window.__JUCE__?.backend?.emitByBackend (id, json),
                                                       [eventId.toString (), payload.toString ()]))
                           .catch (() => {});
        },
        // Nobody holds a pointer here, so no drag ever starts; the request is counted.
        [Kind.drag]: ([id]) => {
            drags += 1;
            send (Kind.dragResult, [id, numberField (0)]);
        },
    });
    send (Kind.window, [numberField (0)]);

    const { generation, url, initialisation } = await loaded;
    if (! url.startsWith (schemeRoot))
        throw new Error (`the host loaded ${url}`);

    await page.exposeFunction ("__pelkPost", (pageGeneration, text) => send (Kind.pageMessage, [numberField (pageGeneration), text]));
    await page.addInitScript (interopScript (generation, initialisation));

    await page.route (browserRoot + "**", (route) => {
        const id = nextRequest++;
        const path = route.request ().url ().slice (browserRoot.length - 1);
        pendingRequests.set (id, (answer) => route.fulfill (answer));
        send (Kind.resourceRequest, [numberField (id), path]);
    });

    // Registered later, so they win over the host's answers.
    for (const name of testFiles)
        await page.route (browserRoot + name, (route) => route.fulfill ({
            body: readFileSync (join (pagesFolder, name)),
            contentType: name.endsWith (".html") ? "text/html" : "text/javascript",
        }));

    await page.goto (browserRoot + pageName);
    await waitInPage (page, `${pageName} to show`, ready);

    return {
        page,
        warnings,
        /** How many drags out of the window the host asked for. */
        drags: () => drags,
        /** Loads the page again, as the editor does when its window is shown again. */
        async reload () {
            await page.reload ();
            await waitInPage (page, `${pageName} to show again`, ready);
        },
        /** Sends one command line to the host and resolves with its answer. */
        hostCommand (command) {
            const answer = nextAnswer ();
            commands.write (command + "\n");
            return answer;
        },
        /** Writes a command without waiting for the answer. */
        sendCommand (command) {
            commands.write (command + "\n");
        },
        async close () {
            await browser.close ();
            commands.end ();
            if (host.exitCode === null)
                await new Promise ((resolve) => host.once ("exit", resolve));
            cleanUp ();
        },
    };
}
