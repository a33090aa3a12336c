// Tools the live view's tests load into the page: the rolls' pixels as drawn, theme colours
// as the canvas paints them, and a count of the clears that start each drawing of a roll.
window.canvasTools = {
    size (id) {
        const { width, height } = document.getElementById (id).getBoundingClientRect ();
        return { width, height };
    },

    /** [r, g, b, a] of the device pixel under a point given in the canvas's CSS pixels. */
    pixel (id, x, y) {
        const canvas = document.getElementById (id);
        const ratio = canvas.width / canvas.getBoundingClientRect ().width;
        // Read from a copy: reading the roll's own bitmap again and again makes Chromium warn.
        const copy = new OffscreenCanvas (1, 1).getContext ("2d");
        copy.drawImage (canvas, Math.floor (x * ratio), Math.floor (y * ratio), 1, 1, 0, 0, 1, 1);
        return [...copy.getImageData (0, 0, 1, 1).data];
    },

    /** [r, g, b, a] of a colour, or of a theme token's value on the body. */
    colour (colourOrToken) {
        const text = colourOrToken.startsWith ("--")
            ? getComputedStyle (document.body).getPropertyValue (colourOrToken).trim () : colourOrToken;
        const context = new OffscreenCanvas (1, 1).getContext ("2d");
        context.fillStyle = text;
        context.fillRect (0, 0, 1, 1);
        return [...context.getImageData (0, 0, 1, 1).data];
    },

    image (id) {
        return document.getElementById (id).toDataURL ();
    },

    /** From now on, counts the clears of each canvas of the page by its id, and keeps the
        width of each (the rolls clear in device pixels); bitmaps the page does not show are
        not counted. */
    countClears () {
        window.clears = {};
        window.clearedWidths = {};
        if (this.clear === undefined)
            this.clear = CanvasRenderingContext2D.prototype.clearRect;
        const clear = this.clear;
        CanvasRenderingContext2D.prototype.clearRect = function (...args) {
            if (! this.canvas.isConnected)
                return clear.apply (this, args);
            window.clears[this.canvas.id] = (window.clears[this.canvas.id] ?? 0) + 1;
            (window.clearedWidths[this.canvas.id] ??= []).push (args[2]);
            return clear.apply (this, args);
        };
    },

    /** From now on, counts the animation frames the page asks for. */
    countFrames () {
        window.framesAsked = 0;
        if (this.request === undefined)
            this.request = window.requestAnimationFrame;
        const request = this.request;
        window.requestAnimationFrame = (callback) => {
            window.framesAsked += 1;
            return request.call (window, callback);
        };
    },

    /** Resolves after the next two animation frames: a render scheduled now has run. */
    frames () {
        const request = (callback) => (this.request ?? window.requestAnimationFrame).call (window, callback);
        return new Promise ((resolve) => request (() => request (resolve)));
    },
};
