// The duckdb command as the README's recipes call it, "duckdb [DATABASE] -c
// SQL", run through DuckDB's Node.js API (@duckdb/node-api, pinned in
// tests/readers/package.json and installed by tests/run-all into the directory
// that TARNWELL_DUCKDB_MODULES names). The statements of SQL run one after another
// in one connection; the rows of each query are printed as comma-separated
// lines under their column names (as "duckdb -csv" prints them), and a
// statement that fails prints DuckDB's message on standard error and ends with
// status 1, as the command does.
'use strict';

const path = require('path');
const { createRequire } = require('module');

async function main(args) {
  let database = ':memory:';
  const commands = [];
  for (let i = 0; i < args.length; ++i) {
    if (args[i] === '-c' && i + 1 < args.length) commands.push(args[++i]);
    else if (!args[i].startsWith('-')) database = args[i];
    else throw new Error(`option ${args[i]} is not one that the recipes use`);
  }
  const modules = process.env.TARNWELL_DUCKDB_MODULES;
  if (!modules) throw new Error('TARNWELL_DUCKDB_MODULES does not name the directory of node_modules');
  const load = createRequire(path.join(modules, 'package.json'));
  const { DuckDBInstance, StatementType } = load('@duckdb/node-api');
  const instance = await DuckDBInstance.create(database);
  const connection = await instance.connect();
  for (const sql of commands) {
    const statements = await connection.extractStatements(sql);
    for (let i = 0; i < statements.count; ++i) {
      const prepared = await statements.prepare(i);
      const reader = await prepared.runAndReadAll();
      if (prepared.statementType !== StatementType.SELECT) continue;
      const lines = [reader.columnNames().join(',')];
      for (const row of reader.getRowsJS()) lines.push(row.map(String).join(','));
      process.stdout.write(lines.join('\n') + '\n');
    }
  }
  connection.closeSync();
  instance.closeSync();
}

main(process.argv.slice(2)).catch((error) => {
  process.stderr.write(`Error: ${error.message}\n`);
  process.exitCode = 1;
});
