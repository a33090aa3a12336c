#!/usr/bin/env bash
# Checks that a plug-in binary exports exactly the entry points given after it.
set -euo pipefail

binary="$1"
shift

actual="$(nm -D --defined-only "$binary" | awk '{ print $NF }' | sort)"
expected="$(printf '%s\n' "$@" | sort)"

if [ "$actual" != "$expected" ]; then
    echo "FAIL: $binary exports $(printf '%s\n' "$actual" | wc -l) symbols; the difference from the entry points:"
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") | head -40 || true
    exit 1
fi

echo "PASS: $binary exports only $*"
