#!/usr/bin/env bash
# jalv with a JACK timebase master that keeps the tempo (jalv then sends the transport
# position only when it changes): the plug-in plays a whole 8-bar phrase on its step grid,
# goes on from where the transport is relocated to while rolling, and stops with it.
# The JACK server's dummy driver runs twice as fast as real time.
set -euo pipefail

probe="$2"
host_preload="${3:-}"   # sanitizer runtimes for jalv when the bundle is instrumented
name_prefix=pelk_timebase
source "$(dirname "$0")/private_jack.sh"

bpm=240
step=3000            # samples of a sixteenth note at 240 bpm and 48 kHz
bar=$((16 * step))

start_jack -w 2666

start_jalv "$host_preload"

play_drums_into_host

"$probe" "$bpm" "connect:$output_port" locate:0 play "wait:$((8 * bar))" \
    "locate:$((2 * bar))" "wait:$((4 * bar))" stop sleep:500 >"$work/probe.log" 2>&1 \
    || fail "the transport probe failed: $(tail -3 "$work/probe.log")"
kill -0 "$jalv_pid" 2>/dev/null || fail "jalv exited"

# Each note-on falls within a sample of a step; the phrase has notes in each of its 8 bars,
# the relocated part in each of its 2; nothing starts while stopped, and every note started
# is ended.
awk -v step="$step" -v bar="$bar" '
    /^did locate:[0-9]+ at/ && $2 != "locate:0" { relocated = 1 }
    $1 == "note-on" && $5 == "stopped" { print "note-on while stopped: " $0; bad = 1 }
    $1 == "note-on" && $5 == "rolling" {
        offset = $2 % step
        if (offset > 1 && offset < step - 1) { print "note-on off the step grid: " $0; bad = 1 }
        if (relocated) second[int(($2 + 1) / bar)]++; else first[int(($2 + 1) / bar)]++
    }
    $1 == "note-on" { sounding[$3 " " $4]++ }
    $1 == "note-off" && sounding[$3 " " $4] > 0 { sounding[$3 " " $4]-- }
    END {
        for (b = 0; b < 8; b++) { line = line " " first[b] + 0; if (first[b] == 0) bad = 1 }
        for (b = 2; b < 4; b++) { after = after " " second[b] + 0; if (second[b] == 0) bad = 1 }
        for (k in sounding) if (sounding[k] > 0) { print "never ended: note " k; bad = 1 }
        print "note-ons per bar:" line "; after the relocation to bar 2:" after
        exit bad
    }' "$work/probe.log" >"$work/check.log" \
    || { echo "--- probe"; cat "$work/probe.log" "$work/check.log"; fail "the plug-in did not follow the transport"; }

cat "$work/check.log"
echo "PASS: the plug-in played the phrase, followed the relocation and stopped with the transport"
