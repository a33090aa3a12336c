#!/usr/bin/env bash
# Loads the LV2 bundle in jalv on a private JACK server (dummy driver), checks its MIDI
# ports, sends notes in while the transport is stopped and checks that nothing comes out.
# Then rolls the JACK transport, relocates it backwards while it rolls and stops it: notes
# come out after the relocation, and every note-on has its note-off.
# Everything it starts is stopped on exit.
set -euo pipefail

host_preload="${2:-}"   # sanitizer runtimes for jalv when the bundle is instrumented
name_prefix=pelk_smoke
source "$(dirname "$0")/private_jack.sh"

start_jack

start_jalv "$host_preload"
echo "ports: $input_port -> $output_port"

stdbuf -oL jack_midi_dump dump >"$work/dump.log" 2>&1 &
pids+=($!)
jack_midiseq notes 24000 0 60 8000 12000 64 8000 >/dev/null 2>&1 &
pids+=($!)
wait_for 10 jack_lsp dump:input || fail "the MIDI monitor did not start"
wait_for 10 jack_lsp notes:out || fail "the MIDI sequencer did not start"

jack_connect notes:out "$input_port"
jack_connect "$output_port" dump:input
sleep 2

kill -0 "$jalv_pid" 2>/dev/null || fail "jalv exited"
if grep -qE '\b(8|9)[0-9a-f] ' "$work/dump.log"; then
    fail "notes came out while the transport was stopped: $(head -5 "$work/dump.log")"
fi

# jalv tells the plug-in where the transport is; jack_transport moves it.
transport() { printf '%s\nquit\n' "$1" | jack_transport >/dev/null 2>&1; }
note_ons() { grep -c 'note on .*velocity *[1-9]' "$work/dump.log" || true; }
note_ons_after() { [ "$(note_ons)" -gt "$1" ]; }

transport play
wait_for 20 note_ons_after 0 || fail "no notes came out while the transport rolled"
sleep 1
before_relocation="$(note_ons)"
transport "locate 0"
wait_for 20 note_ons_after "$before_relocation" || fail "no notes came out after the transport relocated backwards"
transport stop
sleep 1
kill -0 "$jalv_pid" 2>/dev/null || fail "jalv exited"

# Every note-on (velocity above 0) meets a note-off of its channel and pitch.
unmatched="$(awk '/note on|note off/ {
        match($0, /channel *[0-9]+\): pitch *[0-9]+, velocity *[0-9]+/)
        split(substr($0, RSTART, RLENGTH), f, /[^0-9]+/)
        key = f[2] " " f[3]
        open[key] += ($0 ~ /note on/ && f[4] > 0) ? 1 : -1
    }
    END { for (key in open) if (open[key] != 0) print "channel/pitch " key ": " open[key] }' "$work/dump.log")"
[ -z "$unmatched" ] || fail "note-ons without their note-offs: $unmatched"

echo "PASS: jalv loaded the plug-in; input was consumed while the transport was stopped;" \
     "notes went on after a relocation while rolling ($(note_ons) note-ons, each ended)"
