// --verify of a Parquet file by its values rather than its bytes: a file of
// another writer (or of other settings) that holds the dataset's values, in
// the order of its records, verifies too.
#pragma once

#include <string>

#include "plan/runPlan.h"
#include "randomStream.h"
#include "verify/parquetValues.h"

// Compares the file at path (open at fd, its footer read into layout) with
// the dataset of plan value by value: its columns' names, then each record's
// values, NULLs included. Prints "verified: ..." with clause after the
// summary's usual words, or the first difference, and returns 0 or 1; ends
// the process (status 2) on a file that cannot be read or a run that fails.
int verifyParquetValues(const runPlan& plan, const std::string& path, int fd, const parquetLayout& layout,
                        numberOrigin numbers, const std::string& clause);
