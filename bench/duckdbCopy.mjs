// The DuckDB writer that bench/sections/80-parquet.sh times: with DB FILE,
// CSV, loads the CSV into table t of DB (not timed); with DB FILE CODEC
// OUT, writes t to OUT as Parquet with that codec, as a user of DuckDB
// would. bench copies it beside build/readers/node_modules, where tests/run-all
// installs @duckdb/node-api.
import { DuckDBInstance } from '@duckdb/node-api';

const [db, csvOrCodec, out] = process.argv.slice(2);
const connection = await (await DuckDBInstance.create(db)).connect();
if (out === undefined) {
  await connection.run(`CREATE OR REPLACE TABLE t AS SELECT * FROM read_csv('${csvOrCodec}', header = true)`);
} else {
  await connection.run(`COPY t TO '${out}' (FORMAT parquet, COMPRESSION ${csvOrCodec})`);
}
