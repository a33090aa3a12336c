#!/usr/bin/env bash
# Opens the plug-in's editor in jalv.gtk3 on a private X server and JACK server (dummy
# driver): the served page must show in the embedded web view at the compact size, its
# helper must idle, a slider clicked with the pointer must change the parameter the host
# holds, and closing the host must leave no helper behind. The screenshot is kept.
set -euo pipefail

screenshot="$2"
name_prefix=pelk_editor
source "$(dirname "$0")/private_jack.sh"
open_editor_in_jalv -n halcyra --dump   # the dump shows what the plug-in reports to the host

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

# The last value of the Variation parameter the plug-in reported to the host (jalv's dump of
# the patch:Set messages it takes from the plug-in's output), or nothing.
reported_variation()
{
    awk '/halcyra:variation>/ { named = 1; next }
         named && /patch:value/ { split($0, q, "\""); value = q[2] }
         { named = 0 }
         END { if (value != "") print value }' "$work/jalv.log"
}
reported_near()   # value, tolerance
{
    local value; value="$(reported_variation)"
    [ -n "$value" ] && awk -v v="$value" -v want="$1" -v tol="$2" 'BEGIN { d = v - want; exit !(d <= tol && d >= -tol) }'
}
[ -z "$(reported_variation)" ] || fail "the host was told of Variation before any click: $(reported_variation)"

# The Variation slider of the compact view spans x 554..671, y 126..164 of the editor. A click
# on its body moves it to the pointer once the double-click wait is over; a double-click puts
# it back to its default, 30%.
read -r x y < <(window_origin "$window")
xdotool mousemove --sync "$((x + 654))" "$((y + 145))" click 1
wait_for 20 reported_near 0.85 0.1 || fail "a click at 85% of Variation reported $(reported_variation) to the host"
echo "clicked Variation at 85%: the host holds $(reported_variation)"
xdotool click --repeat 2 --delay 80 1
wait_for 20 reported_near 0.3 0.001 || fail "a double-click on Variation reported $(reported_variation) to the host"
echo "double-clicked Variation: the host holds $(reported_variation)"

kill -INT "$jalv_pid"
wait_for 20 bash -c "! kill -0 $jalv_pid" || fail "jalv did not quit"
wait "$jalv_pid" 2>/dev/null || true
jalv_pid=""
wait_for 10 bash -c "! kill -0 $helper" || fail "the helper $helper outlived the host"

echo "PASS: the editor showed the served page at 832x520, the host took a clicked slider's value, and no helper was left"
