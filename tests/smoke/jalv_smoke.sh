#!/usr/bin/env bash
# Loads the LV2 bundle in jalv on a private JACK server (dummy driver), checks its MIDI
# ports, sends notes in while the transport is stopped and checks that nothing comes out.
# Everything it starts is stopped on exit.
set -euo pipefail

bundle="$(cd "$1" && pwd)"
host_preload="${2:-}"   # sanitizer runtimes for jalv when the bundle is instrumented
uri="https://pelk.audio/plugins/halcyra"
export JACK_DEFAULT_SERVER="pelk_smoke_$$_$RANDOM"
export JACK_NO_AUDIO_RESERVATION=1
export LV2_PATH="$(mktemp -d)"
ln -s "$bundle" "$LV2_PATH/"
work="$(mktemp -d)"
pids=()
jackd_pid=""

# Clients first, then the server, each waited for: a server killed under its clients leaves
# its entry in JACK's shared registry, which holds only a few servers.
cleanup()
{
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    if [ -n "$jackd_pid" ]; then
        kill "$jackd_pid" 2>/dev/null || true
        wait "$jackd_pid" 2>/dev/null || true
    fi
    rm -rf "$LV2_PATH" "$work"
}
trap cleanup EXIT

fail()
{
    echo "FAIL: $*"
    echo "--- jalv output"; cat "$work/jalv.log" || true
    exit 1
}

wait_for()   # seconds, command...
{
    local deadline=$((SECONDS + $1)); shift
    until "$@" >/dev/null 2>&1; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.2
    done
}

jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
jackd_pid=$!
wait_for 20 jack_lsp || fail "JACK server did not start: $(cat "$work/jackd.log")"

# jalv exits when its standard input closes: keep it open with a pipe from a long sleep.
mkfifo "$work/stdin"
sleep 600 >"$work/stdin" &
pids+=($!)
if [ -n "$host_preload" ]; then
    env LD_PRELOAD="$host_preload" ASAN_OPTIONS=detect_leaks=0 jalv -x -n halcyra "$uri" <"$work/stdin" >"$work/jalv.log" 2>&1 &
else
    jalv -x -n halcyra "$uri" <"$work/stdin" >"$work/jalv.log" 2>&1 &
fi
pids+=($!)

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

kill -0 "${pids[1]}" 2>/dev/null || fail "jalv exited"
if grep -qE '\b(8|9)[0-9a-f] ' "$work/dump.log"; then
    fail "notes came out while the transport was stopped: $(head -5 "$work/dump.log")"
fi

echo "PASS: jalv loaded the plug-in; input was consumed while the transport was stopped"
