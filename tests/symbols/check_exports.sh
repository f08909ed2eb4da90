#!/bin/sh
# Compares the defined dynamic symbols of the library with the export list.
# Usage: check_exports.sh LIBRARY NAMES_FILE
set -eu
lib=$1
names=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Linker-made symbols (the version node, section bounds) are not ours.
nm -D --defined-only "$lib" | awk '$2 != "A" { print $3 }' | sed 's/@.*//' |
    grep -v -x -E '_init|_fini|__bss_start|_edata|_end' | sort -u > "$tmp/actual"
grep -v -E '^(#|$)' "$names" | sort -u > "$tmp/expected"
status=0
if ! cmp -s "$tmp/actual" "$tmp/expected"; then
    echo "exported but not in the list (internal names leaking):"
    comm -23 "$tmp/actual" "$tmp/expected"
    echo "in the list but not exported (promised names missing):"
    comm -13 "$tmp/actual" "$tmp/expected"
    status=1
fi
exit $status
