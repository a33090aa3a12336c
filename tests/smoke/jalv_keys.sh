#!/usr/bin/env bash
# A host's own keyboard shortcut typed into the editor's page takes effect in the host: in
# jalv.gtk3 on a private X server and JACK server, Control+Q (its menu's Quit) typed with the
# pointer over the page (no text field focused) quits the host.
# With "wm", under a window manager (openbox), as on any desktop: first, while the page's Learn
# channel field is being edited, Control+S, Control+Q and a letter stay in the page (no "Save
# State" dialog, the host runs on) and digits typed there set the parameter; then, with the
# page's body focused, Control+Q quits the host.
#   jalv_keys.sh BUNDLE [wm]
set -euo pipefail

name_prefix=pelk_keys
source "$(dirname "$0")/private_jack.sh"
if [ "${2:-}" = wm ]; then
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    pids+=($!)
    wm_up() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
    wait_for 20 wm_up || fail "openbox did not start"
fi
open_editor_in_jalv --jack-name halcyra --dump   # with its menu, which holds the shortcuts

# The pointer must be over the page, in the helper's window, once that is embedded.
embedded() { xwininfo -tree -id "$window" | grep -q pelk_webview_helper; }
wait_for 60 embedded || fail "the helper's window was not embedded in the editor"
host_window() { xdotool search --all --onlyvisible --pid "$jalv_pid" --name halcyra | head -1; }
wait_for 30 host_window || fail "no window of the host"
brightness() { identify -format '%[fx:mean] %[fx:minima]' "$work/shot.png"; }
page_shows() { import -silent -window "$window" "$work/shot.png" && awk -v m="$(brightness)" 'BEGIN { split(m, v, " "); exit !(v[1] > 0.5 && v[2] < 0.3) }'; }
wait_for 60 page_shows || fail "the page did not show"

# The host's window in front, as a window manager would put it.
xdotool windowfocus --sync "$(host_window)" || true

if [ "${2:-}" = wm ]; then
    # The expanded view holds the Learn channel field.
    read -r x y < <(window_origin "$window")
    xdotool mousemove --sync "$((x + 742))" "$((y + 31))" click 1
    expanded() { xwininfo -id "$window" | grep -q 'Width: 1240'; }
    wait_for 20 expanded || fail "the editor did not grow to the expanded view"
    sleep 2

    # The last value of Learn channel the plug-in reported to the host (jalv's dump).
    reported_channel()
    {
        awk '/halcyra:learnchannel>/ { named = 1; next }
             named && /patch:value/ { split($0, q, "\""); value = q[2] }
             { named = 0 }
             END { if (value != "") print value }' "$work/jalv.log"
    }
    before="$(reported_channel)"
    read -r x y < <(window_origin "$window")
    xdotool mousemove --sync "$((x + 786))" "$((y + 444))" click 1
    # The page reports the focused field to the editor, which tells the helper: it takes the keyboard.
    page_window() { xwininfo -tree -id "$window" | awk '/pelk_webview_helper/ { print $1 }'; }
    page_has_keyboard() { [ "$(xdotool getwindowfocus -f)" = "$(( $(page_window) ))" ]; }
    wait_for 20 page_has_keyboard || fail "the page's window did not take the keyboard when its text field was clicked (focus $(xdotool getwindowfocus -f), page $(page_window))"
    xdotool key ctrl+s ctrl+q a
    sleep 2
    dialogs="$(xdotool search --all --onlyvisible --pid "$jalv_pid" --name 'Save State' | wc -l || true)"
    [ "$dialogs" -eq 0 ] || fail "Control+S typed in the page's text field opened the host's Save State dialog"
    kill -0 "$jalv_pid" || fail "Control+Q typed in the page's text field quit the host"
    xdotool key BackSpace BackSpace 9 Return
    changed() { [ -n "$(reported_channel)" ] && [ "$(reported_channel)" != "$before" ]; }
    wait_for 20 changed || fail "digits typed in the Learn channel field did not reach the page (the host holds '$(reported_channel)')"
    echo "keys typed in the page's text field stayed in the page: Learn channel went from '$before' to '$(reported_channel)'"
    x_right=1230   # an empty spot of the expanded page: the status bar's right end
    y_bottom=775
else
    x_right=820
    y_bottom=510
fi

read -r x y < <(window_origin "$window")
xdotool mousemove "$((x + x_right))" "$((y + y_bottom))" click 1
sleep 1
kill -0 "$jalv_pid" || fail "the host ended before the key"

xdotool key ctrl+q
wait_for 20 bash -c "! kill -0 $jalv_pid" || fail "Control+Q typed in the page did not quit the host"
wait "$jalv_pid" 2>/dev/null || true
jalv_pid=""

echo "PASS: Control+Q typed in the editor's page quit jalv.gtk3${2:+ under a window manager}"
