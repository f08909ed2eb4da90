#!/bin/sh
# Runs a command in a private network namespace of its own, with only the
# loopback interface, brought up: the network tests bind the fixed bridge
# ports (UDP 11000 and 30718) and loopback addresses, and a real bridge tool
# or a second test run elsewhere on the machine must not answer them.
#
#   netns_run.sh COMMAND [ARGUMENT...]
#
# As root it uses "unshare -n", otherwise "unshare -rn" (a user namespace
# too). Where the machine allows neither (no unshare, or namespaces refused,
# as in some containers), it prints a note to standard error and runs the
# command on the machine's own network, as before.
set -eu
if [ "${KAVENO_NETNS_INSIDE:-}" = 1 ]; then
    unset KAVENO_NETNS_INSIDE
    if command -v ip >/dev/null 2>&1; then
        ip link set lo up
        # getaddrinfo with AI_ADDRCONFIG (ser2net resolves its accepter so)
        # finds no IPv4 when 127.0.0.1 is the only address; a second one on
        # loopback counts.
        ip addr add 127.0.0.2/8 dev lo
    else
        # No iproute2: set IFF_UP on lo through the socket interface.
        python3 - <<'PY'
import fcntl, socket, struct
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
SIOCGIFFLAGS, SIOCSIFFLAGS, IFF_UP = 0x8913, 0x8914, 0x1
request = struct.pack("16sH14s", b"lo", 0, b"")
flags = struct.unpack("16sH14s", fcntl.ioctl(s, SIOCGIFFLAGS, request))[1]
fcntl.ioctl(s, SIOCSIFFLAGS, struct.pack("16sH14s", b"lo", flags | IFF_UP, b""))
PY
    fi
    exec "$@"
fi
if [ "${KAVENO_NETNS:-on}" != off ] && command -v unshare >/dev/null 2>&1; then
    if [ "$(id -u)" = 0 ]; then flags=-n; else flags=-rn; fi
    if unshare $flags true 2>/dev/null; then
        KAVENO_NETNS_INSIDE=1 exec unshare $flags "$0" "$@"
    fi
fi
echo "note: no private network namespace here (unshare refused or missing, or KAVENO_NETNS=off);" \
     "running on the machine's own loopback, where other programs on the fixed UDP ports" \
     "11000/30718 can change the outcome" >&2
exec "$@"
