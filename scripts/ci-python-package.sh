#!/bin/sh
# Checks the two installed forms of the Python package on a build folder that
# is already built (default: build/), the way a user meets them:
#  1. pip: installed into a virtual environment that sees Debian's setuptools
#     (no package index, no network), then python3 -m kaveno info --json runs
#     against the simulated reader with the library built here;
#  2. the Debian package python3-kaveno: built with python/debian/build-deb.sh,
#     installed with apt-get together with libkavenoapi7 and kesh-tools (which
#     holds the simulated readers that KAVENO_SIM loads) from cpack, run from a
#     fresh folder with nothing but the installed files, then removed again.
# Needs root (or sudo) for step 2.
set -eu
cd "$(dirname "$0")/.."
SRC=$PWD
BUILD=${1:-build}
BUILD=$(cd "$BUILD" && pwd)
SUDO=""
if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi
WORK=$(mktemp -d "${TMPDIR:-/tmp}/kaveno-python.XXXXXX")
PACKAGES="python3-kaveno kesh-tools libkavenoapi7"
installed=0

cleanup() {
    if [ "$installed" = 1 ]; then
        $SUDO env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q $PACKAGES >/dev/null || true
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT
step() { printf '\n== %s\n' "$*"; }
fail() { printf 'ci-python-package: %s\n' "$*" >&2; exit 1; }
# One kaVeno reader in the JSON of python3 -m kaveno info.
check_info() {
    /usr/bin/python3 -c 'import json, sys
readers = json.load(sys.stdin)
assert [r["family"] for r in readers] == ["kaveno"], readers
assert readers[0]["firmware"]["file_name"], readers' || fail "unexpected info output"
}

cmake --build "$BUILD" -j"$(nproc)" --target kaVenoAPI
LIBRARY=$(find "$BUILD/sdk" -name 'libkaVenoAPI.so.7' | head -n 1)
[ -n "$LIBRARY" ] || fail "no built library in $BUILD"

step "pip install into a virtual environment, offline"
/usr/bin/python3 -m venv --system-site-packages "$WORK/venv"
cp -r "$SRC/python" "$WORK/source"
"$WORK/venv/bin/pip" install --no-index --no-build-isolation --quiet "$WORK/source"
mkdir "$WORK/run"
(cd "$WORK/run" && KAVENO_SIM=zarn KAVENO_LIBRARY=$LIBRARY "$WORK/venv/bin/python" -m kaveno info --json) \
    > "$WORK/pip-info.json"
head -n 12 "$WORK/pip-info.json"
check_info < "$WORK/pip-info.json"
(cd "$WORK/run" && KAVENO_SIM=zarn KAVENO_LIBRARY=$LIBRARY "$WORK/venv/bin/kaveno" read-config --json) \
    > /dev/null || fail "the kaveno command of the pip install failed"

step "the README's pip install, as printed"
# The line of the README's Python section that makes the virtual environment,
# run in a folder holding the package as ./python (the apt-get line before it
# names packages that install-build-deps.sh --test installs).
README_INSTALL=$(sed -n '/^## Python$/,/^## /p' "$SRC/README.md" | grep '^/usr/bin/python3 -m venv ' | head -n 1)
[ -n "$README_INSTALL" ] || fail "no pip install line in the README's Python section"
mkdir "$WORK/readme"
cp -r "$SRC/python" "$WORK/readme/python"
(cd "$WORK/readme" && sh -e -c "$README_INSTALL") || fail "the README's install line failed"
(cd "$WORK/run" && KAVENO_SIM=zarn KAVENO_LIBRARY=$LIBRARY "$WORK/readme/venv/bin/python" -m kaveno info --json) \
    | check_info

step "Debian package python3-kaveno"
"$SRC/python/debian/build-deb.sh" "$WORK/debs" >/dev/null
(cd "$WORK" && cpack --config "$BUILD/CPackConfig.cmake" -B "$WORK/cpack" >/dev/null)
RUNTIME=$(ls "$WORK"/cpack/libkavenoapi7_*.deb)
TOOLS=$(ls "$WORK"/cpack/kesh-tools_*.deb)
for deb in "$WORK"/debs/*.deb; do
    dpkg-deb --info "$deb" | sed -n 's/^ \(Package\|Version\|Architecture\|Depends\):/  \1:/p'
done
installed=1
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$RUNTIME" "$TOOLS" "$WORK"/debs/python3-kaveno_*.deb >/dev/null
mkdir "$WORK/fresh"
(cd "$WORK/fresh" && env -u KAVENO_LIBRARY -u PYTHONPATH KAVENO_SIM=zarn /usr/bin/python3 -m kaveno info --json) \
    > "$WORK/deb-info.json"
head -n 12 "$WORK/deb-info.json"
check_info < "$WORK/deb-info.json"

step "remove the packages"
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q $PACKAGES >/dev/null
installed=0
[ ! -e /usr/lib/python3/dist-packages/kaveno ] || fail "python3-kaveno left files behind"
step "Python package checks passed"
