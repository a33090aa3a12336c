#!/usr/bin/env bash
# Fails, naming the lines, when a tracked C++ file differs from what clang-format 14 (Debian
# 12's) makes of it with the repository's .clang-format. Every tracked file is checked, so the
# check needs no branch to compare against.
#   scripts/check-format.sh          check
#   scripts/check-format.sh --fix    format the files in place instead
set -euo pipefail
cd "$(dirname "$0")/.."

formatter="$(command -v clang-format-14 || true)"
if [ -z "$formatter" ]; then
    echo "clang-format-14 is missing (scripts/install-deps.sh installs it)" >&2
    exit 1
fi

mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')

if [ "${1:-}" = --fix ]; then
    printf '%s\0' "${files[@]}" | xargs -0 -n 32 "$formatter" -i --style=file
    exit 0
fi

if ! printf '%s\0' "${files[@]}" | xargs -0 -n 32 -P "$(nproc)" "$formatter" --dry-run --Werror --style=file; then
    echo "Formatting differs from .clang-format at the lines above: scripts/check-format.sh --fix formats them." >&2
    exit 1
fi
