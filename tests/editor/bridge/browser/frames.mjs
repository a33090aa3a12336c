// The channel's frames in JavaScript, for the test relay that stands where the web-view helper
// would: a 4-byte little-endian body length, then the body: one byte naming the kind and the
// kind's fields, each a 4-byte little-endian length and its bytes. Numbers are 4-byte fields.

export const Kind = Object.freeze ({
    window: 1, resourceRequest: 2, resourceAnswer: 3, pageMessage: 4, backendEvent: 5,
    load: 6, unload: 7, drag: 8, dragResult: 9, keyForwarding: 10, pageStopped: 11, background: 12,
});

// Indexed by kind.
const fieldCounts = [undefined, 1, 2, 4, 2, 2, 3, 0, 2, 2, 2, 1, 1];

export const maxBodyBytes = 16 * 1024 * 1024;

export function numberField (value) {
    const bytes = Buffer.alloc (4);
    bytes.writeUInt32LE (value >>> 0);
    return bytes;
}

export function numberOf (field) {
    return field.length === 4 ? field.readUInt32LE (0) : undefined;
}

/** The whole frame; fields are Buffers or texts (sent as UTF-8). Throws past the limit. */
export function encode (kind, fields) {
    const buffers = fields.map ((f) => (Buffer.isBuffer (f) ? f : Buffer.from (f, "utf8")));
    const body = 1 + buffers.reduce ((sum, b) => sum + 4 + b.length, 0);

    if (body > maxBodyBytes)
        throw new RangeError (`a frame of ${body} bytes is over the limit`);

    return Buffer.concat ([numberField (body), Buffer.from ([kind]),
                           ...buffers.flatMap ((b) => [numberField (b.length), b])]);
}

/** Takes bytes in pieces of any size; next() gives a frame {kind, fields}, null for more
    bytes, or throws on garbage, after which it throws on every call. */
export class FrameDecoder {
    #buffer = Buffer.alloc (0);
    #broken = false;

    feed (bytes) {
        if (! this.#broken)
            this.#buffer = Buffer.concat ([this.#buffer, bytes]);
    }

    next () {
        if (this.#broken)
            throw new Error ("the stream is broken");

        if (this.#buffer.length < 4)
            return null;

        const body = this.#buffer.readUInt32LE (0);

        if (body === 0 || body > maxBodyBytes || (this.#buffer.length > 4 && fieldCounts[this.#buffer[4]] === undefined))
            return this.#fail ();

        if (this.#buffer.length < 4 + body)
            return null;

        const kind = this.#buffer[4];
        const end = 4 + body;
        const fields = [];
        let at = 5;

        for (let i = 0; i < fieldCounts[kind]; ++i) {
            if (end - at < 4)
                return this.#fail ();

            const size = this.#buffer.readUInt32LE (at);
            at += 4;

            if (end - at < size)
                return this.#fail ();

            fields.push (this.#buffer.subarray (at, at + size));
            at += size;
        }

        if (at !== end)
            return this.#fail ();

        this.#buffer = this.#buffer.subarray (end);
        return { kind, fields };
    }

    #fail () {
        this.#broken = true;
        this.#buffer = Buffer.alloc (0);
        throw new Error ("garbage on the channel");
    }
}
