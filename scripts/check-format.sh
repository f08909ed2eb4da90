#!/bin/sh
# Checks that every C and C++ file of the tree is formatted as .clang-format
# says (clang-format from Debian 12, version 14). With --fix, formats them.
set -eu
cd "$(dirname "$0")/.."
FORMAT=${CLANG_FORMAT:-clang-format}
if ! command -v "$FORMAT" >/dev/null 2>&1; then
    echo "check-format.sh: $FORMAT not found (scripts/install-build-deps.sh --test installs it)" >&2
    exit 1
fi
files=$(git ls-files '*.c' '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
    # shellcheck disable=SC2086
    "$FORMAT" -i $files
    exit 0
fi
# shellcheck disable=SC2086
if ! "$FORMAT" --dry-run --Werror $files; then
    echo "check-format.sh: the files above differ from .clang-format; scripts/check-format.sh --fix formats them" >&2
    exit 1
fi
echo "check-format.sh: $(echo "$files" | wc -l) files formatted as .clang-format says"
