#!/bin/sh
# Builds the libFuzzer harnesses with clang and runs each one briefly from its
# seed corpus, so a harness that no longer builds or that fails at once is
# caught. Usage: scripts/ci-fuzz-smoke.sh [seconds per harness, default 30]
set -eu
cd "$(dirname "$0")/.."
root="$(pwd)"
seconds="${1:-30}"
build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -DKAVENO_FUZZ=ON -DKAVENO_BUILD_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_harnesses

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT INT TERM
status=0
for harness in "$build"/fuzz/*_fuzz; do
    [ -x "$harness" ] || continue
    name="$(basename "$harness" _fuzz)"
    # New inputs go to a scratch folder; the seeds are only read.
    mkdir -p "$work/$name"
    seeds="fuzz/corpus/$name"
    [ -d "$seeds" ] || seeds=""
    echo "== $name: ${seconds}s"
    if ! (cd "$work" && "$root/$harness" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
            -print_final_stats=1 "$work/$name" ${seeds:+"$root/$seeds"}) >"$work/$name.log" 2>&1; then
        tail -n 60 "$work/$name.log"
        echo "== $name FAILED"
        status=1
    else
        grep -E '^stat::number_of_executed_units|^stat::average_exec_per_sec' "$work/$name.log" || true
    fi
done
exit $status
