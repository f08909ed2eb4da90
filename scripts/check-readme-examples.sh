#!/bin/sh
# Checks the examples of README.md against a built tree (default: build/):
#  1. every fenced C example compiles and links against the built library; a
#     fragment (no main) is compiled as the body of a function and not run,
#     since it names real ports and addresses;
#  2. the example programs run against the simulated readers as the README
#     shows them: lumaro_card on USB and on a kaveno-sim terminal with a card
#     of its own, the serial program of "Serial readers" on a kaveno-sim
#     terminal, pekudo_presence without and with the hand-written state file
#     the README prints.
# Needs the library, kaveno-sim and the examples built (command 2 of the README).
set -eu
cd "$(dirname "$0")/.."
SRC=$PWD
BUILD=$(cd "${1:-build}" && pwd)
CC=${CC:-cc}
# Extra compiler flags for the README's programs (CTest passes the build's own).
WORK=$(mktemp -d "${TMPDIR:-/tmp}/kaveno-readme.XXXXXX")
simpid=""
cleanup() {
    [ -z "$simpid" ] || { kill "$simpid" 2>/dev/null; wait "$simpid" 2>/dev/null; }
    rm -rf "$WORK"
}
trap cleanup EXIT
fail() { printf 'check-readme-examples: %s\n' "$*" >&2; exit 1; }
# expect TEXT FILE: FILE holds TEXT.
expect() { grep -qF -- "$1" "$2" || { cat "$2"; fail "expected \"$1\""; }; }

# 1. Fenced blocks of one kind, one file each: $WORK/<kind>-<n>.
awk -v dir="$WORK" '
    /^```/ && !inside { kind = substr($0, 4); if (kind != "") { n++; file = dir "/" kind "-" n; inside = 1; next } }
    /^```/ && inside { inside = 0; close(file); next }
    inside { print > file }
' "$SRC/README.md"
count=0
for block in "$WORK"/c-*; do
    [ -e "$block" ] || fail "README.md has no C example"
    program=$block.c
    if grep -q 'main *(' "$block"; then
        cp "$block" "$program"
    else
        { printf '#include "kaVenoAPI.h"\n#include <stdint.h>\n#include <stdio.h>\n'
          printf 'void readme_example(void);\nvoid readme_example(void) {\n'
          cat "$block"
          printf '}\nint main(void) { return 0; }\n'; } > "$program"
    fi
    # shellcheck disable=SC2086 # README_CFLAGS holds several flags
    $CC -std=c99 -Wall -Wextra -Werror ${README_CFLAGS:-} -I"$SRC/sdk/include" -o "$block.out" "$program" \
        -L"$BUILD/sdk" -lkaVenoAPI || { cat -n "$program"; fail "a C example of README.md does not build"; }
    count=$((count + 1))
done
echo "README C examples: $count build"

# 2. The example programs against the simulated readers.
export LD_LIBRARY_PATH="$BUILD/sdk${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
cd "$WORK"
KAVENO_SIM=lumaro "$BUILD/examples/lumaro_card" > lumaro.txt
expect "card ID: 4111111111111111" lumaro.txt

"$BUILD/sim/kaveno-sim" --pty lumaro --swipe '%B123^DOE/J^?|;123=45?|' > sim.out 2> sim.err &
simpid=$!
i=0
until [ -s sim.out ]; do
    i=$((i + 1))
    [ $i -le 100 ] && kill -0 "$simpid" 2>/dev/null || { cat sim.err; fail "kaveno-sim did not start"; }
    sleep 0.1
done
"$BUILD/examples/lumaro_card" "$(head -n 1 sim.out)" > lumaro-serial.txt
expect "track 2: ;123=45?" lumaro-serial.txt
expect "card ID: 123" lumaro-serial.txt
kill "$simpid"
wait "$simpid" 2>/dev/null || true
simpid=""

# The serial program of "Serial readers" against a simulated Zarn reader on a
# terminal (answering at once: the README's timing is for a line at 9600 baud).
serial=$(grep -l 'SetComLinux' "$WORK"/c-? "$WORK"/c-?? 2>/dev/null | head -n 1)
[ -n "$serial" ] || fail "README.md shows no serial program"
"$BUILD/sim/kaveno-sim" --pty zarn --fast > zarn-sim.out 2> zarn-sim.err &
simpid=$!
i=0
until [ -s zarn-sim.out ]; do
    i=$((i + 1))
    [ $i -le 100 ] && kill -0 "$simpid" 2>/dev/null || { cat zarn-sim.err; fail "kaveno-sim did not start"; }
    sleep 0.1
done
"$serial.out" "$(head -n 1 zarn-sim.out)" > serial.txt
expect "4 configurations, LUID 4660" serial.txt
kill "$simpid"
wait "$simpid" 2>/dev/null || true
simpid=""

KAVENO_SIM=pekudo "$BUILD/examples/pekudo_presence" > pekudo.txt
expect "distance: 24 inches, someone in range" pekudo.txt
# The state file as README.md prints it: the text block that starts with the header.
state=$(grep -l '^# kaVeno simulator state 1$' "$WORK"/text-* | head -n 1)
[ -n "$state" ] || fail "README.md shows no state file"
cp "$state" sensor.state
KAVENO_SIM=pekudo KAVENO_SIM_STATE=$PWD/sensor.state "$BUILD/examples/pekudo_presence" > pekudo-state.txt
expect "distance: 12 inches, nobody in range" pekudo-state.txt
echo "README example programs: run as shown"
