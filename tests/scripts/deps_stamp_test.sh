#!/usr/bin/env bash
# The package check asks dpkg once, then not again until the list or dpkg's state changes.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/bin"
real="$(command -v dpkg-query)"
cat > "$tmp/bin/dpkg-query" <<SH
#!/bin/sh
echo called >> "$tmp/calls"
exec "$real" "\$@"
SH
chmod +x "$tmp/bin/dpkg-query"
check() { XDG_CACHE_HOME="$tmp/cache" PATH="$tmp/bin:$PATH" bash "$ROOT/scripts/install-deps.sh"; }
calls() { [ -f "$tmp/calls" ] && wc -l < "$tmp/calls" || echo 0; }
fail() { echo "FAIL: $*" >&2; exit 1; }

out="$(check)"
[ "$(calls)" -eq 1 ] || fail "the first check asks dpkg once, asked $(calls) times"
[ -z "$out" ] || fail "a check that finds everything says nothing, said: $out"
[ -s "$tmp/cache/tarvo/deps.stamp" ] || fail "no stamp after a check that found everything"
check >/dev/null
[ "$(calls)" -eq 1 ] || fail "an unchanged list and dpkg state asked dpkg again"
# Another list or another state of dpkg: the stamp no longer matches.
echo "other key" > "$tmp/cache/tarvo/deps.stamp"
check >/dev/null
[ "$(calls)" -eq 2 ] || fail "a stale stamp did not send the check to dpkg"
echo "ok"
