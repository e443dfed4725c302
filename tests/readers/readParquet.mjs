// Reads Parquet files with a reader that tarnwell's tests did not write and
// prints their table as CSV (the column names, then a line per row, a NULL
// as an empty field), the files one after the other: node readParquet.mjs
// duckdb|hyparquet|parquet-wasm|polars FILE... (polars: nodejs-polars, an
// optional package; where it is not installed, "polars" prints why on
// standard error and exits with status 3).
// "duckdb-metadata FILE" prints DuckDB's parquet_metadata() and
// parquet_schema() rows instead, as tab-separated lines; "duckdb-types FILE"
// each column's name and SQL type as DuckDB reads it, a tab between.
// Typed values are printed alike by every reader: a DATE as 2024-02-29, a
// TIMESTAMP as 2024-02-29 13:05:00.250 (always its milliseconds), a DECIMAL
// with its scale's decimals, a UUID as 8-4-4-4-12 hex digits, a string
// between double quotes (doubled inside) where it holds a comma, a quote or a
// line end.
// With hyparquet's page index:
// "hyparquet-index FILE..." prints, as tab-separated lines, each row group's
// rows and sorting columns, each column chunk's encoding stats and its
// ColumnIndex and OffsetIndex (a line per page), where its pages and its
// indexes lie, and each file's size and footer length;
// "hyparquet-rows FROM TO FILE..." prints rows FROM to TO - 1 of each file,
// read through the offset index;
// "hyparquet-where COLUMN LEAST MOST FILE..." prints the rows whose COLUMN is
// from LEAST to MOST, the pages read chosen by the column index, and the
// pages read on standard error ("COLUMN FIRST-END" a line, sorted).
import { readFileSync } from 'node:fs';

