// The Parquet readers that no one here wrote (DuckDB, hyparquet,
// parquet-wasm, installed by tests/run-all into build/readers), run through
// node and tests/readers/readParquet.mjs; and the fields of DuckDB's
// metadata lines.
#pragma once

#include <cstdio>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "runProgram.h"

// The readers that read a table; "duckdb-metadata" reads DuckDB's metadata.
// Polars reads it too where nodejs-polars and its native package are installed (tests/run-all installs them).
inline const char* const parquetReaderNames[] = {"duckdb", "hyparquet", "parquet-wasm"};
inline const char* const optionalReaderName = "polars";

// node and the readers' script, or why they cannot be used.
struct parquetReaders {
    std::string node;
    std::string script = std::string(TARNWELL_SOURCE_DIR) + "/build/readers/readParquet.mjs";
    std::string missing;

    parquetReaders()
    {
        node = runShell("command -v node").out;
        if (!node.empty() && node.back() == '\n') node.pop_back();
        if (node.empty())
            missing = "node is not installed (tests/run-all installs Debian's nodejs)";
        else if (!fileExists(script))
            missing = "the Parquet readers are not installed in build/readers (tests/run-all installs them)";
        tables.assign(std::begin(parquetReaderNames), std::end(parquetReaderNames));
        const std::string modules = std::string(TARNWELL_SOURCE_DIR) + "/build/readers/node_modules/";
        if (fileExists(modules + "nodejs-polars/package.json") &&
            fileExists(modules + "nodejs-polars-linux-x64-gnu/package.json")) {
            tables.emplace_back(optionalReaderName);
        } else if (missing.empty()) {
            static bool told = false;
            if (!told)
                std::fprintf(stderr, "Polars left out of the Parquet readers: nodejs-polars and its linux-x64 "
                                     "package are not installed in build/readers (tests/run-all installs them)\n");
            told = true;
        }
    }

    // The readers that read a table here: parquetReaderNames, and Polars
    // where it is installed.
    std::vector<std::string> tables;

    // The table that reader reads from files, one after the other, as CSV
    // (the column names once, a NULL an empty field).
    programRun read(const std::string& reader, const std::vector<std::string>& files) const
    {
        std::vector<std::string> args{"node", script, reader};
        args.insert(args.end(), files.begin(), files.end());
        return runProgram(node, args);
    }
};

#define NEED_READERS(readers)     \
    const parquetReaders readers; \
    if (!readers.missing.empty()) GTEST_SKIP() << readers.missing

// The tab-separated fields of each line of duckdb-metadata's output. A
// column chunk's line has 11: row group, its rows, column, name, type,
// least, largest, null count, codec, encodings, whether it has a dictionary
// (its chunks in the order of the files' names, then of row group and
// column).
inline std::vector<std::vector<std::string>> metadataLines(const std::string& metadata)
{
    std::vector<std::vector<std::string>> lines;
    std::istringstream text(metadata);
    for (std::string line; std::getline(text, line);) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        lines.push_back(fields);
    }
    return lines;
}
