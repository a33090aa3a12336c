#!/usr/bin/env bash
# The playing editor in jalv.gtk3 on a private X server and JACK server (dummy driver) gets its
# page back after losing it: WebKit's web process is killed ten times in a row, then the web-view
# helper ten times, each once the page is back. After each kill the page must show again with
# the value set before (Variation at 85%) and its live view running. Prints how long each
# recovery took; keeps a screenshot of the last one.
#   jalv_recovery.sh BUNDLE SCREENSHOT
set -euo pipefail

screenshot="$2"
mkdir -p "$(dirname "$screenshot")"
name_prefix=pelk_recovery
source "$(dirname "$0")/private_jack.sh"
open_editor_in_jalv -n halcyra

play_bass_into halcyra

shoot() { import -silent -window "$window" "$1"; }
brightness() { identify -format '%[fx:mean] %[fx:minima]' "$work/shot.png"; }
page_shows() { shoot "$work/shot.png" && awk -v m="$(brightness)" 'BEGIN { split(m, v, " "); exit !(v[1] > 0.5 && v[2] < 0.3) }'; }
wait_for 60 page_shows || fail "the page did not show"

# Variation to 85% (a click on its slider in the compact view), as the value to come back.
read -r x y < <(window_origin "$window")
xdotool mousemove --sync "$((x + 654))" "$((y + 145))" click 1
xdotool mousemove --sync "$((x + 820))" "$((y + 300))"   # away, so that no hover shows
variation() { convert "$1" -crop 117x38+554+126 +repage "$2"; }
sleep 3
shoot "$work/before.png"
variation "$work/before.png" "$work/variation.png"

printf 'play\nquit\n' | jack_transport >/dev/null 2>&1
sleep 2

# The page is back: Variation drawn as before, and the picture outside the status bar changing
# (the live view's playhead) between two looks.
same_variation() { shoot "$work/now.png" && variation "$work/now.png" "$work/now-variation.png" &&
                   [ "$(compare -metric AE -fuzz 8% "$work/now-variation.png" "$work/variation.png" null: 2>&1)" -lt 40 ]; }
live_view_runs() {
    convert "$work/now.png" -crop 832x480+0+0 +repage "$work/a.png"
    sleep 0.6
    shoot "$work/later.png"
    convert "$work/later.png" -crop 832x480+0+0 +repage "$work/b.png"
    [ "$(compare -metric AE -fuzz 2% "$work/a.png" "$work/b.png" null: 2>&1)" -gt 20 ]
}
back() { same_variation && live_view_runs; }
wait_for 30 back || fail "the page was not running with Variation at 85% before any kill"

# Not one that was killed before and is not yet reaped.
web_process() { pgrep -P "$1" --runstates R,S,D WebKitWebProces | head -1; }
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
times=()
for victim in web-process helper; do
    for round in 1 2 3 4 5 6 7 8 9 10; do
        helper="$(helper_pid)"
        if [ "$victim" = helper ]; then pid="$helper"; else pid="$(web_process "$helper")"; fi
        [ -n "$pid" ] || fail "no $victim to kill in round $round"
        start="$(now_ms)"
        kill -KILL "$pid"
        gone() { ! kill -0 "$pid" 2>/dev/null || grep -q '^State:.*Z' "/proc/$pid/status"; }
        wait_for 30 gone || fail "the $victim $pid did not end"
        # Bounded generously for a loaded machine; the times taken are printed.
        wait_for 60 back || fail "the page did not come back after killing the $victim (round $round)"
        took=$(( $(now_ms) - start ))
        times+=("$took")
        echo "killed the $victim ($pid), round $round: the page was back after $took ms"
        [ "$victim" = helper ] && [ "$(helper_pid)" = "$helper" ] && fail "no new helper after round $round"
        kill -0 "$jalv_pid" 2>/dev/null || fail "jalv exited"
    done
done
# The page as it stays once the last round is over.
sleep 2
wait_for 60 back || fail "the page did not stay after the last round"
cp "$work/later.png" "$screenshot"

# A killed helper is reaped by the editor, on a loaded machine a moment later. Only helpers
# count: JUCE's display set-up leaves its gsettings and dconf queries unreaped in the host when
# they take longer than the 200 ms it waits for them.
zombie_helpers() { ps -o stat=,comm= --ppid "$jalv_pid" | grep -c '^Z.*pelk_webview_he' || true; }
no_zombie_helpers() { [ "$(zombie_helpers)" -eq 0 ]; }
wait_for 60 no_zombie_helpers ||
    fail "$(zombie_helpers) killed helpers not reaped: $(ps -o pid=,stat=,lstart=,comm= --ppid "$jalv_pid" | tr '\n' ';')"
printf 'stop\nquit\n' | jack_transport >/dev/null 2>&1
echo "longest recovery: $(printf '%s\n' "${times[@]}" | sort -n | tail -1) ms, machine load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "PASS: the playing editor came back after its web process and its helper were killed ten times each"
