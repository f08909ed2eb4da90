#!/bin/sh
# No program or library the project builds or installs searches the working
# folder for libraries: no RUNPATH or RPATH entry is empty or ".", relative,
# or $ORIGIN-free nonsense. Checks every ELF file under the build tree and,
# when a cmake binary is given, everything an install into a scratch prefix
# puts there.
# Usage: check_runpath.sh BUILD_DIR [CMAKE]
set -eu
build=$1
cmake=${2:-}
status=0

check_file() {
    # Only ELF files (programs, shared libraries).
    magic=$(od -An -c -N4 "$1" 2>/dev/null | tr -d ' ')
    [ "$magic" = "177ELF" ] || return 0
    paths=$(readelf -d "$1" 2>/dev/null |
        sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\2/p')
    [ -n "$paths" ] || return 0
    # An entry is empty when the list starts or ends with ':' or holds '::'.
    case ":$paths:" in
    *::*)
        echo "$1: empty search path entry in '$paths'"
        status=1
        ;;
    esac
    old_ifs=$IFS
    IFS=:
    for entry in $paths; do
        case $entry in
        /* | '$ORIGIN' | '$ORIGIN/'*) ;;
        *)
            echo "$1: search path entry '$entry' is relative to the working folder"
            status=1
            ;;
        esac
    done
    IFS=$old_ifs
}

found=0
for f in $(find "$build" -type f \( -perm -u+x -o -name '*.so*' \) ! -path '*/CMakeFiles/*'); do
    check_file "$f"
    found=$((found + 1))
done
if [ "$found" -eq 0 ]; then
    echo "no built files found under $build"
    exit 1
fi

if [ -n "$cmake" ]; then
    prefix=$(mktemp -d)
    trap 'rm -rf "$prefix"' EXIT
    "$cmake" --install "$build" --prefix "$prefix" >/dev/null
    for f in $(find "$prefix" -type f); do
        check_file "$f"
    done
fi
exit $status
