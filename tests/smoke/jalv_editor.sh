#!/usr/bin/env bash
# Opens the plug-in's editor in jalv.gtk3 on a private X server and JACK server (dummy
# driver): the served page must show in the embedded web view at the compact size, its
# helper must idle, and closing the host must leave no helper behind. The screenshot is kept.
set -euo pipefail

bundle="$(cd "$1" && pwd)"
screenshot="$2"
uri="https://pelk.audio/plugins/halcyra"
export JACK_DEFAULT_SERVER="pelk_editor_$$_$RANDOM"
export JACK_NO_AUDIO_RESERVATION=1
export LV2_PATH="$(mktemp -d)"
ln -s "$bundle" "$LV2_PATH/"
work="$(mktemp -d)"
# The editor reads and writes settings under the home folder: keep the user's out of it.
export HOME="$work/home"
mkdir -p "$HOME"
pids=()
jackd_pid=""
jalv_pid=""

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

jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
jackd_pid=$!
wait_for 20 jack_lsp || fail "JACK server did not start: $(cat "$work/jackd.log")"

mkfifo "$work/stdin"
sleep 600 >"$work/stdin" &
pids+=($!)
jalv.gtk3 -n halcyra "$uri" <"$work/stdin" >"$work/jalv.log" 2>&1 &
jalv_pid=$!

helper_pid() { pgrep -P "$jalv_pid" -f pelk_webview_helper | head -1; }
editor_window() { xwininfo -root -tree | grep -E ' 832x520\+' | head -1 | awk '{print $1}'; }
wait_for 60 helper_pid || fail "the editor's web-view helper did not start"
wait_for 30 editor_window || fail "no window of the compact size 832x520"
helper="$(helper_pid)"
window="$(editor_window)"

# The editor paints black and the helper's window starts blank; the served page is light
# with dark text in its top-left corner.
shoot() { import -silent -window "$window" "$screenshot"; }
brightness() { identify -format '%[fx:mean] %[fx:minima]' "$screenshot"; }
page_shows() { shoot && awk -v m="$(brightness)" 'BEGIN { split(m, v, " "); exit !(v[1] > 0.5 && v[2] < 0.3) }'; }
wait_for 60 page_shows || fail "the page did not show (mean and darkest brightness: $(brightness))"
echo "editor window $window at 832x520 shows the page; screenshot: $screenshot"

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
before="$(ticks "$helper")"
sleep 3
used=$(( $(ticks "$helper") - before ))
[ "$used" -le 30 ] || fail "the idle helper used $used clock ticks in 3 s"

kill -INT "$jalv_pid"
wait_for 20 bash -c "! kill -0 $jalv_pid" || fail "jalv did not quit"
wait "$jalv_pid" 2>/dev/null || true
jalv_pid=""
wait_for 10 bash -c "! kill -0 $helper" || fail "the helper $helper outlived the host"

echo "PASS: the editor showed the served page at 832x520 and left no helper"
