#!/bin/sh
# Process start of `KeshTool -help` against the bare C++ program of
# bench/bare_program.cpp, built the same way, run side by side in pairs by
# farm-bench (A = KeshTool, B = the bare program); quote the median A/B cpu.
# Usage: bench/process_start.sh [BUILD_FOLDER] [RUNS]
set -eu
BUILD=$(cd "${1:-build}" && pwd)
RUNS=${2:-40}
# The tool appends to logs/KESHLogs.log in its working directory: a scratch one.
WORK=$(mktemp -d "${TMPDIR:-/tmp}/kaveno-start.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
farm-bench -n "$RUNS" --vs "$BUILD/bench/bare_program" -- "$BUILD/tool/KeshTool" -help
