#!/usr/bin/env bash
# The bundle's Turtle files validate against LV2's own schema files (lv2-dev's
# lv2_validate, with sordi's sord_validate) with no error or warning, and lv2info, seeing
# LV2's schema and this bundle only, lists the plug-in as an instrument with no file
# for an e-mail address.
set -euo pipefail

bundle="$(cd "$1" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

status=0
lv2_validate "$bundle"/*.ttl >"$work/validate.log" 2>&1 || status=$?
if [ "$status" -ne 0 ] || grep -qE '^(error|warning)' "$work/validate.log"; then
    cat "$work/validate.log"
    echo "FAIL: the bundle does not validate (exit status $status)"
    exit 1
fi
tail -1 "$work/validate.log"

mkdir "$work/lv2"
ln -s "$bundle" "$work/lv2/"
LV2_PATH="$work/lv2:/usr/lib/lv2" lv2info "https://pelk.audio/plugins/halcyra" >"$work/info.log" 2>&1 || true
if ! grep -qE '^\s*Class:\s+Instrument Plugin$' "$work/info.log"; then
    cat "$work/info.log"
    echo "FAIL: lv2info does not list the plug-in as an instrument"
    exit 1
fi
if grep -qE 'Author Email:\s+file:' "$work/info.log"; then
    echo "FAIL: the maintainer's e-mail address reads as a file: $(grep 'Author Email' "$work/info.log")"
    exit 1
fi
grep -E '^\s*(Name|Class):' "$work/info.log" | head -2

echo "PASS: the bundle validates and is an instrument"
