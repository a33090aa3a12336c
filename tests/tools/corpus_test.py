#!/usr/bin/env python3
"""Renders the small corpus subset and checks its files against its manifest."""

import importlib.util
import json
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SCRIPT = Path(__file__).resolve().parents[2] / "tools" / "corpus" / "make_corpus.py"


def load_script():
    spec = importlib.util.spec_from_file_location("make_corpus", SCRIPT)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def render_small(folder):
    subprocess.run([sys.executable, str(SCRIPT), "--small", str(folder)], check=True,
                   capture_output=True)


def varlen(data, pos):
    value = 0
    for _ in range(4):
        byte = data[pos]
        pos += 1
        value = (value << 7) | (byte & 0x7F)
        if byte < 0x80:
            return value, pos
    raise ValueError("variable-length number longer than four bytes")


def parse_smf(data):
    """Strict reading: every chunk and event must be well formed and each track must end
    with its end-of-track event. Returns the division, tempos and per-channel note-ons."""
    if data[:4] != b"MThd" or struct.unpack(">I", data[4:8])[0] != 6:
        raise ValueError("no MThd header")
    fmt, count, division = struct.unpack(">HHH", data[8:14])
    if fmt not in (0, 1) or count < 1 or division & 0x8000:
        raise ValueError("unexpected header")
    pos, tempos, notes = 14, [], {}
    for _ in range(count):
        if data[pos:pos + 4] != b"MTrk":
            raise ValueError("missing track chunk")
        end = pos + 8 + struct.unpack(">I", data[pos + 4:pos + 8])[0]
        if end > len(data):
            raise ValueError("track runs past the end of the file")
        pos, tick, status, ended = pos + 8, 0, None, False
        while pos < end:
            if ended:
                raise ValueError("events after end of track")
            delta, pos = varlen(data, pos)
            tick += delta
            if data[pos] == 0xFF:
                kind = data[pos + 1]
                size, pos = varlen(data, pos + 2)
                if kind == 0x51:
                    tempos.append(int.from_bytes(data[pos:pos + size], "big"))
                ended = kind == 0x2F
                pos += size
            elif data[pos] in (0xF0, 0xF7):
                size, pos = varlen(data, pos + 1)
                pos += size
            else:
                if data[pos] & 0x80:
                    status = data[pos]
                    pos += 1
                elif status is None:
                    raise ValueError("running status without a status byte")
                width = 1 if status >> 4 in (0xC, 0xD) else 2
                if any(b & 0x80 for b in data[pos:pos + width]):
                    raise ValueError("status byte inside event data")
                if status >> 4 == 0x9 and data[pos + 1] > 0:
                    notes.setdefault((status & 0x0F) + 1, []).append((tick, data[pos]))
                pos += width
        if pos != end or not ended:
            raise ValueError("track does not end with end of track")
    if pos != len(data):
        raise ValueError("trailing bytes")
    return division, tempos, notes


class SmallCorpusTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory()
        cls.folder = Path(cls.temp.name) / "corpus"
        render_small(cls.folder)
        cls.manifest = json.loads((cls.folder / "manifest.json").read_text())
        cls.files = cls.manifest["files"]

    @classmethod
    def tearDownClass(cls):
        cls.temp.cleanup()

    def test_manifest_lists_exactly_the_rendered_files(self):
        listed = sorted(f["file"] for f in self.files)
        self.assertEqual(listed, sorted(p.name for p in self.folder.glob("*.mid")))
        self.assertGreater(len(listed), 0)
        self.assertEqual(len(listed), len(set(listed)))

    def test_every_file_is_a_standard_midi_file_matching_its_entry(self):
        for entry in self.files:
            with self.subTest(file=entry["file"]):
                division, tempos, notes = parse_smf((self.folder / entry["file"]).read_bytes())
                self.assertIn(10, notes, "no drum notes on channel 10")
                self.assertTrue(any(c != 10 for c in notes), "no pitched channel")
                self.assertEqual([round(60_000_000 / t) for t in tempos][:1], [entry["tempo"]])
                self.assertTrue(8 <= entry["bars"] <= 32)
                last = max(tick for channel in notes.values() for tick, _ in channel)
                bar = 4 * division
                self.assertEqual(last // bar, entry["bars"] - 1, "notes do not fill the bars")
                described = {c["channel"]: c for c in entry["channels"]}
                self.assertEqual(set(described), set(notes))
                for channel, info in described.items():
                    self.assertEqual(info["notes"], len(notes[channel]))
                    self.assertEqual(info["role"] == "drums", channel == 10)
                    pitches = [p for _, p in notes[channel]]
                    self.assertEqual((info["lowest"], info["highest"]),
                                     (min(pitches), max(pitches)))

    def test_held_out_grooves_and_charts_never_reach_train(self):
        eval_grooves = {g["groove"] for g in self.manifest["grooves"] if g["split"] == "eval"}
        eval_charts = {c["id"] for c in self.manifest["charts"] if c["split"] == "eval"}
        train = [f for f in self.files if f["split"] == "train"]
        held = [f for f in self.files if f["split"] == "eval"]
        self.assertTrue(train and held and eval_grooves and eval_charts)
        self.assertFalse({f["groove"] for f in train} & eval_grooves)
        self.assertFalse({f["chart"] for f in train} & eval_charts)
        for entry in held:
            self.assertTrue(entry["groove"] in eval_grooves or entry["chart"] in eval_charts,
                            entry["file"])
        self.assertFalse([f["file"] for f in self.files if f["wider"]])   # the subset has none
        # the subset must exercise both ways into eval: a held-out chart and a held-out groove
        self.assertTrue(any(f["chart"] in eval_charts and f["groove"] not in eval_grooves
                            for f in held))
        self.assertTrue(any(f["groove"] in eval_grooves and f["chart"] not in eval_charts
                            for f in held))

    def test_rendering_again_gives_identical_files(self):
        with tempfile.TemporaryDirectory() as other:
            render_small(Path(other))
            for entry in [*self.files, {"file": "manifest.json"}]:
                with self.subTest(file=entry["file"]):
                    self.assertEqual((Path(other) / entry["file"]).read_bytes(),
                                     (self.folder / entry["file"]).read_bytes())

    def test_full_chart_set_covers_every_key_and_length_range(self):
        charts = load_script().make_charts()
        self.assertEqual({c["tonic"] for c in charts}, set(range(12)))
        self.assertEqual({c["family"] for c in charts},
                         {"common-practice", "blues", "modal", "minor", "pop"})
        lengths = [len(c["bars"]) for c in charts]
        self.assertTrue(min(lengths) >= 8 and max(lengths) <= 32 and len(set(lengths)) > 2)
        self.assertEqual(charts, load_script().make_charts())


class ChordSpellingTest(unittest.TestCase):
    def test_numerals_become_the_chords_of_the_key(self):
        name = load_script().chord_name
        cases = [(0, "major", "I", "C"), (0, "major", "vi", "Am"), (0, "major", "V7", "G7"),
                 (0, "major", "Imaj7", "Cmaj7"), (0, "major", "iiø7", "Dm7b5"),
                 (0, "mixolydian", "bVII", "Bb"), (0, "major", "V/vi", "E7"),
                 (9, "minor", "i7", "Am7"), (9, "minor", "bVI", "F"), (4, "phrygian", "bII", "F"),
                 (11, "major", "V7", "F#7"), (2, "major", "viio", "C#dim"),
                 (7, "major", "V7sus4", "D7sus4"), (5, "major", "iv7", "Bbm7"),
                 (4, "minor", "V7", "B7"), (3, "minor", "iv", "Abm"), (6, "major", "I", "Gb"),
                 (1, "major", "vi", "Bbm"), (2, "dorian", "IV7", "G7")]
        for tonic, mode, numeral, expected in cases:
            with self.subTest(numeral=numeral, tonic=tonic):
                self.assertEqual(name(tonic, mode, numeral), expected)

    def test_wider_grooves_play_training_charts_alone(self):
        script = load_script()
        charts = range(len(script.make_charts()))
        for _, groove, _, _ in script.TRAINING_GROOVES:
            with self.subTest(groove=groove):
                played = {c for c in charts if script.plays(c, groove)}
                self.assertFalse({c for c in played if script.is_eval_chart(c)})
                self.assertGreater(len(played), len(charts) // 3)
        self.assertTrue(any(script.plays(c, "Pop") for c in charts if script.is_eval_chart(c)))

    def test_roots_are_the_pitch_classes_of_the_spelt_chords(self):
        root = load_script().chord_root
        cases = [(0, "I", 0), (0, "vi", 9), (0, "V/vi", 4), (9, "bVI", 5), (4, "bII", 5),
                 (11, "V7", 6), (2, "viio", 1), (10, "bVII", 8), (7, "iiø7", 9)]
        for tonic, numeral, expected in cases:
            with self.subTest(numeral=numeral, tonic=tonic):
                self.assertEqual(root(tonic, numeral), expected)

    def test_every_bar_of_a_chart_has_the_roots_of_its_chords(self):
        for chart in load_script().make_charts():
            with self.subTest(chart=chart["id"]):
                self.assertEqual([len(bar.split()) for bar in chart["bars"]],
                                 [len(roots) for roots in chart["roots"]])
                self.assertTrue(all(0 <= r < 12 for roots in chart["roots"] for r in roots))


if __name__ == "__main__":
    unittest.main()
