#!/usr/bin/env bash
# Fuzzes for longer than the test suite does: each fuzzer of the normal build for the seconds
# given (an hour by default), one after another, keeping the inputs it finds in its corpus's
# kept folder, which every later test run replays. Crashing inputs are written beside the
# corpus folders (build/tests/*corpus*/).
#   scripts/fuzz.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-3600}"

scripts/build.sh default
# As the test suite runs them first: the seeds written, the corpora replayed, a short run.
ctest --preset default -L '^fuzz$'

# Then each fuzz test's own command again, for longer.
export PELK_FUZZ_SECONDS="$seconds" PELK_FUZZ_KEEP=1
ctest --test-dir build -L '^fuzz$' --show-only=json-v1 | python3 -c '
import json, subprocess, sys
for test in json.load(sys.stdin)["tests"]:
    command = test.get("command") or []
    if len(command) > 1 and command[0].endswith("/run_fuzzer.sh"):
        print("==", test["name"], flush=True)
        subprocess.run(command, check=True)
'
