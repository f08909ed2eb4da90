#!/bin/sh
# Several bridges on one range, started as a user would: two kaveno-sim
# processes (127.0.0.5 zarn, 127.0.0.6 singleband) and one kaveno-sim serving
# two bridges (127.0.0.7 zarn, 127.0.0.8 singleband), all on TCP port 10001;
# then the C program scans 127.0.0.0 and works with each of the four readers.
# Usage: run_sim_scan.sh KAVENO_SIM PROGRAM
set -eu
sim=$1
program=$2
dir=$(mktemp -d)
pids=""
cleanup() {
    for pid in $pids; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
    rm -rf "$dir"
}
trap cleanup EXIT
cd "$dir"
start() {  # OUTPUT BRIDGES ARGUMENTS...
    out=$1
    bridges=$2
    shift 2
    "$sim" "$@" > "$out" 2> "$out.err" &
    pids="$pids $!"
    i=0
    until [ "$(grep -c '^udp ' "$out" 2>/dev/null || true)" = "$bridges" ]; do
        i=$((i + 1))
        if [ $i -gt 100 ]; then echo "kaveno-sim did not start:"; cat "$out.err"; exit 1; fi
        sleep 0.1
    done
}
start five 1 --tcp 10001 --udp --bind 127.0.0.5 zarn
start six 1 --tcp 10001 --udp --bind 127.0.0.6 singleband
start both 2 --tcp 10001 --udp --bind 127.0.0.7,127.0.0.8 --mac 00:20:4A:00:00:07 zarn,singleband
"$program" 127 0 0 10001 3 0 3 0
