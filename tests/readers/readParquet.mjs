// Reads Parquet files with a reader that tarnwell's tests did not write and
// prints their table as CSV (the column names, then a line per row, a NULL
// as an empty field), the files one after the other: node readParquet.mjs duckdb|hyparquet|parquet-wasm FILE...
// "duckdb-metadata FILE" prints DuckDB's parquet_metadata() and
// parquet_schema() rows instead, as tab-separated lines.
import { readFileSync } from 'node:fs';

const [reader, ...files] = process.argv.slice(2);
const out = [];
const print = (names, rows) => {
  if (out.length === 0) out.push(names.join(','));
  for (const row of rows) out.push(row.join(','));
};

if (reader === 'duckdb' || reader === 'duckdb-metadata') {
  const { DuckDBInstance } = await import('@duckdb/node-api');
  const connection = await (await DuckDBInstance.create(':memory:')).connect();
  const list = '[' + files.map((f) => `'${f.replaceAll("'", "''")}'`).join(',') + ']';
  if (reader === 'duckdb') {
    const result = await connection.runAndReadAll(`SELECT * FROM read_parquet(${list})`);
    print(result.columnNames(), result.getRows());
  } else {
    for (const query of [
      `SELECT row_group_id, row_group_num_rows, column_id, path_in_schema, type, stats_min_value, stats_max_value,
              stats_null_count, compression, encodings, dictionary_page_offset IS NOT NULL
       FROM parquet_metadata(${list}) ORDER BY file_name, row_group_id, column_id`,
      `SELECT name, type, repetition_type, converted_type, logical_type FROM parquet_schema(${list})`,
      `SELECT created_by, num_row_groups, num_rows FROM parquet_file_metadata(${list})`,
      `SELECT decode(key), decode(value) FROM parquet_kv_metadata(${list})`,
    ]) {
      const result = await connection.runAndReadAll(query);
      for (const row of result.getRows()) out.push(row.map(String).join('\t'));
    }
  }
} else if (reader === 'hyparquet') {
  const { parquetReadObjects, parquetMetadata, parquetSchema } = await import('hyparquet');
  const { compressors } = await import('hyparquet-compressors');
  for (const name of files) {
    const bytes = readFileSync(name);
    const file = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
    const names = parquetSchema(parquetMetadata(file)).children.map((child) => child.element.name);
    const rows = await parquetReadObjects({ file, compressors });
    print(names, rows.map((row) => names.map((n) => row[n])));
  }
} else if (reader === 'parquet-wasm') {
  const { readParquet } = await import('parquet-wasm/node');
  const { tableFromIPC } = await import('apache-arrow');
  for (const name of files) {
    const table = tableFromIPC(readParquet(new Uint8Array(readFileSync(name))).intoIPCStream());
    const names = table.schema.fields.map((field) => field.name);
    // toArray() gives a column's values without their validity: NULLs are
    // asked for one by one where the column has any.
    const columns = names.map((n) => {
      const column = table.getChild(n);
      return column.nullCount === 0 ? column.toArray() : Array.from({ length: table.numRows }, (_, r) => column.get(r));
    });
    const rows = [];
    for (let r = 0; r < table.numRows; ++r) rows.push(columns.map((column) => column[r]));
    print(names, rows);
  }
} else {
  console.error(`unknown reader ${reader}`);
  process.exit(2);
}
process.stdout.write(out.length ? out.join('\n') + '\n' : '');
