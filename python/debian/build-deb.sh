#!/bin/sh
# Builds the Debian package python3-kaveno (architecture all) from python/:
#   python/debian/build-deb.sh [OUTPUT_FOLDER]
# The package holds the pure-Python kaveno package in Debian's dist-packages and
# depends on libkavenoapi7 (built by cpack with the other packages) and python3.
# Needs only dpkg-deb and gzip; writes OUTPUT_FOLDER/python3-kaveno_VERSION_all.deb.
set -eu
HERE=$(cd "$(dirname "$0")" && pwd)
SOURCE=$(dirname "$HERE")
OUT=${1:-.}
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
VERSION=$(sed -n 's/^version = "\(.*\)"$/\1/p' "$SOURCE/pyproject.toml")
[ -n "$VERSION" ] || { echo "build-deb.sh: no version in pyproject.toml" >&2; exit 1; }
PACKAGE=python3-kaveno
# The maintainer and home page of the other packages (packaging/CMakeLists.txt).
CPACK_FILE=$(dirname "$SOURCE")/packaging/CMakeLists.txt
MAINTAINER=$(sed -n 's/^set(CPACK_PACKAGE_CONTACT "\(.*\)")$/\1/p' "$CPACK_FILE" 2>/dev/null)
MAINTAINER=${MAINTAINER:-kaVenoAPI maintainers <kaveno@localhost>}
HOMEPAGE=$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "\(.*\)")$/\1/p' "$CPACK_FILE" 2>/dev/null)
HOMEPAGE=${HOMEPAGE:-https://localhost/kaveno}
STAGE=$(mktemp -d "${TMPDIR:-/tmp}/python3-kaveno.XXXXXX")
trap 'rm -rf "$STAGE"' EXIT
chmod 0755 "$STAGE"
umask 022

TARGET=$STAGE/usr/lib/python3/dist-packages/kaveno
DOC=$STAGE/usr/share/doc/$PACKAGE
mkdir -p "$TARGET" "$DOC" "$STAGE/DEBIAN"
for file in "$SOURCE"/kaveno/*.py "$SOURCE"/kaveno/py.typed; do
    install -m 0644 "$file" "$TARGET/"
done
# The web configurator: its modules and the page's static files.
mkdir -p "$TARGET/web/static"
for file in "$SOURCE"/kaveno/web/*.py; do
    install -m 0644 "$file" "$TARGET/web/"
done
for file in "$SOURCE"/kaveno/web/static/*; do
    install -m 0644 "$file" "$TARGET/web/static/"
done
install -m 0644 "$HERE/copyright" "$DOC/copyright"
# A native package: changelog.gz, compressed without a name or time stamp.
EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$SOURCE" log -1 --format=%ct 2>/dev/null || echo 0)}
DATE=$(date -u -R -d "@$EPOCH")
printf '%s (%s) unstable; urgency=medium\n\n  * Built from the kaVenoAPI sources.\n\n -- %s  %s\n' \
    "$PACKAGE" "$VERSION" "$MAINTAINER" "$DATE" | gzip -9 -n > "$DOC/changelog.gz"
chmod 0644 "$DOC/changelog.gz"

SIZE=$(du -sk "$STAGE/usr" | cut -f1)
cat > "$STAGE/DEBIAN/control" <<CONTROL
Package: $PACKAGE
Version: $VERSION
Architecture: all
Maintainer: $MAINTAINER
Installed-Size: $SIZE
Depends: libkavenoapi7, python3:any
Section: python
Priority: optional
Homepage: $HOMEPAGE
Description: Desktop card reader library - Python package
 The kaveno package reaches kaVeno RFID readers, luMaro magnetic-stripe
 readers and peKudo presence sensors through kaVenoAPI: read and write
 configurations, save and load protected files, reset, read card IDs.
 python3 -m kaveno is the command-line form for scripts (JSON output);
 python3 -m kaveno web serves a local configuration page on 127.0.0.1.
CONTROL
# Byte-compile on install and clean up on removal, as Debian's Python packages do.
cat > "$STAGE/DEBIAN/postinst" <<'SCRIPT'
#!/bin/sh
set -e
if command -v py3compile >/dev/null 2>&1; then
    py3compile -p python3-kaveno
fi
SCRIPT
cat > "$STAGE/DEBIAN/prerm" <<'SCRIPT'
#!/bin/sh
set -e
if command -v py3clean >/dev/null 2>&1; then
    py3clean -p python3-kaveno
else
    find /usr/lib/python3/dist-packages/kaveno -name __pycache__ -type d -exec rm -rf {} + 2>/dev/null || true
fi
SCRIPT
chmod 0755 "$STAGE/DEBIAN/postinst" "$STAGE/DEBIAN/prerm"
(cd "$STAGE" && find usr -type f | sort | xargs md5sum) > "$STAGE/DEBIAN/md5sums"
chmod 0644 "$STAGE/DEBIAN/md5sums" "$STAGE/DEBIAN/control"

DEB=$OUT/${PACKAGE}_${VERSION}_all.deb
dpkg-deb --root-owner-group -Zxz --build "$STAGE" "$DEB" >/dev/null
echo "$DEB"
