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
// values, NULLs included. Returns the first difference, "" where the file
// holds the dataset; ends the process (status 2) on a file that cannot be
// read or a run that fails.
std::string parquetValuesDifference(const runPlan& plan, const std::string& path, int fd, const parquetLayout& layout,
                                    numberOrigin numbers);
