#!/usr/bin/env bash
# Opens the plug-in's editor in jalv.gtk3 on a private X server and JACK server (dummy
# driver): the served page must show in the embedded web view at the compact size, its
# helper must idle, and closing the host must leave no helper behind. The screenshot is kept.
set -euo pipefail

screenshot="$2"
name_prefix=pelk_editor
source "$(dirname "$0")/private_jack.sh"
open_editor_in_jalv -n halcyra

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