const [reader, ...operands] = process.argv.slice(2);
const takesRange = reader === 'hyparquet-rows' || reader === 'hyparquet-where';
const range = operands.splice(0, reader === 'hyparquet-where' ? 3 : takesRange ? 2 : 0);
const files = operands;
const out = [];
const field = (value) => {
  const text = value === null || value === undefined ? '' : String(value);
  return typeof value === 'string' && /[",\r\n]/.test(text) ? `"${text.replaceAll('"', '""')}"` : text;
};
const print = (names, rows) => {
  if (out.length === 0) out.push(names.join(','));
  for (const row of rows) out.push(row.map(field).join(','));
};

// The texts of typed values, the same from every reader.
const timestampText = (ms) => new Date(ms).toISOString().replace('T', ' ').replace('Z', '');
const dateText = (ms) => new Date(ms).toISOString().slice(0, 10);
const decimalText = (unscaled, scale) => {
  const digits = BigInt(unscaled).toString().padStart(scale + 1, '0');
  return scale === 0 ? digits : `${digits.slice(0, -scale)}.${digits.slice(-scale)}`;
};
const uuidText = (bytes) => {
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
};
// A value as DuckDB's node API gives it.
const duckdbValue = (value) => {
  if (value === null || typeof value !== 'object') return value;
  if ('micros' in value) return timestampText(Number(value.micros / 1000n));
  return String(value);
};
// How hyparquet's values of a column (a schema element) are shown.
const hyparquetShown = (element) => {
  const kind = element.logical_type?.type ?? element.converted_type;
  if (kind === 'DATE') return (value) => value === null || value === undefined ? value : dateText(value.getTime());
  if (kind === 'TIMESTAMP' || kind === 'TIMESTAMP_MILLIS' || kind === 'TIMESTAMP_MICROS')
    return (value) => value === null || value === undefined ? value : timestampText(value.getTime());
  if (kind === 'DECIMAL') {
    const scale = element.scale ?? 0;
    return (value) => value === null || value === undefined ? value : decimalText(Math.round(value * 10 ** scale), scale);
  }
  return (value) => value;
};
// How parquet-wasm's (Arrow's) values of a field are shown; null: as they are.
const arrowShown = (type) => {
  const name = String(type);
  if (name.startsWith('Date')) return (value) => dateText(value);
  if (name.startsWith('Timestamp')) return (value) => timestampText(value);
  if (name.startsWith('Decimal')) return (value) => decimalText(String(value), type.scale);
  if (name.startsWith('FixedSizeBinary')) return (value) => uuidText(value);
  return null;
};
const arrayBufferOf = (name) => {
  const bytes = readFileSync(name);
  return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
};

// One file's ColumnIndex and OffsetIndex of each chunk, read by hyparquet.
const printPageIndex = async (name) => {
  const { parquetMetadata, parquetSchema, readColumnIndex, readOffsetIndex } = await import('hyparquet');
  const file = arrayBufferOf(name);
  const metadata = parquetMetadata(file);
  const elements = parquetSchema(metadata).children.map((child) => child.element);
  const at = (offset, length) => ({ view: new DataView(file, Number(offset), length), offset: 0 });
  out.push(['file', file.byteLength, metadata.metadata_length].join('\t'));
  metadata.row_groups.forEach((group, g) => {
    const sorting = (group.sorting_columns ?? []).map(
      (s) => `${elements[s.column_idx].name} ${s.descending ? 'descending' : 'ascending'}${s.nulls_first ? ' nulls first' : ''}`);
    out.push(['group', g, group.num_rows, sorting.join(', ') || 'unsorted'].join('\t'));
    group.columns.forEach((chunk, c) => {
      const meta = chunk.meta_data;
      const column = elements[c].name;
      const index = readColumnIndex(at(chunk.column_index_offset, chunk.column_index_length), elements[c]);
      const pages = readOffsetIndex(at(chunk.offset_index_offset, chunk.offset_index_length)).page_locations;
      const stats = (meta.encoding_stats ?? []).map((s) => `${s.page_type} ${s.encoding} ${s.count}`);
      out.push(['chunk', g, column, stats.join(', '), index.boundary_order, index.null_pages.length].join('\t'));
      pages.forEach((page, k) => {
        const empty = index.null_pages[k];
        out.push(['page', g, column, page.first_row_index, empty, empty ? 'null' : index.min_values[k],
          empty ? 'null' : index.max_values[k], index.null_counts?.[k]].join('\t'));
      });
      out.push(['layout', g, column, meta.dictionary_page_offset ?? 'none', meta.data_page_offset,
        meta.total_compressed_size, pages.map((page) => `${page.offset}+${page.compressed_page_size}`).join(' ')].join('\t'));
      out.push(['indexes', g, column, chunk.column_index_offset, chunk.column_index_length, chunk.offset_index_offset,
        chunk.offset_index_length].join('\t'));
    });
  });
};

if (reader === 'duckdb' || reader === 'duckdb-metadata' || reader === 'duckdb-types') {
  const { DuckDBInstance } = await import('@duckdb/node-api');
  const connection = await (await DuckDBInstance.create(':memory:')).connect();
  const list = '[' + files.map((f) => `'${f.replaceAll("'", "''")}'`).join(',') + ']';
  if (reader === 'duckdb') {
    const result = await connection.runAndReadAll(`SELECT * FROM read_parquet(${list})`);
    print(result.columnNames(), result.getRows().map((row) => row.map(duckdbValue)));
  } else if (reader === 'duckdb-types') {
    const result = await connection.runAndReadAll(`DESCRIBE SELECT * FROM read_parquet(${list})`);
    for (const row of result.getRows()) out.push(`${row[0]}\t${row[1]}`);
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
} else if (reader === 'hyparquet' || takesRange) {
  const { parquetReadObjects, parquetMetadata, parquetSchema } = await import('hyparquet');
  const { compressors } = await import('hyparquet-compressors');
  const pagesRead = [];
  const onPage = (page) => pagesRead.push(`${page.pathInSchema.join('.')} ${page.rowStart}-${page.rowEnd}`);
  for (const name of files) {
    const file = arrayBufferOf(name);
    const children = parquetSchema(parquetMetadata(file)).children;
    const names = children.map((child) => child.element.name);
    const shown = children.map((child) => hyparquetShown(child.element));
    const options = { file, compressors };
    if (reader === 'hyparquet-rows') Object.assign(options, { rowStart: Number(range[0]), rowEnd: Number(range[1]), useOffsetIndex: true });
    if (reader === 'hyparquet-where')
      Object.assign(options, { filter: { [range[0]]: { $gte: Number(range[1]), $lte: Number(range[2]) } },
        usePageIndex: true, useOffsetIndex: true, onPage });
    const rows = await parquetReadObjects(options);
    print(names, rows.map((row) => names.map((n, c) => shown[c](row[n]))));
  }
  if (pagesRead.length) process.stderr.write(pagesRead.sort().join('\n') + '\n');
} else if (reader === 'hyparquet-index') {
  for (const name of files) await printPageIndex(name);
} else if (reader === 'parquet-wasm') {
  const { readParquet } = await import('parquet-wasm/node');
  const { tableFromIPC } = await import('apache-arrow');
  for (const name of files) {
    const table = tableFromIPC(readParquet(new Uint8Array(readFileSync(name))).intoIPCStream());
    const names = table.schema.fields.map((field) => field.name);
    // toArray() gives a column's values without their validity: NULLs are
    // asked for one by one where the column has any.
    // Typed values (dates, decimals, UUIDs...) one by one too, each shown.
    const columns = table.schema.fields.map(({ name: n, type }) => {
      const column = table.getChild(n);
      const shown = arrowShown(type);
      if (shown === null && column.nullCount === 0) return column.toArray();
      return Array.from({ length: table.numRows }, (_, r) => {
        const value = column.get(r);
        return value === null || shown === null ? value : shown(value);
      });
    });
    const rows = [];
    for (let r = 0; r < table.numRows; ++r) rows.push(columns.map((column) => column[r]));
    print(names, rows);
  }
} else if (reader === 'polars') {
  const pl = await (await import('./polars.mjs')).importPolars();
  for (const name of files) {
    const table = pl.readParquet(name);
    print(table.columns, table.rows().map((row) => row.map((value) => value ?? '')));
  }
} else {
  console.error(`unknown reader ${reader}`);
  process.exit(2);
}
process.stdout.write(out.length ? out.join('\n') + '\n' : '');
