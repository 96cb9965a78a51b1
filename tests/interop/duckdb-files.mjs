// Reading and writing Parquet files with DuckDB, shared by the command-line scripts (read.mjs,
// write.mjs) and the request loop the tests keep running (serve.mjs). Each call opens its own
// in-memory database, so nothing one call read or wrote is cached for the next.
import { readFileSync } from 'node:fs';
import { DuckDBInstance } from '@duckdb/node-api';

const literal = (text) => `'${String(text).replaceAll("'", "''")}'`;
const ident = (name) => `"${name.replaceAll('"', '""')}"`;

async function connect() {
  const instance = await DuckDBInstance.create(':memory:');
  const connection = await instance.connect();
  // Times as UTC text, whatever the machine's zone.
  await connection.run("SET TimeZone = 'UTC'");
  return { instance, connection };
}

// The columns of a Parquet file, their types, the values as text and the file's key-value
// metadata, as one object.
export async function readParquet(file) {
  const { instance, connection } = await connect();
  try {
    const source = `read_parquet(${literal(file)})`;
    const typed = await connection.runAndReadAll(`SELECT * FROM ${source} LIMIT 0`);
    const columns = typed.columnNames();
    const types = typed.columnTypes().map(String);
    const select = columns.map((name) => `CAST(${ident(name)} AS VARCHAR)`).join(', ');
    const rows = columns.length === 0 ? [] : (await connection.runAndReadAll(`SELECT ${select} FROM ${source}`)).getRows();
    // Keys and values are bytes: decoded as UTF-8 (a text cast would escape quotes).
    const kv = await connection.runAndReadAll(`SELECT key, value FROM parquet_kv_metadata(${literal(file)})`);
    const utf8 = new TextDecoder();
    const metadata = Object.fromEntries(kv.getRows().map(([k, v]) => [utf8.decode(k.bytes), utf8.decode(v.bytes)]));
    return { columns, types, rows, metadata };
  } finally {
    connection.closeSync();
    instance.closeSync();
  }
}

// Writes `out` from a plan (see write.mjs) given as the name of its JSON file.
export async function writeParquet(planFile, out) {
  const plan = JSON.parse(readFileSync(planFile, 'utf8'));
  let select;
  if (plan.columns.some((c) => c.expr !== undefined)) {
    const exprs = plan.columns.map((c) => `CAST(${c.expr} AS ${c.type}) AS ${ident(c.name)}`);
    select = `SELECT ${exprs.join(', ')} FROM range(${Number(plan.rows)}) g(i)`;
  } else {
    const count = plan.columns[0].values.length;
    const rows = [];
    for (let r = 0; r < count; ++r) {
      rows.push(`(${plan.columns.map((c) => (c.values[r] === null ? `CAST(NULL AS ${c.type})` : `CAST(${literal(c.values[r])} AS ${c.type})`)).join(', ')})`);
    }
    const names = plan.columns.map((_, k) => `c${k}`);
    const renamed = plan.columns.map((c, k) => `c${k} AS ${ident(c.name)}`);
    select = `SELECT ${renamed.join(', ')} FROM (VALUES ${rows.join(', ')}) v(${names.join(', ')})`;
  }
  const options = [`FORMAT parquet`, `COMPRESSION ${plan.compression ?? 'snappy'}`];
  if (plan.version) options.push(`PARQUET_VERSION ${plan.version}`);
  if (plan.rowGroupSize) options.push(`ROW_GROUP_SIZE ${Number(plan.rowGroupSize)}`);

  const { instance, connection } = await connect();
  try {
    await connection.run(`COPY (${select}) TO ${literal(out)} (${options.join(', ')})`);
  } finally {
    connection.closeSync();
    instance.closeSync();
  }
}
