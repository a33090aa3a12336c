#!/usr/bin/env bash
# jalv with a JACK timebase master that rounds its position down to 1/1920 beat, as tick
# counts are, and ramps the tempo from 100 to 140 bpm over eight bars, then holds it: the
# plug-in plays on the master's step grid throughout, and no key starts again before its
# note has ended, so a synth never cuts a new note at an old note's note-off.
# The JACK server's dummy driver runs twice as fast as real time.
set -euo pipefail

probe="$2"
host_preload="${3:-}"   # sanitizer runtimes for jalv when the bundle is instrumented
name_prefix=pelk_ramp
source "$(dirname "$0")/private_jack.sh"

# Eight bars of the ramp (32 beats at 120 bpm on average: 16 s) and eight at 140 bpm.
end_frame=$((768000 + 32 * 48000 * 60 / 140))

start_jack -w 2666
start_jalv "$host_preload"

play_drums_into_host

"$probe" 100:140:8 "connect:$output_port" locate:0 play "wait:$end_frame" stop sleep:500 >"$work/probe.log" 2>&1 \
    || fail "the transport probe failed: $(tail -3 "$work/probe.log")"
kill -0 "$jalv_pid" 2>/dev/null || fail "jalv exited"

# Each note-on falls on a step of the master's grid (the plug-in follows the rounded position
# within 1/64 of a step); each key's note-on comes only after the note-off of the note before
# it, and every note started is ended.
awk '
    $1 == "note-on" && $5 == "stopped" { print "note-on while stopped: " $0; bad = 1 }
    $1 == "note-on" && $5 == "rolling" {
        ons++
        off = $6 - int($6 + 0.5); if (off < 0) off = -off
        if (off > 0.02) { print "note-on off the step grid by " off " step: " $0; bad = 1 }
        if (off > worst) worst = off
    }
    $1 == "note-on" {
        if (sounding[$3 " " $4]) { print "note-on while the key still sounds: " $0; overlaps++; bad = 1 }
        sounding[$3 " " $4] = 1
    }
    $1 == "note-off" {
        if (! sounding[$3 " " $4]) { print "note-off of a silent key: " $0; bad = 1 }
        sounding[$3 " " $4] = 0
    }
    END {
        for (k in sounding) if (sounding[k]) { print "never ended: note " k; bad = 1 }
        if (ons < 32) { print "too few notes: " ons; bad = 1 }
        printf "%d note-ons, %d same-key overlaps, farthest from the grid %.4f step\n", ons, overlaps, worst
        exit bad
    }' "$work/probe.log" >"$work/check.log" \
    || { echo "--- probe"; cat "$work/probe.log" "$work/check.log"; fail "the plug-in did not play whole notes on the ramp"; }

cat "$work/check.log"
echo "PASS: the plug-in played on the ramping, rounded grid, every note whole"
