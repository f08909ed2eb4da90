#!/bin/sh
# Installs the Debian packages this project needs (apt-get; safe to run again).
#   install-build-deps.sh          what building the library, KeshTool and
#                                  kaveno-sim needs
#   install-build-deps.sh --test   also the tests, fuzzing, packaging checks
#                                  and the serial-to-network bridge (what CI runs)
#   install-build-deps.sh --print  prints the apt-get command instead of running it
# Does nothing when every package is already installed. Otherwise runs
# apt-get as root, or through sudo when sudo is there; as an ordinary user
# without sudo it prints the command to run as root and stops.
set -eu

# One package (or a few that belong together) per line.
BUILD_PACKAGES="
    g++ make cmake pkg-config
    libhidapi-dev
    libudev-dev
    libspdlog-dev libfmt-dev
"
TEST_PACKAGES="
    libgtest-dev libgmock-dev
    libbenchmark-dev
    umockdev libumockdev-dev
    zlib1g-dev
    python3
    ser2net
    clang libclang-rt-dev
    mandoc man-db
    dpkg-dev file lintian
    util-linux iproute2
    python3-pytest python3-setuptools python3-wheel python3-venv python3-pip
    ansible-core python3-voluptuous
    clang-format
    chromium chromium-driver python3-selenium
"

usage() {
    sed -n '2,12s/^# \{0,1\}//p' "$0"
}

packages=$BUILD_PACKAGES
print_only=0
for arg in "$@"; do
    case $arg in
        --test|--all) packages="$BUILD_PACKAGES $TEST_PACKAGES" ;;
        --print) print_only=1 ;;
        -h|--help) usage; exit 0 ;;
        *) echo "install-build-deps.sh: unknown option '$arg'" >&2; usage >&2; exit 2 ;;
    esac
done
# shellcheck disable=SC2086
packages=$(echo $packages)
command="apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $packages"

if [ "$print_only" = 1 ]; then
    echo "$command"
    exit 0
fi
missing=""
for package in $packages; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing="$missing $package"
done
if [ -z "$missing" ]; then
    echo "install-build-deps.sh: all needed packages are installed"
    exit 0
fi
if [ "$(id -u)" = 0 ]; then
    run() { "$@"; }
elif command -v sudo >/dev/null 2>&1; then
    run() { sudo "$@"; }
else
    cat >&2 <<EOF
install-build-deps.sh: missing packages:$missing
Installing them needs root, and sudo is not installed. Run this as root, then
run the README's command again as yourself:

    $command

To become root, 'su -' asks for root's password; where root has none, open a
root shell the way the machine offers one (see "Before you start" in README.md).

Without root you can still build when these packages are already present
(cmake -S . -B build ...), and install into your home folder with
'cmake --install build --prefix ~/.local' (see "Before you start" in README.md).
EOF
    exit 1
fi
run apt-get -o DPkg::Lock::Timeout=300 update -q
# shellcheck disable=SC2086
run env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y -q --no-install-recommends $packages
