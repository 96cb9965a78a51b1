// The scripts of read.mjs and write.mjs as requests, one JSON array a line on standard input:
//   ["read", FILE]              answered with {"ok": true, "out": <what read.mjs prints>}
//   ["write", PLAN.json, OUT]   answered with {"ok": true, "out": ""}
// and {"ok": false, "error": TEXT} for a request that failed; one answer a line, in order. Loading
// DuckDB takes far longer than most requests, so a test starts this once and not once a file.
//   node serve.mjs
import { createInterface } from 'node:readline';
import { readParquet, writeParquet } from './duckdb-files.mjs';

const lines = createInterface({ input: process.stdin, crlfDelay: Infinity });
for await (const line of lines) {
  if (!line.trim()) continue;
  let answer;
  try {
    const [what, ...args] = JSON.parse(line);
    if (what === 'read' && args.length === 1) {
      answer = { ok: true, out: JSON.stringify(await readParquet(args[0])) };
    } else if (what === 'write' && args.length === 2) {
      await writeParquet(args[0], args[1]);
      answer = { ok: true, out: '' };
    } else {
      answer = { ok: false, error: `unknown request: ${line}` };
    }
  } catch (e) {
    answer = { ok: false, error: String(e?.stack ?? e) };
  }
  process.stdout.write(JSON.stringify(answer) + '\n');
}
