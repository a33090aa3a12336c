#!/usr/bin/env python3
"""Renders the style-model training corpus: seeded chord charts played through mma grooves.

Usage: make_corpus.py [--small] [OUTPUT_DIR]

Writes one .mma chart source and one standard MIDI file per rendered (chart, groove) pair into
OUTPUT_DIR (default corpus-out), plus manifest.json describing every file. The same script
always writes the same charts and the same files.
"""

import argparse
import concurrent.futures
import json
import os
import random
import re
import struct
import subprocess
import sys
from pathlib import Path

SEED = 1601

# (library file, groove, style family, tempo range). The library file is loaded with Use so
# that a groove name defined in several libraries always means the same one.
GROOVES = [
    ("casio/house", "House", "four-on-the-floor", (118, 128)),
    ("casio/discosoul", "DiscoSoul", "four-on-the-floor", (110, 124)),
    ("casio/dance1", "Dance1", "four-on-the-floor", (120, 132)),
    ("casio/dance2", "Dance2", "four-on-the-floor", (120, 132)),
    ("casio/latinhouse", "LatinHouse", "four-on-the-floor", (118, 128)),
    ("casio/techno", "Techno", "four-on-the-floor", (125, 138)),
    ("casio/trance1", "Trance1", "four-on-the-floor", (128, 140)),
    ("alexis/teamtechno", "TeamTechno", "four-on-the-floor", (125, 138)),
    ("stdlib/boneym", "BoneyM", "four-on-the-floor", (112, 126)),
    ("casio/rave", "Rave", "four-on-the-floor", (130, 145)),
    ("casio/funk1", "Funk1", "broken", (92, 112)),
    ("casio/funk2", "Funk2", "broken", (92, 112)),
    ("stdlib/bvfunk", "BVFunkSus", "broken", (90, 110)),
    ("casio/hip-hop", "Hip-Hop", "broken", (82, 98)),
    ("alexis/hiphop", "HipHopSusPlusPlus", "broken", (82, 98)),
    ("casio/triphop", "TripHop", "broken", (76, 92)),
    ("stdlib/bossanova", "BossaNovaSusPlus", "broken", (110, 140)),
    ("stdlib/salsa", "SalsaPlus", "broken", (160, 190)),
    ("stdlib/samba", "SambaPlus", "broken", (95, 115)),
    ("stdlib/chacha", "ChaCha", "broken", (110, 125)),
    ("casio/16beat1", "16Beat1", "broken", (90, 110)),
    ("stdlib/softrock", "SoftRockSus", "general", (100, 125)),
    ("stdlib/basicrock", "BasicRock", "general", (110, 140)),
    ("stdlib/50srock", "50sRock", "general", (140, 170)),
    ("stdlib/8beat", "8BeatPlus", "general", (100, 130)),
    ("stdlib/popballad", "PopBalladSusPlus", "general", (66, 84)),
    ("stdlib/swing", "SwingWalkPlusSus", "general", (120, 170)),
    ("stdlib/ballad", "BalladSus", "general", (60, 80)),
    ("casio/pop", "Pop", "general", (100, 124)),
    ("casio/poprock1", "PopRock1", "general", (110, 135)),
    ("casio/8beat1", "8Beat1", "general", (100, 130)),
    ("stdlib/jazzrock", "JazzRock", "general", (110, 140)),
]

