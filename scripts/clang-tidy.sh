#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over the given files, or over every .cpp file
# under src/ when none is given. Uses the compile commands of the build folder (./build, or
# $TARVO_BUILD_DIR), which scripts/build.sh writes; build once first.
#
#   scripts/clang-tidy.sh                                  # all of src/
#   scripts/clang-tidy.sh src/core/storebridge.cpp ...     # only these files
#   scripts/clang-tidy.sh --fix src/core/frame.cpp         # options before the files go to clang-tidy
#
# Exits non-zero when clang-tidy reports a warning. Headers are checked through the files that
# include them.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TARVO_BUILD_DIR:-$ROOT/build}"

TIDY="${CLANG_TIDY:-}"
if [ -z "$TIDY" ]; then
  for candidate in clang-tidy clang-tidy-14; do
    if command -v "$candidate" >/dev/null 2>&1; then TIDY="$candidate"; break; fi
  done
fi
if [ -z "$TIDY" ]; then
  echo "clang-tidy not found: install Debian's clang-tidy package (apt-get install clang-tidy)" >&2
  exit 2
fi
if [ ! -f "$BUILD/compile_commands.json" ]; then
  echo "No $BUILD/compile_commands.json: run scripts/build.sh first" >&2
  exit 2
fi

options=()
files=()
for arg in "$@"; do
  if [ ${#files[@]} -eq 0 ] && [[ "$arg" == -* ]]; then
    options+=("$arg")
  else
    files+=("$arg")
  fi
done
if [ ${#files[@]} -eq 0 ]; then
  mapfile -t files < <(cd "$ROOT" && find src -name '*.cpp' | sort)
fi

# A header named on the command line has no compile command of its own: check it through
# the source file of the same name beside it.
sources=()
for f in "${files[@]}"; do
  [ -e "$f" ] || f="$ROOT/$f"
  case "$f" in
    *.h)
      if [ -f "${f%.h}.cpp" ]; then
        sources+=("$(realpath "${f%.h}.cpp")")
      else
        echo "skipped $f: no ${f%.h}.cpp to check it through" >&2
      fi
      ;;
    *) sources+=("$(realpath "$f")") ;;
  esac
done
mapfile -t sources < <(printf '%s\n' "${sources[@]}" | awk '!seen[$0]++')

status=0
for f in "${sources[@]}"; do
  echo "== ${f#"$ROOT"/}"
  # --quiet leaves out the count of warnings suppressed in Qt's and pybind11's headers.
  if ! out="$("$TIDY" --quiet -p "$BUILD" "${options[@]}" "$f" 2>&1)"; then status=1; fi
  if grep -qE '(warning|error):' <<<"$out"; then
    printf '%s\n' "$out"
    status=1
  fi
done
exit $status
