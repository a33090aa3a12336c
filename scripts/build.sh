#!/usr/bin/env bash
# Configures and builds with a CMake preset (default: "default").
# The LV2 manifest step loads the plug-in, which wants an X display: without one it runs under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"

cmake --preset "$preset" >/dev/null
if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a cmake --build --preset "$preset"
else
    cmake --build --preset "$preset"
fi
