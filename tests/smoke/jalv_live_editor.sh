#!/usr/bin/env bash
# The playing editor in jalv.gtk3 on a private X server and JACK server (dummy driver): a bass
# line comes in while the transport rolls, and the live view shows it with what the model plays.
# A copy of the bundle holds only the one model given (with the kits), so that it is the model
# chosen. Keeps a screenshot of the window at the compact size and, after the pointer clicks the
# page's expand button, one at the expanded size (SCREENSHOT with "-expanded" before ".png"),
# checks that the host's window can shrink back with the page when it goes back (a screenshot of
# the host's window with "-compact-again"), and prints the web-view helper's share of a core while
# playing.
#   jalv_live_editor.sh BUNDLE MODEL_FILE light|dark SCREENSHOT
set -euo pipefail

source_bundle="$(cd "$1" && pwd)"
model="$2"
mode="$3"
screenshot="$4"
mkdir -p "$(dirname "$screenshot")"

bundle_parent="$(mktemp -d)"
bundle_copy="$bundle_parent/PelkHalcyra.lv2"
mkdir -p "$bundle_copy/Resources"
find "$source_bundle" -maxdepth 1 -type f -exec cp {} "$bundle_copy/" \;
cp "$source_bundle/Resources/$model" "$source_bundle"/Resources/kit_*.bin "$bundle_copy/Resources/"

set -- "$bundle_copy"
name_prefix=pelk_live
source "$(dirname "$0")/private_jack.sh"
trap 'cleanup; rm -rf "$bundle_parent"' EXIT

# The editor reads its settings, the colour mode among them, under the home folder.
mkdir -p "$work/home/.config/Pelk"
printf '{ "theme": "%s" }\n' "$mode" >"$work/home/.config/Pelk/.settings"
open_editor_in_jalv -n halcyra

play_bass_into halcyra

printf 'play\nquit\n' | jack_transport >/dev/null 2>&1
sleep 6

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
before="$(ticks "$helper")"
sleep 5
used=$(( $(ticks "$helper") - before ))
hertz="$(getconf CLK_TCK)"
echo "the web-view helper used $(( used * 100 / (5 * hertz) ))% of a core while playing ($used ticks in 5 s)"

import -silent -window "$window" "$screenshot"

# The expand button sits left of the MIDI button in the header; the host's window follows the
# editor to 1240x785.
read -r x y < <(window_origin "$window")
xdotool mousemove --sync "$((x + 742))" "$((y + 31))" click 1
expanded() { xwininfo -id "$window" | grep -q 'Width: 1240' && xwininfo -id "$window" | grep -q 'Height: 785'; }
wait_for 20 expanded || fail "the editor did not grow to 1240x785 after a click on the expand button"
# The drum map's column right of the compact width is drawn once the page has laid out again.
expanded_screenshot="${screenshot%.png}-expanded.png"
right_column_drawn()
{
    import -silent -window "$window" "$expanded_screenshot" &&
        [ "$(convert "$expanded_screenshot" -crop 380x400+845+70 -format '%[fx:standard_deviation > 0.05]' info:)" = 1 ]
}
wait_for 20 right_column_drawn || fail "the expanded page did not draw its right-hand column"

# Back to the compact view (the button is now left of the MIDI button at the expanded width).
# jalv.gtk3's window, resizable, keeps its size until the user makes it smaller, as here: it
# must then go back to 832x520 with the editor's window, so that the page fills it again.
xdotool mousemove --sync "$((x + 1150))" "$((y + 31))" click 1
host_window() { xdotool search --all --onlyvisible --pid "$jalv_pid" --name halcyra | head -1; }
size_of() { xwininfo -id "$1" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }'; }
page_size() { xwininfo -tree -id "$window" | awk '/pelk_webview_helper/ { print $(NF - 1) }' | cut -d+ -f1; }
page_compact() { [ "$(page_size)" = 832x520 ]; }
wait_for 20 page_compact || fail "the page is $(page_size) after going back to the compact view"
xdotool windowsize "$(host_window)" 832 520
compact_again() { [ "$(size_of "$window")" = 832x520 ] && [ "$(size_of "$(host_window)")" = 832x520 ]; }
wait_for 20 compact_again ||
    fail "after going back to the compact view the host window is $(size_of "$(host_window)") and the editor's $(size_of "$window")"
sleep 1
import -silent -window "$(host_window)" "${screenshot%.png}-compact-again.png"
printf 'stop\nquit\n' | jack_transport >/dev/null 2>&1
kill -0 "$jalv_pid" 2>/dev/null || fail "jalv exited"
echo "PASS: the playing editor with $model ($mode): $screenshot, $expanded_screenshot"
