// Writes a Parquet file with DuckDB from a JSON description:
//   { "compression": "snappy" | "zstd" | "gzip" | "uncompressed",
//     "version": "V1" | "V2",                 (V2: DuckDB then uses the delta encodings)
//     "rowGroupSize": 100000,                 (optional)
//     "columns": [ { "name": "i", "type": "BIGINT", "values": [1, null, 3] }, ... ] }
// or, for generated data, "rows": N and columns with an SQL "expr" over i = 0 .. N-1.
//   node write.mjs PLAN.json OUT.parquet
import { writeParquet } from './duckdb-files.mjs';

const [planFile, out] = process.argv.slice(2);
if (!planFile || !out) {
  console.error('usage: node write.mjs PLAN.json OUT.parquet');
  process.exit(2);
}
await writeParquet(planFile, out);
