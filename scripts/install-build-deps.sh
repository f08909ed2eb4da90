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
    libgtest-dev libgmock-dev zlib1g-dev python3 \
    libbenchmark-dev mandoc man-db dpkg-dev file
