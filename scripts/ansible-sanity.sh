#!/bin/sh
# Sanity checks of the Ansible collection kaveno.readers that run without any
# download: every ansible-test sanity test that needs no pip-installed
# requirements, then the validate-modules check run with Debian's packages
# (ansible-core's own validator with python3-voluptuous), honouring the
# collection's ignore file. ansible-test builds a virtual environment and asks
# pip for the others (ansible-doc, changelog, import, pep8, pylint,
# runtime-metadata, validate-modules, yamllint), which an offline machine
# cannot do; ansible-doc of each module runs in the collection's tests.
# Usage: scripts/ansible-sanity.sh  (exit status 0 when everything passes)
set -eu
cd "$(dirname "$0")/.."
SRC=$PWD
PYTHON=/usr/bin/python3
ANSIBLE_TEST=$(command -v ansible-test) || { echo "ansible-sanity: ansible-test is missing (ansible-core)" >&2; exit 1; }
VALIDATOR=$($PYTHON -c 'import ansible_test, os; print(os.path.join(os.path.dirname(ansible_test.__file__), "_util/controller/sanity/validate-modules/validate.py"))')
VERSION=$($PYTHON -c 'import sys; print("%d.%d" % sys.version_info[:2])')
CORE=$($PYTHON -c 'from ansible.release import __version__ as v; print(".".join(v.split(".")[:2]))')
WORK=$(mktemp -d "${TMPDIR:-/tmp}/kaveno-sanity.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
ROOT=$WORK/ansible_collections/kaveno/readers
mkdir -p "$(dirname "$ROOT")"
cp -r "$SRC/ansible" "$ROOT"
find "$ROOT" -name __pycache__ -prune -exec rm -rf {} +

echo "== ansible-test sanity (the tests that need no download), Python $VERSION"
(cd "$ROOT" && HOME=$WORK "$ANSIBLE_TEST" sanity --python "$VERSION" --color no \
    --skip-test ansible-doc --skip-test changelog --skip-test import --skip-test pep8 \
    --skip-test pylint --skip-test runtime-metadata --skip-test validate-modules \
    --skip-test yamllint)

echo "== validate-modules (Debian's python3-voluptuous)"
IGNORE=$ROOT/tests/sanity/ignore-$CORE.txt
found=$(cd "$ROOT" && ANSIBLE_COLLECTIONS_PATH=$WORK PYTHONPATH=$SRC/python \
    $PYTHON "$VALIDATOR" --format plain --arg-spec --collection ansible_collections/kaveno/readers \
    --collection-version "$(sed -n 's/^version: *//p' galaxy.yml)" plugins/modules 2>&1) || true
# An entry "PATH validate-modules:CODE" of the ignore file stands for the error
# "PATH:LINE:COLUMN: ECODE ...".
sed -n 's/^\([^ ]*\) validate-modules:\([a-z0-9-]*\).*/^\1:[0-9]*:[0-9]*: E\2 /p' "$IGNORE" \
    > "$WORK/ignored" 2>/dev/null || : > "$WORK/ignored"
left=$(printf '%s\n' "$found" | grep -v '^$' | grep -v -f "$WORK/ignored" || true)
if [ -n "$left" ]; then
    printf '%s\n' "$left"
    echo "ansible-sanity: validate-modules found errors" >&2
    exit 1
fi
echo "ansible-sanity: all passed"
