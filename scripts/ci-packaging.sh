#!/bin/sh
# Checks the installed forms of the project from the outside, the way a user
# meets them, on a build folder that is already built (default: build/):
#  1. the man pages pass mandoc's lint;
#  2. an install into a temporary prefix: a small outside C program builds
#     against it with pkg-config, with find_package and with plain flags, and
#     runs against the simulated reader;
#  3. the Debian packages: built with cpack, installed with apt-get, the tool
#     and the outside program run from the installed files in a fresh folder,
#     the man page is found, and the packages are removed again.
# Needs root (or sudo) for step 3.
set -eu
cd "$(dirname "$0")/.."
SRC=$PWD
BUILD=${1:-build}
BUILD=$(cd "$BUILD" && pwd)
SUDO=""
if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi
CC=${CC:-cc}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/kaveno-packaging.XXXXXX")
PACKAGES="kesh-tools libkavenoapi-dev libkavenoapi7"
installed=0

cleanup() {
    if [ "$installed" = 1 ]; then
        $SUDO env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q $PACKAGES >/dev/null || true
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT
step() { printf '\n== %s\n' "$*"; }
fail() { printf 'ci-packaging: %s\n' "$*" >&2; exit 1; }

step "man pages"
for page in "$SRC"/packaging/man/*.[0-9]; do
    mandoc -T lint -W warning "$page"
done

step "install into a temporary prefix"
cmake --build "$BUILD" -j"$(nproc)" --target kaVenoAPI KeshTool kaveno_man_pages
PREFIX=$WORK/prefix
cmake --install "$BUILD" --prefix "$PREFIX" >/dev/null
LIB=$(dirname "$(find "$PREFIX" -name 'libkaVenoAPI.so' | head -n 1)")
[ -n "$LIB" ] && [ -f "$PREFIX/include/kaVenoAPI.h" ] || fail "install lacks the library or its header"
PROGRAM=$SRC/packaging/consumer/reader_info.c
export KAVENO_SIM=zarn
mkdir "$WORK/run"

step "outside program with pkg-config"
PKG_CONFIG_PATH=$LIB/pkgconfig
export PKG_CONFIG_PATH
# shellcheck disable=SC2046
$CC -Wall -Werror -o "$WORK/info-pkgconfig" "$PROGRAM" $(pkg-config --cflags --libs kaVenoAPI)
(cd "$WORK/run" && LD_LIBRARY_PATH=$LIB "$WORK/info-pkgconfig")
unset PKG_CONFIG_PATH

step "outside program with find_package"
cmake -S "$SRC/packaging/consumer" -B "$WORK/consumer" -DCMAKE_PREFIX_PATH="$PREFIX" >/dev/null
cmake --build "$WORK/consumer" >/dev/null
(cd "$WORK/run" && "$WORK/consumer/reader_info")

step "outside program with plain flags"
$CC -Wall -Werror -I"$PREFIX/include" -o "$WORK/info-flags" "$PROGRAM" -L"$LIB" -lkaVenoAPI
(cd "$WORK/run" && LD_LIBRARY_PATH=$LIB "$WORK/info-flags")

step "Debian packages"
(cd "$WORK" && cpack --config "$BUILD/CPackConfig.cmake" -B "$WORK/debs" >/dev/null)
ls "$WORK"/debs/*.deb
for deb in "$WORK"/debs/*.deb; do
    dpkg-deb --info "$deb" | sed -n 's/^ \(Package\|Version\|Depends\):/  \1:/p'
done
installed=1
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$WORK"/debs/*.deb >/dev/null

step "installed tool and library"
mkdir "$WORK/fresh"
cd "$WORK/fresh"
/usr/bin/KeshTool -version | grep -q "KESH Tool Version" || fail "KeshTool -version"
KAVENO_SIM=zarn /usr/bin/KeshTool -about | tee about.txt
grep -q "Please use -help" about.txt && fail "KeshTool -about reported an error"
[ -s logs/KESHLogs.log ] || fail "KeshTool wrote no log file"
# shellcheck disable=SC2046
$CC -Wall -Werror -o info "$PROGRAM" $(pkg-config --cflags --libs kaVenoAPI)
./info
man -w KeshTool
man -w 3 kaVenoAPI
cd "$SRC"

step "remove the packages"
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q $PACKAGES >/dev/null
installed=0
[ ! -e /usr/bin/KeshTool ] || fail "KeshTool left behind"
if ls /usr/lib/*/libkaVenoAPI.so* >/dev/null 2>&1; then fail "library left behind"; fi
step "packaging checks passed"
