// The reports on standard output, --help and --version: a write error there
// is reported at exit with status 2, as the dataset file stays complete.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "runProgram.h"

namespace {

std::string writeError(int error)
{
    return std::string("tarnwell: write error on standard output: ") + strerror(error) + "\n";
}

TEST(ReportStream, WriteErrorsAreReportedAtExit)
{
    const std::vector<uint32_t> cardinalities{2, 5, 10};
    const struct {
        const char* what;
        std::string arguments;     // after the program name
        std::string redirections;  // of the shell
        int status;
        std::string err;  // standard error, or its first line when it holds the usage text
        bool dataset;  // the run writes out.csv, which must then be whole
    } runs[] = {
        {"reports to a full disk", "-a 3 -c domains -r 1000 -f out.csv", "> /dev/full", 2, writeError(ENOSPC), true},
        {"--help to a full disk", "--help", "> /dev/full", 2, writeError(ENOSPC), false},
        {"--version to a full disk", "--version", "> /dev/full", 2, writeError(ENOSPC), false},
        {"reports to a closed standard output", "-a 3 -c domains -r 1000 -f out.csv", ">&-", 2, writeError(EBADF),
         true},
        {"--version to a closed standard output", "--version", ">&-", 2, writeError(EBADF), false},
        // A reader that went away is not told, as with the dataset on a pipe.
        {"reports to a pipe without a reader", "-a 3 -c domains -r 1000 -f out.csv",
         ">&5 5>&-", 2, "", true},
        // Nothing goes to standard output: nothing was lost.
        {"the usage text, standard output closed", "-a 3", ">&-", 0, "Wrong number of parameters\n", false},
        {"the dataset on standard output, reports on standard error", "-a 3 -c domains -r 1000 --stdout",
         "> out.csv 2>/dev/null", 0, "", true},
    };
    for (const auto& one : runs) {
        SCOPED_TRACE(one.what);
        scratchDir dir;
        writeFile(dir.file("domains"), domainText(cardinalities));
        // A FIFO whose only reader is gone by the time the program starts.
        const std::string script = "cd " + shellQuoted(dir.path) + " && mkfifo fifo && exec 4<>fifo 5>fifo 4<&- && " +
                                   "trap '' PIPE && " + shellQuoted(TARNWELL_PROGRAM) + " " + one.arguments + " " +
                                   one.redirections;
        programRun run = runShell(script);
        EXPECT_EQ(run.status, one.status);
        if (one.err == "Wrong number of parameters\n") {
            EXPECT_EQ(run.err.substr(0, one.err.size()), one.err);
        } else {
            EXPECT_EQ(run.err, one.err);
        }
        if (one.dataset) {
            EXPECT_TRUE(readFile(dir.file("out.csv")) == expectedDataset(cardinalities, 1000))
                << "the dataset is not whole";
        }
    }
}

}  // namespace
