// The relay's copy of the frame format: the same bytes as the editor's, in pieces or whole,
// and garbage refused for good.
import { test } from "node:test";
import assert from "node:assert/strict";
import { encode, FrameDecoder, Kind, maxBodyBytes, numberField, numberOf } from "./frames.mjs";

function decodeInPieces (bytes, piece) {
    const decoder = new FrameDecoder ();
    const frames = [];

    for (let at = 0; at < bytes.length; at += piece) {
        decoder.feed (bytes.subarray (at, at + piece));
        for (let frame; (frame = decoder.next ()) !== null;)
            frames.push (frame);
    }

    return frames;
}

test ("a frame's bytes are the length, the kind and length-prefixed fields", () => {
    assert.deepEqual ([...encode (Kind.dragResult, [numberField (258), "é"])],
                      [15, 0, 0, 0, 9, 4, 0, 0, 0, 2, 1, 0, 0, 2, 0, 0, 0, 0xc3, 0xa9]);
});

test ("frames survive any split of the stream", () => {
    const stream = Buffer.concat ([
        encode (Kind.window, [numberField (0x1234567)]),
        encode (Kind.unload, []),
        encode (Kind.resourceAnswer, [numberField (7), numberField (404), "", Buffer.from ([0, 255])]),
        encode (Kind.pageMessage, [numberField (3), "x".repeat (5000)]),
    ]);

    for (const piece of [1, 3, 5, 4096, stream.length]) {
        const frames = decodeInPieces (stream, piece);
        assert.deepEqual (frames.map ((f) => f.kind), [Kind.window, Kind.unload, Kind.resourceAnswer, Kind.pageMessage]);
        assert.equal (numberOf (frames[0].fields[0]), 0x1234567);
        assert.deepEqual ([...frames[2].fields[3]], [0, 255]);
        assert.equal (frames[3].fields[1].length, 5000);
    }
});

test ("garbage breaks the stream for good", () => {
    const cases = {
        "a length over the limit": numberField (maxBodyBytes + 1),
        "an unknown kind": Buffer.concat ([numberField (1), Buffer.from ([0x63])]),
        "a missing field": Buffer.concat ([numberField (1), Buffer.from ([Kind.window])]),
        "a field past its frame": Buffer.concat ([numberField (7), Buffer.from ([Kind.window]), numberField (5), Buffer.from ("ab")]),
        "text": Buffer.from ("GET / HTTP/1.1\r\n\r\n"),
    };

    for (const [what, bytes] of Object.entries (cases)) {
        const decoder = new FrameDecoder ();
        decoder.feed (Buffer.concat ([encode (Kind.unload, []), bytes, encode (Kind.unload, [])]));
        assert.equal (decoder.next ().kind, Kind.unload, what);
        assert.throws (() => decoder.next (), /garbage/, what);
        assert.throws (() => decoder.next (), /broken/, what);
    }

    assert.throws (() => encode (Kind.pageMessage, [numberField (0), Buffer.alloc (maxBodyBytes)]), RangeError);
});
