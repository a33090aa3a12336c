#!/usr/bin/env bash
# Loads the LV2 bundle in jalv on a private JACK server (dummy driver), checks its MIDI
# ports, sends notes in while the transport is stopped and checks that nothing comes out.
# Everything it starts is stopped on exit.
set -euo pipefail

host_preload="${2:-}"   # sanitizer runtimes for jalv when the bundle is instrumented
name_prefix=pelk_smoke
source "$(dirname "$0")/private_jack.sh"

start_jack

open_host_stdin
if [ -n "$host_preload" ]; then
    env LD_PRELOAD="$host_preload" ASAN_OPTIONS=detect_leaks=0 jalv -x -n halcyra "$uri" <"$work/stdin" >"$work/jalv.log" 2>&1 &
else
    jalv -x -n halcyra "$uri" <"$work/stdin" >"$work/jalv.log" 2>&1 &
fi
jalv_pid=$!

midi_ports() { jack_lsp -t halcyra | paste - - | grep 'midi' | cut -f1; }
has_two_midi_ports() { [ "$(midi_ports | wc -l)" -eq 2 ]; }
wait_for 30 has_two_midi_ports || fail "the plug-in's two MIDI ports did not appear"

input_port="$(jack_lsp -p halcyra | paste - - | grep -i 'input' | head -1 | cut -f1)"
output_port="$(jack_lsp -p halcyra | paste - - | grep -i 'output' | head -1 | cut -f1)"
[ -n "$input_port" ] && [ -n "$output_port" ] || fail "could not tell the input port from the output port"
echo "ports: $input_port -> $output_port"

jack_midi_dump dump >"$work/dump.log" 2>&1 &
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

echo "PASS: jalv loaded the plug-in; input was consumed while the transport was stopped"