# More grooves for training only, from library files that none of the grooves above comes
# from: the basses, riffs, arpeggios and pads of a wider sample of mma's 4/4 styles. They
# play the training charts alone, so the held-out files stay those of the grooves above.
TRAINING_GROOVES = [
    ("casio/dancepop1", "DancePop1", "four-on-the-floor", (118, 130)),
    ("casio/dancepop2", "DancePop2", "general", (118, 130)),
    ("casio/dancepop3", "DancePop3", "general", (118, 130)),
    ("casio/8beatdance", "8BeatDance", "four-on-the-floor", (115, 128)),
    ("casio/electricpop", "ElectricPop", "four-on-the-floor", (115, 128)),
    ("casio/trance2", "Trance2", "four-on-the-floor", (130, 142)),
    ("stdlib/trance", "Trance", "four-on-the-floor", (128, 140)),
    ("stdlib/dsoul", "DSoulSusPlus", "four-on-the-floor", (108, 122)),
    ("casio/80spop", "80sPop", "general", (110, 124)),
    ("casio/16beat2", "16Beat2", "broken", (90, 110)),
    ("casio/16beat3", "16Beat3", "broken", (90, 110)),
    ("casio/modernrb", "ModernR&B", "four-on-the-floor", (80, 100)),
    ("casio/r+b", "R&B", "broken", (80, 100)),
    ("casio/latinfusion", "LatinFusion", "four-on-the-floor", (100, 120)),
    ("casio/fusion", "Fusion", "broken", (100, 120)),
    ("casio/soul", "Soul", "broken", (90, 110)),
    ("casio/60ssoul", "60sSoul", "broken", (100, 120)),
    ("stdlib/mambo", "MamboSus", "broken", (160, 190)),
    ("stdlib/merengue", "MerengueSus", "broken", (130, 160)),
    ("stdlib/son", "SonSusPlus", "broken", (100, 120)),
    ("stdlib/ska", "SkaSus", "broken", (110, 140)),
    ("stdlib/rhumba", "RhumbaSus", "broken", (100, 120)),
    ("stdlib/calypso", "CalypsoSusPlus", "broken", (100, 125)),
    ("stdlib/jazzrhumba", "JazzRhumbaSusPlus", "broken", (100, 125)),
    ("stdlib/rb", "R&BSusPlus", "broken", (80, 100)),
    ("stdlib/lfusion", "LFusionSus", "broken", (100, 125)),
    ("yamaha/salsa1", "Salsa1MainA", "four-on-the-floor", (160, 190)),
    ("kara/Kfunk1", "Kfunk1A", "broken", (95, 115)),
    ("stdlib/beguine", "BeguineSus", "broken", (110, 130)),
    ("stdlib/bolero", "BoleroSus", "broken", (90, 110)),
    ("stdlib/strut", "StrutSus", "broken", (100, 120)),
    ("casio/60spop", "60sPop", "general", (110, 130)),
    ("casio/60srock", "60sRock", "general", (120, 140)),
    ("casio/8beat2", "8Beat2", "general", (100, 130)),
    ("casio/8beatpop1", "8BeatPop1", "general", (100, 125)),
    ("casio/rock1", "Rock1", "general", (110, 140)),
    ("casio/rock2", "Rock2", "general", (110, 140)),
    ("casio/shufflerock", "ShuffleRock", "general", (110, 135)),
    ("casio/soulpop", "SoulPop", "general", (95, 115)),
    ("casio/twist", "Twist", "general", (140, 160)),
    ("casio/popballad", "PopBallad", "general", (66, 84)),
    ("casio/blues", "Blues", "general", (90, 120)),
    ("casio/jazzcombo", "JazzCombo", "general", (110, 150)),
    ("casio/swing", "Swing", "general", (120, 160)),
    ("stdlib/60srock", "60sRockSusPlus", "general", (120, 140)),
    ("stdlib/bluegrass", "BlueGrassSus", "general", (140, 170)),
    ("stdlib/blues", "BluesSus", "general", (90, 120)),
    ("stdlib/boggiewoggie", "BoggieWoggieSus", "general", (130, 160)),
    ("stdlib/countryswing", "CountrySwingSus", "general", (130, 160)),
    ("stdlib/folkrock", "FolkRockSusPlus", "general", (110, 130)),
    ("stdlib/rockballad", "RockBallad", "general", (70, 90)),
    ("stdlib/jive", "JiveSusPlus", "general", (140, 170)),
    ("stdlib/westernswing", "WesternSwingSusPlus", "general", (130, 160)),
    ("stdlib/zydeco", "ZydecoSusPlus", "general", (120, 150)),
    ("stdlib/bubblerock", "BubbleRockSusPlus", "general", (110, 130)),
    ("stdlib/modernjazz", "ModernJazzSus", "general", (110, 140)),
    ("stdlib/easyswing", "EasySwingWalkSus", "general", (100, 140)),
    ("stdlib/countryblues", "CountryBluesWalkSus", "general", (90, 120)),
    ("yamaha/jazzswing", "JazzSwingMainA", "general", (120, 160)),
    ("yamaha/western", "WesternMainA", "general", (120, 150)),
    # Basses that play eight to eleven notes a bar and move rather than repeat one pitch:
    # shuffled sixteenths with leaps, walking eighths.
    ("casio/16shuffle1", "16Shuffle1", "broken", (85, 105)),
    ("casio/fastbigband", "FastBigBand", "general", (100, 130)),
]

