#!/usr/bin/env bash
# A host's own keyboard shortcut typed into the editor's page takes effect in the host: in
# jalv.gtk3 on a private X server and JACK server, Control+Q typed with the pointer over the
# page (no text field focused) quits the host.
set -euo pipefail

name_prefix=pelk_keys
source "$(dirname "$0")/private_jack.sh"
export HOME="$work/home"
mkdir -p "$HOME"

start_jack

open_host_stdin
jalv.gtk3 -n halcyra "$uri" <"$work/stdin" >"$work/jalv.log" 2>&1 &
jalv_pid=$!

helper_pid() { pgrep -P "$jalv_pid" -f pelk_webview_helper | head -1; }
editor_window() { xwininfo -root -tree | grep -E ' 832x520\+' | head -1 | awk '{print $1}'; }
host_window() { xdotool search --all --onlyvisible --pid "$jalv_pid" --name halcyra | head -1; }
wait_for 60 helper_pid || fail "the editor's web-view helper did not start"
wait_for 30 editor_window || fail "no window of the compact size 832x520"
wait_for 30 host_window || fail "no window of the host"

# The page is served once its controller has asked for the parameter defaults; give it time
# to settle, then put the host's window in front as a window manager would.
sleep 3
xdotool windowfocus --sync "$(host_window)"
read -r x y < <(xwininfo -id "$(editor_window)" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 } END { print x, y }')
# An empty spot of the page: the status bar's right end.
xdotool mousemove "$((x + 820))" "$((y + 510))" click 1
sleep 1
kill -0 "$jalv_pid" || fail "the host ended before the key"

xdotool key ctrl+q
wait_for 20 bash -c "! kill -0 $jalv_pid" || fail "Control+Q typed in the page did not quit the host"
wait "$jalv_pid" 2>/dev/null || true
jalv_pid=""

echo "PASS: Control+Q typed in the editor's page quit jalv.gtk3"
