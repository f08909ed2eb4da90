#!/bin/sh
# Starts "kaveno-sim --tcp 10001 --udp --bind 127.0.0.5 zarn" as a user
# would, then runs the C program against it: the reader's values, its device
# name "MAC:... TCP/IP:127.0.0.5;Port:10001", and FindXport(127,0,0,1,10) = 5.
# Usage: run_sim_bridge.sh KAVENO_SIM PROGRAM
set -eu
sim=$1
program=$2
dir=$(mktemp -d)
simpid=""
cleanup() {
    if [ -n "$simpid" ]; then kill "$simpid" 2>/dev/null || true; wait "$simpid" 2>/dev/null || true; fi
    rm -rf "$dir"
}
trap cleanup EXIT
cd "$dir"
"$sim" --tcp 10001 --udp --bind 127.0.0.5 --mac 00:20:4A:12:34:56 zarn > sim.out 2> sim.err &
simpid=$!
# Ready once it announced the UDP answers (after the TCP port).
i=0
until grep -q '^udp ' sim.out 2>/dev/null; do
    i=$((i + 1))
    if [ $i -gt 100 ] || ! kill -0 "$simpid" 2>/dev/null; then
        echo "kaveno-sim did not start:"; cat sim.err; exit 1
    fi
    sleep 0.1
done
"$program" 127 0 0 5 10001 "MAC:00:20:4A:12:34:56 TCP/IP:127.0.0.5;Port:10001" 1 10 5