# Held out for evaluation: two grooves of each style family, and every chart whose id is
# 6 mod 7. A file with a held-out groove or a held-out chart belongs to "eval".
EVAL_GROOVES = {"Dance2", "TeamTechno", "Funk2", "SambaPlus", "PopRock1", "BalladSus"}
CHART_COUNT = 72


def is_eval_chart(chart_id):
    return chart_id % 7 == 6


def plays(chart_id, groove):
    """Each chart is rendered through every other groove, which halves the rendering time;
    the parity flips with each round through the progressions so that every groove still
    meets every progression. The training grooves leave out the held-out charts."""
    names = [g[1] for g in GROOVES + TRAINING_GROOVES]
    if groove not in {g[1] for g in GROOVES} and is_eval_chart(chart_id):
        return False
    rounds = chart_id // len(PROGRESSIONS)
    return (chart_id + rounds + names.index(groove)) % 2 == 0


# The small subset: one groove per family, one of them held out, and three charts, one held out.
SMALL_GROOVES = {"House", "Funk1", "SambaPlus", "SwingWalkPlusSus"}
SMALL_CHARTS = {0, 2, 6}

# Progressions in Roman numerals, bars separated by "|", chords within a bar by blanks.
# Upper case is major, lower case minor; "ø7" is half-diminished, "o" diminished.
PROGRESSIONS = [
    ("common-practice", "major", "I | IV | V7 | I"),
    ("common-practice", "major", "I | vi | ii7 | V7"),
    ("common-practice", "major", "ii7 | V7 | Imaj7 | Imaj7"),
    ("common-practice", "major", "I | IV ii7 | V7 | I"),
    ("common-practice", "major", "Imaj7 | IVmaj7 | viiø7 | iii7 | vi7 | ii7 | V7 | Imaj7"),
    ("common-practice", "major", "I | V/vi | vi | IV | I | ii | V7sus4 V7 | I"),
    ("blues", "major", "I7 | I7 | I7 | I7 | IV7 | IV7 | I7 | I7 | V7 | IV7 | I7 | V7"),
    ("blues", "major", "I7 | IV7 | I7 | I7 | IV7 | IV7 | I7 | VI7 | ii7 | V7 | I7 VI7 | ii7 V7"),
    ("blues", "minor", "i7 | i7 | i7 | i7 | iv7 | iv7 | i7 | i7 | bVI7 | V7 | i7 | V7"),
    ("modal", "dorian", "i7 | i7 | IV7 | IV7"),
    ("modal", "mixolydian", "I | bVII | IV | I"),
    ("modal", "phrygian", "i | bII | i | bII"),
    ("modal", "lydian", "Imaj7 | II | Imaj7 | II"),
    ("modal", "aeolian", "i | bVII | bVI | bVII"),
    ("minor", "minor", "i | iv | v | i"),
    ("minor", "minor", "i | bVI | bIII | bVII"),
    ("minor", "minor", "i | bVII | bVI | V7"),
    ("minor", "minor", "i | iiø7 | V7 | i"),
    ("minor", "minor", "i7 | iv7 | bVIImaj7 | bIIImaj7 | bVImaj7 | iiø7 | V7 | i7"),
    ("pop", "major", "I | V | vi | IV"),
    ("pop", "major", "vi | IV | I | V"),
    ("pop", "major", "I | vi | IV | V"),
    ("pop", "major", "I | IV | vi | V"),
    ("pop", "major", "IV | V | iii | vi"),
]

# Bowed strings, string ensembles, choirs and synth pads: a chord track on these holds a pad.
SUSTAINED_PROGRAMS = {40, 41, 42, 43, 44, 48, 49, 50, 51, 52, 53, 54, *range(88, 96)}

LENGTHS = (8, 12, 16, 24, 32)
FLATS = ["C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"]
SHARPS = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]
# Semitones from the relative major's tonic up to each mode's tonic.
MODE_OFFSETS = {"major": 0, "dorian": 2, "phrygian": 4, "lydian": 5, "mixolydian": 7,
                "aeolian": 9, "minor": 9}
SHARP_MAJORS = {7, 2, 9, 4, 11}  # G D A E B: the major keys written with sharps


def spelling(tonic, mode):
    """Note names for a key: sharps when its signature has sharps, flats otherwise."""
    return SHARPS if (tonic - MODE_OFFSETS[mode]) % 12 in SHARP_MAJORS else FLATS
