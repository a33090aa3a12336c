#!/bin/sh
# Runs one fuzzer as the test suite does: replays its corpus (the seeds and whatever long runs
# kept) and fuzzes on for PELK_FUZZ_SECONDS (15 by default), new inputs going to the corpus's
# work folder. With PELK_FUZZ_KEEP=1 (scripts/fuzz.sh) new inputs go to the kept folder, which
# every later run replays. Crashing inputs are written beside the corpus folders.
#   run_fuzzer.sh FUZZER CORPUS [libFuzzer options...]
set -eu
fuzzer="$1"
corpus="$2"
shift 2

mkdir -p "$corpus/work" "$corpus/seeds" "$corpus/kept"
if [ "${PELK_FUZZ_KEEP:-0}" = 1 ]; then
    set -- "$@" "$corpus/kept" "$corpus/seeds"
else
    set -- "$@" "$corpus/work" "$corpus/seeds" "$corpus/kept"
fi

exec "$fuzzer" -max_total_time="${PELK_FUZZ_SECONDS:-15}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$corpus/" "$@"
