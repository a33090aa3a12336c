// Tools the page tests load into the page: how an element shows, and a record of the
// events the framework sends.
window.tools = {
    /** Opacity as seen, its ancestors' included. */
    opacity (element) {
        let opacity = 1;
        for (let e = element; e !== null; e = e.parentElement)
            opacity *= Number (getComputedStyle (e).opacity);
        return opacity;
    },

    /** "missing", "hidden", "dimmed" or "shown". */
    state (selector) {
        const element = document.querySelector (selector);
        if (element === null)
            return "missing";
        if (! element.checkVisibility ({ visibilityProperty: true }) || element.getClientRects ().length === 0)
            return "hidden";
        return this.opacity (element) < 0.5 ? "dimmed" : "shown";
    },

    /** Records every change, toggle and defaultReset event on these elements, and no longer
        those of an earlier call. */
    record (selectors) {
        for (const [element, type, listener] of this.listeners ?? [])
            element.removeEventListener (type, listener);
        this.listeners = [];
        window.recorded = [];
        for (const selector of selectors) {
            const element = document.querySelector (selector);
            for (const type of ["change", "toggle", "defaultReset"]) {
                const listener = (event) => window.recorded.push ({
                    on: selector, type, bubbles: event.bubbles, detail: event.detail ?? null });
                element.addEventListener (type, listener);
                this.listeners.push ([element, type, listener]);
            }
        }
    },

    box (selector) {
        const { left, top, width, height } = document.querySelector (selector).getBoundingClientRect ();
        return { left, top, width, height };
    },

    data (selector) {
        return { ...document.querySelector (selector).dataset };
    },
};