NUMERALS = {"i": 0, "ii": 2, "iii": 4, "iv": 5, "v": 7, "vi": 9, "vii": 11}
CHORD = re.compile(r"^(b|#)?(vii|vi|v|iv|iii|ii|i|VII|VI|V|IV|III|II|I)([^/]*)(?:/(.+))?$")


def degree(numeral):
    m = CHORD.match(numeral)
    if not m:
        raise ValueError(f"bad numeral {numeral!r}")
    shift = {"b": -1, "#": 1, None: 0}[m.group(1)]
    return NUMERALS[m.group(2).lower()] + shift, m


def root_offset(numeral):
    """Semitones from the key's tonic up to the chord's root, 0-11, and the numeral's parts."""
    offset, m = degree(numeral)
    if m.group(4):  # secondary dominant: V/x is the dominant seventh a fifth above x
        target, _ = degree(m.group(4))
        offset += target
    return offset % 12, m


def chord_root(tonic, numeral):
    """The pitch class of the chord's root."""
    return (tonic + root_offset(numeral)[0]) % 12


def chord_name(tonic, mode, numeral):
    """Spells a Roman numeral as an mma chord symbol in the key with pitch class tonic."""
    offset, m = root_offset(numeral)
    major = m.group(2).isupper()
    suffix = m.group(3)
    if m.group(4):
        quality = "7"
    elif major:
        quality = suffix
    elif suffix == "ø7":
        quality = "m7b5"
    elif suffix.startswith("o"):
        quality = "dim" + suffix[1:]
    else:
        quality = "m" + suffix
    return spelling(tonic, mode)[(tonic + offset) % 12] + quality


def make_charts():
    rng = random.Random(SEED)
    keys = []
    charts = []
    for chart_id in range(CHART_COUNT):
        family, mode, text = PROGRESSIONS[chart_id % len(PROGRESSIONS)]
        if not keys:  # every key once before any repeats
            keys = list(range(12))
            rng.shuffle(keys)
        tonic = keys.pop()
        loop = [bar.split() for bar in text.split("|")]
        length = rng.choice([n for n in LENGTHS if n % len(loop) == 0])
        bars = [" ".join(chord_name(tonic, mode, c) for c in loop[i % len(loop)])
                for i in range(length)]
        roots = [[chord_root(tonic, c) for c in loop[i % len(loop)]] for i in range(length)]
        charts.append({
            "id": chart_id,
            "family": family,
            "mode": mode,
            "progression": text,
            "key": spelling(tonic, mode)[tonic],
            "tonic": tonic,
            "bars": bars,
            "roots": roots,
            "split": "eval" if is_eval_chart(chart_id) else "train",
        })
    return charts


def bar_line(bar):
    chords = bar.split()
    if len(chords) == 2:  # two beats each
        return f"{chords[0]} / {chords[1]} /"
    return bar


def chart_source(chart, library, groove, tempo, seed):
    lines = [f"RndSeed {seed}", f"Tempo {tempo}", f"Use {library}", f"Groove {groove}"]
    lines += [bar_line(b) for b in chart["bars"]]
    return "\n".join(lines) + "\n"


def read_varlen(data, pos):
    value = 0
    while True:
        byte = data[pos]
        pos += 1
        value = (value << 7) | (byte & 0x7F)
        if byte < 0x80:
            return value, pos


def midi_channels(path):
    """Per MIDI channel (1-16): the mma track names on it, first program, note count, range."""
    data = path.read_bytes()
    if data[:4] != b"MThd":
        raise ValueError(f"{path}: not a standard MIDI file")
    tracks = struct.unpack(">H", data[10:12])[0]
    pos = 8 + struct.unpack(">I", data[4:8])[0]
    channels = {}
    for _ in range(tracks):
        length = struct.unpack(">I", data[pos + 4:pos + 8])[0]
        pos, end = pos + 8, pos + 8 + length
        name, status = None, 0
        while pos < end:
            _, pos = read_varlen(data, pos)
            if data[pos] == 0xFF:
                kind = data[pos + 1]
                size, pos = read_varlen(data, pos + 2)
                if kind == 0x03:
                    name = data[pos:pos + size].decode("latin-1")
                pos += size
                continue
            if data[pos] in (0xF0, 0xF7):
                size, pos = read_varlen(data, pos + 1)
                pos += size
                continue
            if data[pos] & 0x80:
                status = data[pos]
                pos += 1
            channel = (status & 0x0F) + 1
            info = channels.setdefault(channel, {"tracks": [], "program": None, "notes": 0,
                                                 "lowest": 127, "highest": 0})
            if name and name not in info["tracks"]:
                info["tracks"].append(name)
            if status >> 4 == 0xC and info["program"] is None:
                info["program"] = data[pos]
            if status >> 4 == 0x9 and data[pos + 1] > 0:
                info["notes"] += 1
                info["lowest"] = min(info["lowest"], data[pos])
                info["highest"] = max(info["highest"], data[pos])
            pos += 1 if status >> 4 in (0xC, 0xD) else 2
    return {c: i for c, i in channels.items() if i["notes"] > 0}


