#!/usr/bin/env bash
# Configures with a CMake configure preset and builds with a build preset (both "default" when
# not given): scripts/build.sh [configure preset] [build preset].
# The LV2 manifest step loads the plug-in, which wants an X display: without one it runs under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
build_preset="${2:-$preset}"

cmake --preset "$preset" >/dev/null
if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a cmake --build --preset "$build_preset"
else
    cmake --build --preset "$build_preset"
fi
