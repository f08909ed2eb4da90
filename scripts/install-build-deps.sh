#!/bin/sh
# Installs what building and testing need on a Debian machine (as root or
# through sudo). Safe to run again.
set -eu
SUDO=""
if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends \
    build-essential cmake pkg-config libhidapi-dev libspdlog-dev libfmt-dev \
    libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev python3 \
    mandoc man-db dpkg-dev file
# ser2net: the real serial-to-network bridge of the network tests
$SUDO apt-get install -y -q --no-install-recommends ser2net
# clang with libFuzzer and the sanitizer runtimes, for the fuzz build
$SUDO apt-get install -y -q --no-install-recommends clang libclang-rt-dev
# Python package: pytest for its tests; setuptools, wheel, venv and pip to install it offline
$SUDO apt-get install -y -q --no-install-recommends python3-pytest python3-setuptools python3-wheel python3-venv python3-pip ansible-core
