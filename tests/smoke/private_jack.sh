# Shared by the smoke tests (sourced): a private JACK server on the dummy driver, an LV2 path
# holding only the bundle given as $1, a work folder, and a cleanup that stops everything.
# The sourcing script sets name_prefix first, and records what it starts in jalv_pid and pids.

# Outside a /dev/shm of its own (own_shm.sh), the test shares JACK's registry and socket folder
# with every other JACK test on the machine: one such test at a time.
if [ -z "${PELK_OWN_SHM:-}" ]; then
    exec {shared_jack_lock}>"${TMPDIR:-/tmp}/pelk-shared-jack.lock"
    flock "$shared_jack_lock"
fi

bundle="$(cd "$1" && pwd)"
uri="https://pelk.audio/plugins/halcyra"
export JACK_DEFAULT_SERVER="${name_prefix}_$$_$RANDOM"
export JACK_NO_AUDIO_RESERVATION=1
export LV2_PATH="$(mktemp -d)"
ln -s "$bundle" "$LV2_PATH/"
work="$(mktemp -d)"
pids=()
jackd_pid=""
jalv_pid=""

# The host, then the other clients, then the server, each waited for: a server killed under
# its clients leaves its entry in JACK's shared registry, which holds only a few servers.
cleanup()
{
    [ -n "$jalv_pid" ] && kill "$jalv_pid" 2>/dev/null || true
    [ -n "$jalv_pid" ] && wait "$jalv_pid" 2>/dev/null || true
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

# Synchronous: a client late on a loaded machine delays the cycle instead of losing its output.
start_jack()   # extra arguments of the dummy driver...
{
    jackd --no-realtime --sync -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 "$@" >"$work/jackd.log" 2>&1 &
    jackd_pid=$!
    wait_for 20 jack_lsp || fail "JACK server did not start: $(cat "$work/jackd.log")"
}

# jalv exits when its standard input closes: keep it open with a pipe from a long sleep.
open_host_stdin()
{
    mkfifo "$work/stdin"
    sleep 600 >"$work/stdin" &
    pids+=($!)
}

# jalv hosting the plug-in without a window, with the sanitizer runtimes preloaded when given
# (for an instrumented bundle); sets input_port and output_port to the plug-in's MIDI ports.
start_jalv()   # [sanitizer runtimes]
{
    open_host_stdin
    env ${1:+LD_PRELOAD="$1" ASAN_OPTIONS=detect_leaks=0} \
        jalv -x -n halcyra "$uri" <"$work/stdin" >"$work/jalv.log" 2>&1 &
    jalv_pid=$!

    midi_ports() { jack_lsp -t halcyra | paste - - | grep 'midi' | cut -f1; }
    has_two_midi_ports() { [ "$(midi_ports | wc -l)" -eq 2 ]; }
    wait_for 30 has_two_midi_ports || fail "the plug-in's two MIDI ports did not appear"

    input_port="$(jack_lsp -p halcyra | paste - - | grep -i 'input' | head -1 | cut -f1)"
    output_port="$(jack_lsp -p halcyra | paste - - | grep -i 'output' | head -1 | cut -f1)"
    [ -n "$input_port" ] && [ -n "$output_port" ] || fail "could not tell the input port from the output port"
}

# jalv.gtk3, with the options given, and the plug-in's editor open, settings kept in a home
# folder of the work folder; sets helper (the web view's helper process) and window (the
# editor's window, at the compact size 832x520).
helper_pid() { pgrep -P "$jalv_pid" -f pelk_webview_helper | head -1; }
# The window of the compact size that holds the web view: other windows of that size come and
# go while the host and the editor set up.
editor_window()
{
    local w
    for w in $(xwininfo -root -tree | grep -E ' 832x520\+' | awk '{print $1}'); do
        xwininfo -tree -id "$w" 2>/dev/null | grep -q pelk_webview_helper && echo "$w" && return 0
    done
    return 1
}
open_editor_in_jalv()
{
    export HOME="$work/home"
    mkdir -p "$HOME"
    start_jack
    open_host_stdin
    # Line-buffered, so that what the host prints can be read while it runs.
    stdbuf -oL jalv.gtk3 "$@" "$uri" <"$work/stdin" >"$work/jalv.log" 2>&1 &
    jalv_pid=$!
    wait_for 60 helper_pid || fail "the editor's web-view helper did not start"
    wait_for 30 editor_window || fail "no window of the compact size 832x520 holding the web view"
    helper="$(helper_pid)"
    window="$(editor_window)"
}

# A bar of bass at 120 bpm (E1, G1, A1, B1), looped, into the MIDI input of a JACK client.
play_bass_into()   # client
{
    midi_input() {
        for port in $(jack_lsp -t "$1" | paste - - | grep midi | cut -f1); do
            jack_lsp -p "$port" | grep -qi input && echo "$port" && return 0
        done
        return 1
    }
    wait_for 20 midi_input "$1" || fail "no MIDI input port"
    jack_midiseq bass 96000 0 40 20000 24000 43 20000 48000 45 20000 72000 47 20000 >/dev/null 2>&1 &
    pids+=($!)
    sequencer_up() { jack_lsp | grep -qx "bass:out"; }
    wait_for 10 sequencer_up || fail "the MIDI sequencer did not start"
    jack_connect bass:out "$(midi_input "$1")"
}

# Drums for the default model (drums in, bass out), into the host's MIDI input (start_jalv):
# kick, hat, snare, hat, looped every second.
play_drums_into_host()
{
    jack_midiseq drums 48000 0 36 1000 12000 42 1000 24000 38 1000 36000 42 1000 >/dev/null 2>&1 &
    pids+=($!)
    wait_for 10 jack_lsp drums:out || fail "the MIDI sequencer did not start"
    jack_connect drums:out "$input_port"
}

# The screen position of a window's top-left corner: "x y".
window_origin()   # window id
{
    xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 } END { print x, y }'
}
