#!/usr/bin/env python3
"""Plays the held-out songs through every shipped model and prints the generated voice's
statistics beside those of the songs' own output voice.

Usage: evaluate.py [--small] [--corpus DIR] [--program PATH] [--models DIR] [--jobs N]
                   [--seeds N] [--key fixed|auto|true]

Without --corpus the corpus is rendered into a temporary folder (--small renders the small
subset). Every song is played once from each of the groove seeds 1..N, and the statistics are
averaged over songs and seeds: one seed alone fixes much of a voice (a kit's bar opening, say)
for a whole song. --key auto plays with "Scale Mode" on "Auto", --key true with the scale set
to each song's own key, instead of the default fixed chromatic scale. Exits
with 1 when a model fails grossly: it plays nothing on its songs, or it plays on every step
of every bar.
"""

import argparse
import concurrent.futures
import json
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
CORPUS_SCRIPT = ROOT / "tools" / "corpus" / "make_corpus.py"
SHIPPED = ROOT / "tools" / "modelbuilder" / "shipped-models.json"

# Statistic keys of the program's output, with their row titles, in table order.
RHYTHM_ROWS = [("notesPerBar", "notes per bar"), ("onBeat", "onsets on beats"),
               ("offBeat", "onsets on off-beats"), ("downbeatBars", "bars with a downbeat"),
               ("emptyBars", "empty bars")]
DRUM_ROWS = [("kickOnOne", "bass drum on beat 1"), ("snareOnTwoAndFour", "snare on beats 2 and 4")]
PITCH_ROWS = [("inKey", "notes in key"), ("meanInterval", "mean interval (semitones)"),
              ("longestRun", "longest repeated run"), ("consonant", "consonant with the input")]


def mean(lines, side, key):
    """The mean over songs of one statistic; songs where it is absent do not count."""
    values = [line[side][key] for line in lines if line[side].get(key) is not None]
    return sum(values) / len(values) if values else None


def gross_failures(lines):
    """What is grossly wrong with a model's generated voice over its songs and seeds."""
    if not lines:
        return []
    failures = []
    if all(line["generated"]["notesPerBar"] == 0 for line in lines):
        failures.append("plays nothing")
    if all(line["generated"]["fullBars"] == 1 for line in lines):
        failures.append("plays on every step of every bar")
    return failures


def table_rows(model, lines):
    drums = "drums" in model["output"]
    rows = RHYTHM_ROWS + (DRUM_ROWS if drums else PITCH_ROWS)
    for key, title in rows:
        yield title, mean(lines, "generated", key), mean(lines, "reference", key)


def render_table(results):
    """results: (model entry, program lines, failures) per model, in list order."""
    out = [f"{'model':<28} {'songs':>5}  {'statistic':<27} {'generated':>9} {'real':>9}"]

    def cell(value):
        return f"{value:9.2f}" if value is not None else f"{'-':>9}"

    for model, lines, failures in results:
        name = model["file"]
        if not lines:
            out.append(f"{name:<28} {0:>5}  no held-out songs with its input and output voices")
            continue
        for index, (title, generated, real) in enumerate(table_rows(model, lines)):
            songs = len({line["song"] for line in lines})
            left = f"{name:<28} {songs:>5}" if index == 0 else " " * 34
            out.append(f"{left}  {title:<27} {cell(generated)} {cell(real)}")
        for failure in failures:
            out.append(f"{'':<34}  FAILED: {failure}")
    return "\n".join(out)


def run_model(program, model, kits, manifest, models_dir, seed, key):
    command = [str(program), "--model", str(models_dir / model["file"]),
               "--manifest", str(manifest), "--split", "eval", "--seed", str(seed),
               "--input", ",".join(model["input"]), "--output", ",".join(model["output"])]
    for kit in kits:
        command += ["--kit", str(kit)]
    command += ["--key", key]
    if model.get("styles"):
        command += ["--styles", ",".join(model["styles"])]
    result = subprocess.run(command, capture_output=True, text=True, check=False)
    if result.returncode != 0:
        raise RuntimeError(f"{model['file']}: {result.stderr.strip()}")
    return [json.loads(line) for line in result.stdout.splitlines() if line.strip()]


def evaluate(program, corpus, models_dir, jobs, seeds, key="fixed"):
    shipped = json.loads(SHIPPED.read_text())
    missing = [m["file"] for m in shipped["models"] if not (models_dir / m["file"]).is_file()]
    if missing:
        raise RuntimeError(f"shipped models missing from {models_dir}: {', '.join(missing)}")
    kits = [models_dir / k["file"] for k in shipped["kits"] if (models_dir / k["file"]).is_file()]

    manifest = corpus / "manifest.json"
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        runs = [[pool.submit(run_model, program, m, kits, manifest, models_dir, seed, key)
                 for seed in range(1, seeds + 1)] for m in shipped["models"]]
        all_lines = [[line for run in model_runs for line in run.result()] for model_runs in runs]
    return [(m, lines, gross_failures(lines)) for m, lines in zip(shipped["models"], all_lines)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--small", action="store_true", help="the small corpus subset")
    parser.add_argument("--corpus", type=Path, help="a rendered corpus folder (with manifest.json)")
    parser.add_argument("--program", type=Path, default=ROOT / "build" / "tools" / "evaluate" / "pelk_evaluate")
    parser.add_argument("--models", type=Path, default=ROOT / "data" / "models")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--seeds", type=int, default=5, help="groove seeds 1..N for every song")
    parser.add_argument("--key", choices=["fixed", "auto", "true"], default="fixed",
                        help='the default chromatic scale, "Scale Mode" on "Auto", or each song\'s own key')
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as temporary:
        corpus = args.corpus
        if corpus is None:
            corpus = Path(temporary)
            subprocess.run([sys.executable, str(CORPUS_SCRIPT), *(["--small"] if args.small else []),
                            str(corpus)], check=True, capture_output=True)
        try:
            results = evaluate(args.program, corpus, args.models, args.jobs, max(1, args.seeds), args.key)
        except RuntimeError as error:
            print(f"evaluate.py: {error}", file=sys.stderr)
            return 1

    print(render_table(results))
    return 1 if any(failures for _, _, failures in results) else 0


if __name__ == "__main__":
    sys.exit(main())
