#!/bin/sh
# Long fuzz runs, one harness after the other, at the lowest priority:
#   scripts/fuzz-long-run.sh <runs> <harness>...    (harness name without _fuzz)
# A run also ends after MAX_SECONDS seconds when that is set.
# Each run starts from fuzz/corpus/<name>, keeps its growing corpus and log in
# build-fuzz/long-runs/<name>/, and at the end merges what it found into a
# minimised corpus there (copy it over fuzz/corpus/<name> to keep it).
# Needs the fuzz build of scripts/ci-fuzz-smoke.sh (build-fuzz).
set -eu
cd "$(dirname "$0")/.."
root="$(pwd)"
runs="$1"
shift
for name in "$@"; do
    out="$root/build-fuzz/long-runs/$name"
    rm -rf "$out/corpus" "$out/minimised"
    mkdir -p "$out/corpus" "$out/minimised" "$out/artifacts"
    [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$out/corpus/"
    start=$(date +%s)
    status=0
    (cd "$out" && nice -n 19 "$root/build-fuzz/fuzz/${name}_fuzz" -runs="$runs" -max_total_time="${MAX_SECONDS:-0}" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$out/artifacts/" \
        "$out/corpus") >"$out/run.log" 2>&1 || status=$?
    end=$(date +%s)
    (cd "$out" && nice -n 19 "$root/build-fuzz/fuzz/${name}_fuzz" -merge=1 "$out/minimised" \
        "$out/corpus") >"$out/merge.log" 2>&1 || true
    {
        echo "harness $name status $status seconds $((end - start))"
        grep -E '^stat::|^#[0-9]+.*DONE' "$out/run.log" | tail -n 8
        echo "minimised corpus: $(ls "$out/minimised" | wc -l) files, $(du -sk "$out/minimised" | cut -f1) KiB"
    } >"$out/summary.txt"
    cat "$out/summary.txt"
done
