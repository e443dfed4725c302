// The Polars writer that bench/sections/80-parquet.sh sets beside tarnwell:
// node polarsWrite.mjs CSV CODEC OUT reads the CSV into memory, its
// attributes as Int32 (the type tarnwell writes; the key Id as Int64), and
// writes that table to OUT as Parquet with CODEC (uncompressed, zstd, ...)
// and Polars' own defaults otherwise, as a user of Polars would. bench
// copies it beside build/readers/node_modules, where tests/run-all installs
// nodejs-polars.
import pl from 'nodejs-polars';

const [csv, codec, out] = process.argv.slice(2);
const names = pl.readCSV(csv, { nRows: 1 }).columns;
const dtypes = Object.fromEntries(names.map((n) => [n, n === 'Id' ? pl.Int64 : pl.Int32]));
const table = pl.readCSV(csv, { dtypes });
table.writeParquet(out, { compression: codec });
