#!/bin/sh
# A real serial-to-network bridge: ser2net carries the serial line of a
# "kaveno-sim --pty zarn" reader to a TCP port on 127.0.0.1, and the C
# program connects to the reader through it. The reader answers at 9600
# baud (kaveno-sim's default pacing), so ser2net passes the bytes on as a
# real line delivers them. ser2net answers no bridge query, so the device
# name carries the preset MAC address.
# Usage: run_ser2net.sh KAVENO_SIM PROGRAM
# Exit status 77 (skipped) only when ser2net is not installed.
set -eu
sim=$1
program=$2
SER2NET=$(command -v ser2net || true)
[ -z "$SER2NET" ] && [ -x /usr/sbin/ser2net ] && SER2NET=/usr/sbin/ser2net
if [ -z "$SER2NET" ]; then
    echo "SKIP: ser2net is not installed (Debian package ser2net; scripts/install-build-deps.sh --test installs it)"
    exit 77
fi
dir=$(mktemp -d)
simpid=""
bridgepid=""
cleanup() {
    # ser2net that failed to set up its port may never act on SIGTERM.
    [ -n "$bridgepid" ] && kill -KILL "$bridgepid" 2>/dev/null
    for pid in $bridgepid $simpid; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
    rm -rf "$dir"
}
trap cleanup EXIT
cd "$dir"
"$sim" --pty zarn > sim.out 2> sim.err &
simpid=$!
i=0
until [ -s sim.out ]; do
    i=$((i + 1))
    if [ $i -gt 100 ] || ! kill -0 "$simpid" 2>/dev/null; then
        echo "kaveno-sim did not start:"; cat sim.err; exit 1
    fi
    sleep 0.1
done
line=$(head -n 1 sim.out)

# A free TCP port on 127.0.0.1, and ser2net's own configuration for it.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat > ser2net.yaml <<CONFIG
connection: &reader
  accepter: tcp,127.0.0.1,$port
  connector: serialdev,$line,9600n81,local
CONFIG
"$SER2NET" -n -c ser2net.yaml > ser2net.out 2>&1 &
bridgepid=$!
i=0
until python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', $port), 1).close()" 2>/dev/null; do
    i=$((i + 1))
    # ser2net prints a configuration it cannot use and keeps running without
    # the port: any message but its note about mdns ends the wait.
    if [ $i -gt 100 ] || ! kill -0 "$bridgepid" 2>/dev/null || grep -qv '^Unable to start mdns' ser2net.out; then
        echo "ser2net did not start:"; cat ser2net.out; exit 1
    fi
    sleep 0.1
done
"$program" 127 0 0 1 "$port" "MAC:00:20:4A:00:00:00 TCP/IP:127.0.0.1;Port:$port"
