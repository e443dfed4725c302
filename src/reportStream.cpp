// The check of standard output at exit, and the one error it keeps.

#include "reportStream.h"

#include <stdio_ext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// The error of the flush that ends the reports.
struct reportState {
    int writeError = 0;
};

reportState& reports()
{
    static reportState state;
    return state;
}

// Run at exit. A reader that went away is not told, as with the dataset on a pipe.
void closeStandardOutput()
{
    const bool failedBefore = ferror(stdout) != 0;
    const int errorBefore = errno;
    const bool pending = __fpending(stdout) != 0;
    int error;
    if (fclose(stdout) != 0) {
        if (!failedBefore && !pending && errno == EBADF) return;  // closed, and nothing was written to it
        error = errno;
    } else if (failedBefore) {
        error = errorBefore;
    } else {
        return;
    }
    if (reports().writeError != 0) error = reports().writeError;
    if (error != EPIPE) fprintf(stderr, "tarnwell: write error on standard output: %s\n", strerror(error));
    _exit(2);
}

}  // namespace

void checkReportsAtExit()
{
    atexit(closeStandardOutput);
}

void flushReports(FILE* report)
{
    if (report != nullptr && fflush(report) != 0 && report == stdout) reports().writeError = errno;
}
