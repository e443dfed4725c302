// Writes a copy of a Parquet file with a writer that tarnwell's tests did
// not write, as its users would: node copyParquet.mjs duckdb IN OUT QUERY
// [OPTIONS] writes the rows of QUERY (over view t, IN's rows) with DuckDB's
// COPY ... TO OUT (FORMAT parquet, OPTIONS); node copyParquet.mjs polars IN
// OUT CODEC [ROWS] reads IN with Polars and writes it to OUT with CODEC (and
// row groups of ROWS). Polars is optional: where nodejs-polars is not
// installed, "polars" prints why on standard error and exits with status 3.
const [writer, input, output, ...rest] = process.argv.slice(2);
if (writer === 'duckdb') {
  const { DuckDBInstance } = await import('@duckdb/node-api');
  const [query, options] = rest;
  const connection = await (await DuckDBInstance.create(':memory:')).connect();
  await connection.run(`CREATE VIEW t AS SELECT * FROM read_parquet('${input}')`);
  await connection.run(`COPY (${query}) TO '${output}' (FORMAT parquet${options ? `, ${options}` : ''})`);
} else if (writer === 'polars') {
  const pl = await (await import('./polars.mjs')).importPolars();
  const [compression, rows] = rest;
  const table = pl.readParquet(input);
  table.writeParquet(output, rows ? { compression, rowGroupSize: Number(rows) } : { compression });
} else {
  console.error(`copyParquet.mjs: no writer ${writer}`);
  process.exit(2);
}
