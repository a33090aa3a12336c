#!/usr/bin/env python3
"""The evaluation script's verdicts and averages over a model's songs."""

import importlib.util
import unittest
from pathlib import Path

SCRIPT = Path(__file__).resolve().parents[2] / "tools" / "evaluate" / "evaluate.py"


def load_script():
    spec = importlib.util.spec_from_file_location("evaluate", SCRIPT)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


evaluate = load_script()


def song(notes_per_bar, full_bars, in_key=None):
    generated = {"notesPerBar": notes_per_bar, "fullBars": full_bars, "inKey": in_key}
    return {"song": "s.mid", "generated": generated, "reference": dict(generated)}


class GrossFailures(unittest.TestCase):
    def test_verdicts(self):
        cases = [
            ("silent on every song", [song(0, 0), song(0, 0)], ["plays nothing"]),
            ("silent on one song only", [song(0, 0), song(3, 0)], []),
            ("every step of every bar", [song(16, 1), song(20, 1)], ["plays on every step of every bar"]),
            ("every step in one song only", [song(16, 1), song(8, 0.5)], []),
            ("no songs to judge", [], []),
        ]
        for name, lines, expected in cases:
            with self.subTest(name):
                self.assertEqual(evaluate.gross_failures(lines), expected)

    def test_a_failure_is_shown_in_the_table(self):
        model = {"file": "bass_drums.bin", "input": ["bass"], "output": ["drums"]}
        table = evaluate.render_table([(model, [song(0, 0)], ["plays nothing"])])
        self.assertIn("FAILED: plays nothing", table)


class Mean(unittest.TestCase):
    def test_absent_values_do_not_count(self):
        lines = [song(2, 0, 0.5), song(4, 0, None), song(6, 0, 1.0)]
        self.assertEqual(evaluate.mean(lines, "generated", "notesPerBar"), 4)
        self.assertEqual(evaluate.mean(lines, "generated", "inKey"), 0.75)
        self.assertIsNone(evaluate.mean([song(2, 0)], "generated", "inKey"))


if __name__ == "__main__":
    unittest.main()
