#!/usr/bin/env bash
# Installs what is missing, builds and starts the workbench. Arguments go to the program.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bash "$ROOT/scripts/install-deps.sh"
# The build speaks only when it has something to build.
set +e +o pipefail
bash "$ROOT/scripts/build.sh" --target tarvo 2>&1 |
  grep --line-buffered -v -e '^ninja: no work to do\.$' -e 'Re-checking globbed directories'
rc=${PIPESTATUS[0]}
set -e -o pipefail
[ "$rc" -eq 0 ] || exit "$rc"
# Qt wants a private runtime folder and says so on every start when the session has none.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR="${TMPDIR:-/tmp}/runtime-$(id -u)"
  mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
fi
exec "${TARVO_BUILD_DIR:-$ROOT/build}/app/tarvo" "$@"
