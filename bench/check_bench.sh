#!/usr/bin/env bash
# Times `tarvo --run P.tarvo --check` on a project of 50 imported CSV files that did not change
# (the case that must not read the files again), then with one of them changed.
# Usage: bench/check_bench.sh [path/to/tarvo]
set -euo pipefail
TARVO="${1:-$(cd "$(dirname "$0")/.." && pwd)/build/app/tarvo}"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
for i in $(seq -w 1 50); do
  python3 -c "import sys; print('zona,importe'); [print(f'z{j % 7},{j}') for j in range(20000)]" > "fuente$i.csv"
done
"$TARVO" --import fuente*.csv --save "$WORK/p.tarvo" >/dev/null
best() {
  local best=""
  for _ in 1 2 3 4 5; do
    local s e
    s=$(date +%s%N); "$TARVO" --run "$WORK/p.tarvo" --check >/dev/null || true; e=$(date +%s%N)
    local ms=$(( (e - s) / 1000000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}
echo "unchanged, 50 sources: $(best) ms (best of 5, whole process)"
touch -d '+1 minute' fuente01.csv
echo "one source touched:    $(best) ms"
"$TARVO" --run "$WORK/p.tarvo" --check || echo "exit $?"
