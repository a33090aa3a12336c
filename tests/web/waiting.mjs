// Waits that hold on a loaded machine: each waits for a condition, gives up only after a bound
// generous enough for a busy 2-core machine, and then says what it was waiting for.
export const generousWait = 60_000;

/** Resolves once the page function returns a truthy value; fails naming `what` when it gives up. */
export async function waitInPage (page, what, condition, argument, { timeout = generousWait, polling = "raf" } = {}) {
    try {
        return await page.waitForFunction (condition, argument, { timeout, polling });
    } catch (error) {
        throw new Error (`gave up after ${timeout} ms waiting for ${what}: ${error.message.split ("\n")[0]}`, { cause: error });
    }
}

/** Resolves once the check, run in node, returns true; fails naming `what` when it gives up. */
export async function waitFor (what, check, { timeout = generousWait, interval = 50 } = {}) {
    const deadline = Date.now () + timeout;
    while (! await check ()) {
        if (Date.now () > deadline)
            throw new Error (`gave up after ${timeout} ms waiting for ${what}`);
        await new Promise ((resolve) => setTimeout (resolve, interval));
    }
}
