#!/usr/bin/env bash
# Installs what is missing, builds and runs the tests.
#   scripts/test.sh         every tier: the normal build's tests, the C++ and real-host tests
#                           again under AddressSanitizer and UndefinedBehaviorSanitizer, and
#                           those that run more than one thread of ours under ThreadSanitizer
#   scripts/test.sh quick   the unit tests and the page's tests in the normal build
#                           (no sanitizers, no real hosts)
# Which tests each step runs is chosen by their labels (cmake/TestLabels.cmake).
set -euo pipefail
cd "$(dirname "$0")/.."

tier="${1:-all}"
case "$tier" in
    all|quick) ;;
    *) echo "usage: scripts/test.sh [quick]" >&2; exit 2 ;;
esac

scripts/install-deps.sh
jobs="$(nproc)"

echo "== default build"
scripts/build.sh default

if [ "$tier" = quick ]; then
    echo "== quick tests"
    exec ctest --preset quick -j "$jobs"
fi

echo "== default tests"
ctest --preset default -j "$jobs"

echo "== asan build"
scripts/build.sh asan
echo "== asan tests"
ctest --preset asan -j "$jobs"

echo "== tsan build"
scripts/build.sh tsan
echo "== tsan tests"
ctest --preset tsan -j "$jobs"
