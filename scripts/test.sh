#!/usr/bin/env bash
# Builds everything and runs every test: the normal build, then the sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

for preset in default asan; do
    echo "== $preset build"
    scripts/build.sh "$preset"
    echo "== $preset tests"
    ctest --preset "$preset" -j "$(nproc)"
done

# The page bridge's threads and the plug-in binaries' host threads meet the message thread:
# their tests also run under ThreadSanitizer.
echo "== tsan build (page bridge, editor and plug-in stress tests only)"
scripts/build.sh tsan
ctest --preset tsan -j "$(nproc)"
