#!/bin/sh
# The shipped library carries no simulated readers: no simulator code, no
# pseudo-terminal and no thread of its own. The simulator is a module beside
# it that only KAVENO_SIM loads.
# Usage: check_no_simulator.sh LIBRARY MODULE
set -eu
lib=$1
module=$2
status=0
used=$(nm -D --undefined-only "$lib" | awk '{ print $2 }' | sed 's/@.*//' |
    grep -x -E 'pthread_create|_ZNSt6thread.*|posix_openpt|grantpt|unlockpt|ptsname|ptsname_r|openpty|listen|accept|accept4' || true)
if [ -n "$used" ]; then
    echo "the library calls what only a simulator server needs:"
    echo "$used"
    status=1
fi
sim=$(nm -C "$lib" | grep -c 'kaveno::sim::' || true)
if [ "$sim" != 0 ]; then
    echo "the library holds $sim simulator symbols"
    status=1
fi
# The module offers the one entry the library looks up.
if ! nm -D --defined-only "$module" | awk '{ print $3 }' | grep -q -x kaveno_sim_readers_backend; then
    echo "$module lacks kaveno_sim_readers_backend"
    status=1
fi
exit $status
