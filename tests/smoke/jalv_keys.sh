#!/usr/bin/env bash
# A host's own keyboard shortcut typed into the editor's page takes effect in the host: in
# jalv.gtk3 on a private X server and JACK server, Control+Q (its menu's Quit) typed with the
# pointer over the page (no text field focused) quits the host.
set -euo pipefail

name_prefix=pelk_keys
source "$(dirname "$0")/private_jack.sh"
open_editor_in_jalv --jack-name halcyra   # with its menu, which holds the shortcut

# The pointer must be over the page, in the helper's window, once that is embedded.
embedded() { xwininfo -tree -id "$window" | grep -q pelk_webview_helper; }
wait_for 60 embedded || fail "the helper's window was not embedded in the editor"
host_window() { xdotool search --all --onlyvisible --pid "$jalv_pid" --name halcyra | head -1; }
wait_for 30 host_window || fail "no window of the host"

# The host's window in front, as a window manager would put it.
xdotool windowfocus --sync "$(host_window)"
read -r x y < <(window_origin "$window")
# An empty spot of the page: the status bar's right end.
xdotool mousemove "$((x + 820))" "$((y + 510))" click 1
kill -0 "$jalv_pid" || fail "the host ended before the key"

xdotool key ctrl+q
wait_for 20 bash -c "! kill -0 $jalv_pid" || fail "Control+Q typed in the page did not quit the host"
wait "$jalv_pid" 2>/dev/null || true
jalv_pid=""

echo "PASS: Control+Q typed in the editor's page quit jalv.gtk3"
