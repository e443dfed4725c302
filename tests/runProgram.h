// Running a program and collecting what it wrote; scratch directories;
// comparisons of datasets. The datasets that runs must write are in
// expectedValues.h, which every test that runs the program gets from here.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "expectedValues.h"

// What a run of a program left behind.
struct programRun {
    int status = -1;      // exit status, or 128 + signal number
    std::string out;      // standard output
    std::string err;      // standard error
};

// Runs program with args (args[0] is what the program sees as argv[0]),
// with stdinText on standard input, and collects both output streams.
programRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& stdinText = "");

// A command line as main gets it: argv[0] "tarnwell", then args, each in a
// string of its own (getopt_long permutes argv), the pointers ending in null.
struct argumentVector {
    std::vector<std::string> strings;
    std::vector<char*> pointers;
    explicit argumentVector(const std::vector<std::string>& args);
    int count() const { return static_cast<int>(strings.size()); }
    char** data() { return pointers.data(); }
};

// Runs the tarnwell built with the tests; argv[0] is "tarnwell".
programRun runTarnwell(const std::vector<std::string>& args);

// The programs of both targets there are: the one built with the tests, and
// the other target's when the build was given one (TARNWELL_PEER_PROGRAM).
std::vector<std::string> programsOfBothTargets();

// A fresh empty directory for one test, removed with everything in it at the end.
struct scratchDir {
    std::string path;
    scratchDir();
    ~scratchDir();
    scratchDir(const scratchDir&) = delete;
    scratchDir& operator=(const scratchDir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);
bool fileExists(const std::string& path);

// The names in a directory, hidden ones too.
std::set<std::string> namesInDirectory(const std::string& directory);

// A domain file holding the given cardinalities, one per line.
std::string domainText(const std::vector<uint32_t>& cardinalities);

// count cardinalities 1, 2, ..., period, 1, 2, ...
std::vector<uint32_t> cyclingCardinalities(size_t count, uint32_t period);

// The three summary lines that a run prints before reading the domain file.
std::string summaryLines(const std::string& output, const std::string& attributes, const std::string& records);

// The echo lines of the cardinalities, as a run prints them.
std::string echoLines(const std::vector<int>& cardinalities);

// text in single quotes, for the shell.
std::string shellQuoted(const std::string& text);

// Runs script with /bin/sh.
programRun runShell(const std::string& script);

// Whether text names option as a whole word: not a prefix of a longer option
// (--shard of --shards) nor the tail of one.
bool mentionsOption(const std::string& text, const std::string& option);

// Whether this build runs under AddressSanitizer, which reserves more address
// space than any limit a test may set.
inline bool sanitized()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}

// A domain file in a scratch directory, and the command line of a run on it.
struct smallJob {
    scratchDir dir;
    std::vector<uint32_t> cards;
    uint32_t records;
    smallJob(std::vector<uint32_t> cardinalities, uint32_t numberOfRecords);
    // The options -a, -c and -r of the run, then more.
    std::vector<std::string> args(std::vector<std::string> more = {}) const;
    // The same run as a shell command line.
    std::string command(const std::vector<std::string>& more) const;
};

// Compares two datasets without printing megabytes when they differ.
::testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected);
