#!/usr/bin/env bash
# Builds the Debian package tarvo_<version>_<arch>.deb.
#
#   scripts/package.sh [--build-dir DIR] [--out DIR]
#
# Without --build-dir it configures and builds a Release program (no tests) in build-release/.
# --build-dir DIR packages the program already built in DIR instead (the tests use their own
# build folder this way); it builds nothing. The package goes to --out (default: the build
# folder). Depends: is the run-time group of scripts/install-deps.sh, with the lowest versions
# dpkg-shlibdeps finds for the libraries the program links; a linked library whose package that
# group lacks stops the packaging, so the two lists cannot drift apart.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD=""
OUT=""
die() { echo "package.sh: $*" >&2; exit 1; }
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) [ $# -ge 2 ] || die "--build-dir needs a folder"; BUILD="$2"; shift 2 ;;
    --out) [ $# -ge 2 ] || die "--out needs a folder"; OUT="$2"; shift 2 ;;
    -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) die "unknown argument: $1 (see --help)" ;;
  esac
done

for tool in dpkg-deb dpkg-shlibdeps cmake gzip md5sum; do
  command -v "$tool" >/dev/null || die "$tool is missing; run scripts/install-deps.sh"
done

if [ -z "$BUILD" ]; then
  BUILD="$ROOT/build-release"
  export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
  if [ ! -f "$BUILD/build.ninja" ]; then
    # Debian's hardening flags (fortified functions, stack protector, read-only relocations
    # bound at start), as the archive's own packages are built; debug info is stripped anyway.
    flags() { (cd "$ROOT" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1") |
      tr ' ' '\n' | grep -vx -- '-g' | tr '\n' ' '; }
    CXXFLAGS="$(flags CPPFLAGS)$(flags CXXFLAGS)" LDFLAGS="$(flags LDFLAGS)" \
      cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  fi
  cmake --build "$BUILD" --target tarvo -j "$(nproc)"
fi
BUILD="$(cd "$BUILD" 2>/dev/null && pwd)" || die "no build folder $BUILD"
[ -x "$BUILD/app/tarvo" ] && [ -f "$BUILD/app/tarvo.1" ] ||
  die "no program built in $BUILD (build it first: TARVO_BUILD_DIR=$BUILD scripts/build.sh)"
OUT="${OUT:-$BUILD}"
mkdir -p "$OUT"
OUT="$(cd "$OUT" && pwd)"

VERSION="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")"
[ -n "$VERSION" ] || die "no project version in $BUILD/CMakeCache.txt"
ARCH="$(dpkg --print-architecture)"
MAINTAINER="${TARVO_MAINTAINER:-The Tarvo developers <packages@tarvo.app>}"
# Same bytes for the same commit: file times and the changelog date come from it.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH="$(git -C "$ROOT" log -1 --format=%ct 2>/dev/null || date +%s)"
fi
export SOURCE_DATE_EPOCH

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
# dpkg-shlibdeps wants the tree at debian/<package> beside a debian/control.
STAGE="$WORK/debian/tarvo"
mkdir -p "$STAGE/DEBIAN"
printf 'Source: tarvo\n\nPackage: tarvo\nArchitecture: any\n' > "$WORK/debian/control"

DESTDIR="$STAGE" cmake --install "$BUILD" --prefix /usr --strip >/dev/null
[ -x "$STAGE/usr/bin/tarvo" ] || die "the install left no usr/bin/tarvo"
# What the compiler and linker left for themselves goes too.
strip --remove-section=.comment --remove-section=.note "$STAGE/usr/bin/tarvo"

DOC="$STAGE/usr/share/doc/tarvo"
mkdir -p "$DOC"
cp "$ROOT/packaging/copyright" "$DOC/copyright"
{
  printf 'tarvo (%s) unstable; urgency=medium\n\n' "$VERSION"
  printf '  * Tarvo %s.\n\n' "$VERSION"
  printf ' -- %s  %s\n' "$MAINTAINER" "$(LC_ALL=C date -u -R -d "@$SOURCE_DATE_EPOCH")"
} | gzip -9n > "$DOC/changelog.gz"
find "$STAGE/usr/share/man" -type f ! -name '*.gz' -exec gzip -9n {} +

# Depends: the run-time group, each package with the version the linked libraries need.
mapfile -t runtime < <(bash "$ROOT/scripts/install-deps.sh" --runtime)
[ ${#runtime[@]} -gt 0 ] || die "scripts/install-deps.sh --runtime printed no package"
shlibs="$(cd "$WORK" && dpkg-shlibdeps -O debian/tarvo/usr/bin/tarvo 2>"$WORK/shlibdeps.err")" ||
  die "dpkg-shlibdeps failed: $(cat "$WORK/shlibdeps.err")"
declare -A needed=()
IFS=',' read -ra entries <<<"${shlibs#shlibs:Depends=}"
for e in "${entries[@]}"; do
  e="$(sed 's/^ *//; s/ *$//' <<<"$e")"
  [ -n "$e" ] || continue
  needed["${e%% *}"]="$e"
done
missing=()
for name in "${!needed[@]}"; do
  printf '%s\n' "${runtime[@]}" | grep -qx -- "$name" || missing+=("$name")
done
[ ${#missing[@]} -eq 0 ] ||
  die "the program links libraries from ${missing[*]}, which the run-time group of scripts/install-deps.sh lacks; add them there"
depends=()
for p in "${runtime[@]}"; do depends+=("${needed[$p]:-$p}"); done
DEPENDS="$(IFS=','; echo "${depends[*]}" | sed 's/,/, /g')"

# Modes the archive checkers expect, whatever the umask of the build.
find "$STAGE" -type d -exec chmod 0755 {} +
find "$STAGE/usr" -type f -exec chmod 0644 {} +
chmod 0755 "$STAGE/usr/bin/tarvo"

cat > "$STAGE/DEBIAN/control" <<CONTROL
Package: tarvo
Version: $VERSION
Architecture: $ARCH
Maintainer: $MAINTAINER
Installed-Size: $(du -sk --exclude=DEBIAN "$STAGE" | cut -f1)
Depends: $DEPENDS
Section: science
Priority: optional
Homepage: https://www.tarvo.app
Description: data-analysis workbench that writes a reproducible pandas script
 Tarvo imports CSV, text, JSON, Excel, PDF and Outlook message files, or
 whole folders of them, as tables and works on them from toolbar
 operations: merge, group by, concatenate, filter and order, fill and
 replace, sample, new fields from formulas, type changes and two model
 templates.
 .
 Every step is written to a pandas script that the Run command replays to
 rebuild every table. Results go out as charts, Excel workbooks, CSV and
 text files, PDF history reports and e-mail.
CONTROL
(cd "$STAGE" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) > "$STAGE/DEBIAN/md5sums"
chmod 0644 "$STAGE/DEBIAN/control" "$STAGE/DEBIAN/md5sums"

DEB="$OUT/tarvo_${VERSION}_${ARCH}.deb"
dpkg-deb --root-owner-group -Zxz --build "$STAGE" "$DEB" >/dev/null
echo "$DEB"
