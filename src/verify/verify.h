// --verify: the dataset of a command made again in memory, by the same
// chunks and threads as a run, and compared piece by piece with the files
// that should hold it, as they are read; nothing is written.
#pragma once

#include <string>
#include <vector>

#include "plan/runPlan.h"
#include "randomStream.h"

// Compares files (joined in order, as cat joins them) with the dataset (or
// the part) of plan: text formats by their text, decompressed where plan
// compresses, a format written in groups by its bytes. Prints the verdict on
// standard output, "verified: ..." or the first difference, and returns 0 or
// 1; ends the process (status 2) on a file that cannot be opened, read or
// decompressed, or a run that fails as writeDataset fails.
int verifyDataset(const runPlan& plan, const std::vector<std::string>& files, numberOrigin numbers);
