#!/usr/bin/env bash
# Packages the program of the test build folder and checks the package as the archive and the
# desktop would: lintian, the desktop entry, the AppStream metadata, the project MIME type, the
# file list, Depends: against the run-time package group, and the installed layout at work.
#   package_test.sh BUILD_DIR
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="$(cd "${1:?usage: package_test.sh BUILD_DIR}" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in lintian desktop-file-validate appstreamcli update-mime-database gio dpkg-deb; do
  command -v "$tool" >/dev/null || fail "$tool is missing; run scripts/install-deps.sh"
done

deb="$(bash "$ROOT/scripts/package.sh" --build-dir "$BUILD" --out "$tmp/out")"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")"
[ "$(basename "$deb")" = "tarvo_${version}_$(dpkg --print-architecture).deb" ] ||
  fail "the package is named $(basename "$deb")"

# lintian: no error and no warning.
lintian --fail-on error,warning "$deb" > "$tmp/lintian" 2>&1 ||
  fail "lintian reports errors or warnings: $(grep -E '^[EW]: ' "$tmp/lintian" | tr '\n' ' ')"

# The file list: everything under /usr, the program, its data and the desktop files.
dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' > "$tmp/files"
bad="$(grep -v -E '^/$|^/usr(/|$)' "$tmp/files" || true)"
[ -z "$bad" ] || fail "files outside /usr: $bad"
bad="$(grep -E '__pycache__|\.pyc$' "$tmp/files" || true)"
[ -z "$bad" ] || fail "compiled Python files in the package: $bad"
expected=(
  /usr/bin/tarvo
  /usr/share/man/man1/tarvo.1.gz
  /usr/share/doc/tarvo/copyright
  /usr/share/doc/tarvo/changelog.gz
  /usr/share/tarvo/python/pdfplumber/__init__.py
  /usr/share/applications/app.tarvo.Tarvo.desktop
  /usr/share/metainfo/app.tarvo.Tarvo.metainfo.xml
  /usr/share/mime/packages/tarvo.xml
  /usr/share/icons/hicolor/scalable/apps/tarvo.svg
)
for s in 16 22 24 32 48 64 128 256 512; do
  expected+=("/usr/share/icons/hicolor/${s}x${s}/apps/tarvo.png")
done
for f in "$ROOT"/img/*.png; do expected+=("/usr/share/tarvo/img/$(basename "$f")"); done
for f in "${expected[@]}"; do grep -qx -- "$f" "$tmp/files" || fail "$f is not in the package"; done

# Depends: exactly the run-time group, in its order, versions aside; nothing to build or test with.
mapfile -t runtime < <(bash "$ROOT/scripts/install-deps.sh" --runtime)
dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -v '^$' > "$tmp/depends"
diff <(printf '%s\n' "${runtime[@]}") "$tmp/depends" >/dev/null ||
  fail "Depends: is not the run-time group: $(diff <(printf '%s\n' "${runtime[@]}") "$tmp/depends" | tr '\n' ' ')"
bad="$(grep -E -- '-dev$|^googletest$|^lintian$|^cmake$|^xvfb$' "$tmp/depends" || true)"
[ -z "$bad" ] || fail "build or test packages in Depends: $bad"

# The desktop files as the desktop's own validators see them.
dpkg-deb -x "$deb" "$tmp/root"
desktop-file-validate "$tmp/root/usr/share/applications/app.tarvo.Tarvo.desktop" ||
  fail "desktop-file-validate rejects the desktop entry"
grep -qx 'Exec=tarvo %F' "$tmp/root/usr/share/applications/app.tarvo.Tarvo.desktop" ||
  fail "the desktop entry does not start tarvo with the files"
appstreamcli validate --no-net "$tmp/root/usr/share/metainfo/app.tarvo.Tarvo.metainfo.xml" ||
  fail "appstreamcli rejects the metainfo file"
grep -q "<release version=\"$version\"" "$tmp/root/usr/share/metainfo/app.tarvo.Tarvo.metainfo.xml" ||
  fail "the metainfo file does not name release $version"
[ -n "$(grep -o '<screenshot type="default">' "$tmp/root/usr/share/metainfo/app.tarvo.Tarvo.metainfo.xml")" ] ||
  fail "the metainfo file has no screenshot"

# The installed program finds its modules under ../share/tarvo, not in the source or build tree.
[ "$("$tmp/root/usr/bin/tarvo" --version)" = "tarvo $version" ] || fail "--version of the packaged program"
printf 'import pdfplumber\nprint(pdfplumber.__file__)\n' > "$tmp/where.py"
where="$(TARVO_CONFIG="$tmp/none.conf" "$tmp/root/usr/bin/tarvo" --script "$tmp/where.py" 2>&1 | tail -1)"
[ "$where" = "$tmp/root/usr/share/tarvo/python/pdfplumber/__init__.py" ] ||
  fail "the installed program took its Python modules from $where"

# The MIME type: a project by its name and by its content; another HDF5 file stays HDF5.
mkdir -p "$tmp/share/mime/packages" "$tmp/files.d"
cp /usr/share/mime/packages/freedesktop.org.xml "$tmp/root/usr/share/mime/packages/tarvo.xml" \
  "$tmp/share/mime/packages/"
update-mime-database "$tmp/share/mime" >/dev/null 2>&1 || fail "update-mime-database rejects the MIME file"
printf 'a,b\n1,2\n' > "$tmp/files.d/t.csv"
(cd "$tmp/files.d" && TARVO_CONFIG="$tmp/none.conf" "$BUILD/app/tarvo" --import t.csv --save P.tarvo >/dev/null 2>&1) ||
  fail "could not save a project to try the MIME type on"
cp "$tmp/files.d/P.tarvo" "$tmp/files.d/project-without-extension"
printf '\x89HDF\r\n\x1a\n\0\0\0\0\0\0\0\0' > "$tmp/files.d/other.h5"
printf '\x89HDF\r\n\x1a\n\0\0\0\0\0\0\0\0' > "$tmp/files.d/other.tarvo"
type_of() {
  XDG_DATA_HOME="$tmp/share" XDG_DATA_DIRS=/nonexistent gio info -a standard::content-type "$1" 2>/dev/null |
    sed -n 's/^ *standard::content-type: //p'
}
while read -r file want; do
  got="$(type_of "$tmp/files.d/$file")"
  [ "$got" = "$want" ] || fail "$file is $got, expected $want"
done <<'CASES'
P.tarvo application/x-tarvo
project-without-extension application/x-tarvo
other.tarvo application/x-tarvo
other.h5 application/x-hdf
t.csv text/csv
CASES

# The run-time group must cover every library the program links: package.sh refuses otherwise.
mkdir -p "$tmp/drift/scripts" "$tmp/drift/packaging"
cp "$ROOT/scripts/package.sh" "$tmp/drift/scripts/"
cp "$ROOT/packaging/copyright" "$tmp/drift/packaging/"
printf '#!/bin/sh\nbash %q --runtime | grep -vx libcurl4\n' "$ROOT/scripts/install-deps.sh" > "$tmp/drift/scripts/install-deps.sh"
if out="$(bash "$tmp/drift/scripts/package.sh" --build-dir "$BUILD" --out "$tmp/drift/out" 2>&1)"; then
  fail "package.sh made a package whose Depends: lacks libcurl4"
fi
grep -q 'libcurl4' <<<"$out" || fail "package.sh did not name the missing package: $out"
[ ! -e "$tmp/drift/out/tarvo_${version}_$(dpkg --print-architecture).deb" ] || fail "a package was left behind"
echo "ok"