def role(channel, info):
    """What a channel plays, from mma's track type (the name before "-") and its GM program."""
    if channel == 10:
        return "drums"
    kind = info["tracks"][0].split("-")[0].lower()
    program = info["program"] if info["program"] is not None else 0
    if kind in ("bass", "walk"):
        # mma's bass pattern also drives riffs on leads and synths; only bass patches are the bass
        return "bass" if 32 <= program <= 39 else "riff"
    if kind in ("chord", "plectrum"):
        return "pad" if program in SUSTAINED_PROGRAMS else "chords"
    if kind in ("arpeggio", "scale", "aria"):
        return "arpeggio"
    return "lead"


def render(job):
    out, name, source = job
    (out / f"{name}.mma").write_text(source)
    env = dict(os.environ, PYTHONHASHSEED="0")
    result = subprocess.run(["mma", "-w", "-xNOCREDIT", f"{name}.mma", "-f", f"{name}.mid"],
                            cwd=out, env=env, capture_output=True, text=True)
    if result.returncode != 0 or not (out / f"{name}.mid").exists():
        raise RuntimeError(f"mma failed on {name}: {result.stdout}{result.stderr}")
    return name


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output", nargs="?", default="corpus-out", type=Path)
    parser.add_argument("--small", action="store_true", help="render a small subset quickly")
    args = parser.parse_args()

    out = args.output
    out.mkdir(parents=True, exist_ok=True)
    for stale in [*out.glob("*.mid"), *out.glob("*.mma"), out / "manifest.json"]:
        stale.unlink(missing_ok=True)

    charts = make_charts()
    grooves = GROOVES + TRAINING_GROOVES
    if args.small:
        charts = [c for c in charts if c["id"] in SMALL_CHARTS]
        grooves = [g for g in grooves if g[1] in SMALL_GROOVES]

    entries, jobs = [], []
    for chart in charts:
        for library, groove, family, (low, high) in grooves:
            if not plays(chart["id"], groove):
                continue
            name = f"c{chart['id']:03d}_{re.sub('[^a-z0-9-]', '', groove.lower())}"
            rng = random.Random(f"{SEED}:{name}")
            tempo = rng.randint(low, high)
            source = chart_source(chart, library, groove, tempo, rng.randrange(1 << 30))
            jobs.append((out, name, source))
            split = "eval" if chart["split"] == "eval" or groove in EVAL_GROOVES else "train"
            entries.append({"file": f"{name}.mid", "groove": groove, "library": library,
                            "style": family, "chart": chart["id"], "key": chart["key"],
                            "tonic": chart["tonic"], "mode": chart["mode"], "tempo": tempo,
                            "bars": len(chart["bars"]), "split": split,
                            "wider": groove not in {g[1] for g in GROOVES}})

    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 1) as pool:
        list(pool.map(render, jobs))

    for entry in entries:
        channels = midi_channels(out / entry["file"])
        entry["channels"] = [{"channel": c, "role": role(c, info), **info}
                             for c, info in sorted(channels.items())]

    manifest = {
        "seed": SEED,
        "grooves": [{"groove": g, "library": lib, "style": fam,
                     "split": "eval" if g in EVAL_GROOVES else "train",
                     "wider": g not in {c[1] for c in GROOVES}}
                    for lib, g, fam, _ in grooves],
        "charts": charts,
        "files": entries,
    }
    (out / "manifest.json").write_text(json.dumps(manifest, indent=1) + "\n")
    print(f"{len(entries)} files in {out}")


if __name__ == "__main__":
    sys.exit(main())
