#!/usr/bin/env bash
# WebKit's web-process CPU while the editor plays, against a plain WebKitGTK page redrawing two
# canvases 30 times a second in the same run, in both views, and while stopped. Under its own X
# server and JACK server (dummy driver), with jalv.gtk3 and a bass line going in. A program run
# by hand, not a test; prints shares of one core and the machine's load.
#   xvfb-run -a -s "-screen 0 1600x1200x24" tests/benchmarks/webview_cpu.sh BUNDLE CANVAS_REFERENCE [SECONDS]
set -euo pipefail

reference="$2"
seconds="${3:-10}"
set -- "$1"
name_prefix=pelk_cpu
source "$(dirname "$0")/../smoke/private_jack.sh"

hertz="$(getconf CLK_TCK)"
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
web_process_of() { pgrep -P "$1" WebKitWebProces | head -1; }
share()   # pid: percent of one core over the measuring time
{
    local before; before="$(ticks "$1")"
    sleep "$seconds"
    echo $(( ($(ticks "$1") - before) * 100 / (seconds * hertz) ))
}

open_editor_in_jalv -n halcyra
play_bass_into halcyra
wait_for 60 web_process_of "$helper" || fail "no web process"
sleep 5

ours() { web_process_of "$(helper_pid)"; }
echo "stopped, compact: $(share "$(ours)")% of a core"
printf 'play\nquit\n' | jack_transport >/dev/null 2>&1
sleep 3
echo "playing, compact: $(share "$(ours)")% of a core"

read -r x y < <(window_origin "$window")
xdotool mousemove --sync "$((x + 742))" "$((y + 31))" click 1
sleep 5
echo "playing, expanded: $(share "$(ours)")% of a core"
printf 'stop\nquit\n' | jack_transport >/dev/null 2>&1
sleep 3
echo "stopped, expanded: $(share "$(ours)")% of a core"
printf 'play\nquit\n' | jack_transport >/dev/null 2>&1

for size in "832 520" "1240 785"; do
    # shellcheck disable=SC2086
    "$reference" $size >/dev/null 2>&1 &
    pid=$!
    pids+=("$pid")
    wait_for 30 web_process_of "$pid" || fail "the reference page did not start"
    sleep 3
    echo "reference page, two canvases at 30 Hz, ${size/ /x}: $(share "$(web_process_of "$pid")")% of a core"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
done
echo "machine load (1, 5, 15 minutes): $(cut -d' ' -f1-3 /proc/loadavg)"
