#!/usr/bin/env bash
# Loads the LV2 bundle in jalv on a private JACK server (dummy driver), checks its MIDI
# ports, sends notes in while the transport is stopped and checks that nothing comes out.
# Everything it starts is stopped on exit.
set -euo pipefail

host_preload="${2:-}"   # sanitizer runtimes for jalv when the bundle is instrumented
name_prefix=pelk_smoke
source "$(dirname "$0")/private_jack.sh"

start_jack

start_jalv "$host_preload"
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
