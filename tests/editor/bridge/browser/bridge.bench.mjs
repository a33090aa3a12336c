// Latency through Chromium and the headless page host: a native call's round trip as the
// page sees it, and an event's delivery from the host's command to the page's listener.
//   PELK_PAGE_HOST=path/to/pelk_page_host node bridge.bench.mjs [count]
import { performance } from "node:perf_hooks";
import { openBridgePage } from "./harness.mjs";

const count = Number (process.argv[2] ?? 500);

function summary (name, samples) {
    const sorted = [...samples].sort ((a, b) => a - b);
    const at = (q) => sorted[Math.min (sorted.length - 1, Math.floor (q * sorted.length))];
    console.log (`${name}: median ${at (0.5).toFixed (3)} ms, p99 ${at (0.99).toFixed (3)} ms (${sorted.length} samples)`);
}

const bridge = await openBridgePage (process.env.PELK_PAGE_HOST);

try {
    const roundTrips = await bridge.page.evaluate (async (n) => {
        const times = [];
        for (let i = 0; i < n; ++i) {
            const start = performance.now ();
            await window.echo (i);
            times.push (performance.now () - start);
        }
        return times;
    }, count);
    summary ("native call round trip", roundTrips);

    // One event at a time, each sent after the previous one arrived.
    const delays = [];
    for (let i = 0; i < count; ++i) {
        const sentAt = performance.timeOrigin + performance.now ();
        bridge.sendCommand (`emit benchTick ${i}`);
        await bridge.page.waitForFunction ((n) => window.eventArrivals.length > n, i, { polling: "raf" });
        const arrivedAt = await bridge.page.evaluate ((n) => window.eventArrivals[n], i);
        delays.push (arrivedAt - sentAt);
    }
    summary ("event delivery", delays);
} finally {
    await bridge.close ();
}
