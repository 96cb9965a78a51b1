// Reads a Parquet file with DuckDB and prints its columns, their types, the values as text and the
// file's key-value metadata as one JSON object.
//   node read.mjs FILE
import { readParquet } from './duckdb-files.mjs';

const file = process.argv[2];
if (!file) {
  console.error('usage: node read.mjs FILE');
  process.exit(2);
}
console.log(JSON.stringify(await readParquet(file)));
