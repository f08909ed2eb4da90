#!/bin/sh
# Checks the installed forms of the project from the outside, the way a user
# meets them, on a build folder that is already built (default: build/):
#  1. the man pages pass mandoc's lint;
#  2. an install into a temporary prefix: a small outside C program builds
#     against it with pkg-config, with find_package and with plain flags, and
#     runs against the simulated reader;
#  3. a build of KeshTool alone (the README's first command), in
#     <build>/ci-tool-only: its install holds the tool, the library, the
#     development files, the man pages and the udev rule, and the tool runs
#     from there without LD_LIBRARY_PATH; installed under /usr it carries no
#     library search path; every installed program and library searches at
#     most its own library folder, never a build folder;
#  4. the Debian packages, made by cpack in that build (which builds no
#     tests): lintian finds no error or warning, the packaged programs carry
#     no search path; installed with apt-get, the tool and the outside
#     program run from the installed files in a fresh folder, the man page is
#     found, and the packages are removed again.
# Needs root (or sudo) for step 4; waits for a dpkg lock another apt-get holds.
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
        $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 purge -y -q $PACKAGES >/dev/null || true
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT
step() { printf '\n== %s\n' "$*"; }
fail() { printf 'ci-packaging: %s\n' "$*" >&2; exit 1; }

# check_search_paths ROOT PREFIX LIBDIR [none]: every ELF file under ROOT, a
# tree installed for PREFIX, searches for libraries in PREFIX/LIBDIR at most
# (with "none": carries no search path at all).
check_search_paths() {
    root=$1 prefix=$2 libdir=$3 want=${4:-}
    checked=0
    for f in $(find "$root" -type f); do
        file -b "$f" | grep -q '^ELF' || continue
        checked=$((checked + 1))
        rel=${f#"$root"}
        paths=$(readelf -d "$f" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]$/\2/p')
        [ -z "$paths" ] && continue
        [ "$want" = none ] && fail "$prefix$rel carries the library search path $paths"
        origin=$prefix$(dirname "$rel")
        for entry in $(echo "$paths" | tr ':' ' '); do
            resolved=$(realpath -m "$(echo "$entry" | sed "s|\$ORIGIN|$origin|")")
            [ "$resolved" = "$prefix/$libdir" ] || fail "$prefix$rel searches $entry ($resolved)"
        done
        case ":$paths:" in *::*) fail "$prefix$rel has an empty search path entry";; esac
        echo "  $prefix$rel: $paths"
    done
    [ "$checked" -gt 0 ] || fail "no programs or libraries under $root"
    echo "  library search paths of $checked programs and libraries under $prefix: as they should be"
}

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
LIBDIR=${LIB#"$PREFIX/"}
check_search_paths "$PREFIX" "$PREFIX" "$LIBDIR"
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

step "install after a build of KeshTool alone"
TOOL_BUILD=$BUILD/ci-tool-only
rm -rf "$TOOL_BUILD"
LAUNCHER=""
if command -v ccache >/dev/null 2>&1; then
    LAUNCHER="-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
fi
# shellcheck disable=SC2086
cmake -S "$SRC" -B "$TOOL_BUILD" $LAUNCHER >/dev/null
cmake --build "$TOOL_BUILD" -j"$(nproc)" --target KeshTool >/dev/null
[ ! -e "$TOOL_BUILD/sim/kaveno-sim" ] || fail "a build of KeshTool built kaveno-sim too"
TOOL_PREFIX=$WORK/tool-prefix
cmake --install "$TOOL_BUILD" --prefix "$TOOL_PREFIX" > "$WORK/tool-install.txt" \
    || { cat "$WORK/tool-install.txt"; fail "install after a build of KeshTool failed"; }
grep "Skipping kaveno-sim" "$WORK/tool-install.txt" || fail "the install did not say that kaveno-sim was not built"
for file in bin/KeshTool include/kaVenoAPI.h "$LIBDIR/libkaVenoAPI.so.7" \
        "$LIBDIR/pkgconfig/kaVenoAPI.pc" "$LIBDIR/cmake/kaVenoAPI/kaVenoAPIConfig.cmake" \
        share/man/man1/KeshTool.1.gz share/man/man3/kaVenoAPI.3.gz \
        lib/udev/rules.d/70-kaveno-readers.rules; do
    [ -e "$TOOL_PREFIX/$file" ] || fail "the install lacks $file"
done
[ ! -e "$TOOL_PREFIX/bin/kaveno-sim" ] || fail "the install holds a kaveno-sim that was not built"
gzip -dc "$TOOL_PREFIX/share/man/man1/KeshTool.1.gz" | grep -q '^\.Dt KESHTOOL 1' || fail "KeshTool(1) is not the page"
check_search_paths "$TOOL_PREFIX" "$TOOL_PREFIX" "$LIBDIR"
mkdir "$WORK/tool-run"
(cd "$WORK/tool-run" && env -u LD_LIBRARY_PATH KAVENO_SIM=zarn "$TOOL_PREFIX/bin/KeshTool" -about) > "$WORK/tool-about.txt"
grep -q "Vendor Name" "$WORK/tool-about.txt" && ! grep -q "Please use -help" "$WORK/tool-about.txt" \
    || { cat "$WORK/tool-about.txt"; fail "the installed KeshTool did not report the reader"; }
# Under /usr the loader searches the library folder anyway.
DESTDIR=$WORK/staged cmake --install "$TOOL_BUILD" --prefix /usr >/dev/null
check_search_paths "$WORK/staged/usr" /usr "$LIBDIR" none

step "Debian packages"
(cd "$WORK" && cpack --config "$TOOL_BUILD/CPackConfig.cmake" -B "$WORK/debs" >/dev/null)
ls "$WORK"/debs/*.deb
if [ -n "$(find "$TOOL_BUILD/tests" -type f -name 'test_*' -perm -u+x 2>/dev/null)" ]; then
    fail "cpack built tests"
fi
for deb in "$WORK"/debs/*.deb; do
    dpkg-deb --info "$deb" | sed -n 's/^ \(Package\|Version\|Depends\):/  \1:/p'
    dpkg-deb -x "$deb" "$WORK/unpacked"
done
check_search_paths "$WORK/unpacked/usr" /usr "$LIBDIR" none
lintian_status=0
lintian --fail-on error,warning "$WORK"/debs/*.deb > "$WORK/lintian.txt" 2>&1 || lintian_status=$?
# (lintian notes on standard error that it runs as root)
grep -v 'running with root privileges' "$WORK/lintian.txt" || true
[ "$lintian_status" = 0 ] || fail "lintian found errors or warnings"
echo "lintian: no errors, no warnings"
installed=1
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y -q "$WORK"/debs/*.deb >/dev/null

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
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 purge -y -q $PACKAGES >/dev/null
installed=0
[ ! -e /usr/bin/KeshTool ] || fail "KeshTool left behind"
if ls /usr/lib/*/libkaVenoAPI.so* >/dev/null 2>&1; then fail "library left behind"; fi
step "packaging checks passed"
