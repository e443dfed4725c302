// The reports on standard output (the summary, the echo, --help and
// --version): a write error there, to a full disk or a closed pipe, must not
// pass for success, so standard output is checked once more at exit.
#pragma once

#include <cstdio>

// From now on, the process's exit checks standard output (status 2 and a
// line on standard error when its reports were lost).
void checkReportsAtExit();

// Flushes the reports; a failure on standard output is kept for the check at
// exit, because errno moves on while the dataset is written.
void flushReports(FILE* report);
