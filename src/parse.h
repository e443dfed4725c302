// The command line: one table of options (each row its long name, its
// one-letter form where it has one, its value, its help, how the value is
// read and checked, and how a dataset's run writes it back into a command
// line), from which getopt_long's table, --help and Parquet's made-from
// command are made; the four required options and the long-only ones into
// a run request; the usage text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "failure.h"
#include "plan/runPlan.h"
#include "plan/runRequest.h"

// What parse reads beyond the four required values.
struct commandLine {
    runRequest request;
    // Whether -a and -r were given as negative numbers, which the summary
    // shows negative; the same bits given as large positive numbers show as such.
    bool attributesNegative = false;
    bool recordsNegative = false;
    // The arguments that are not options, to be reported and discarded.
    std::vector<std::string> discarded;
    // Lines for standard error about values read otherwise than they most
    // likely were meant ("-r 1e6" is 1 record); the run goes on as read.
    std::vector<std::string> warnings;
    // The first bad value of an option (status 1), which ends the run.
    failure fault;
};

// Reads the command line into the caller's variables. Returns 0 when every
// required option was given, 1 otherwise. A bad value of an option is left
// in line.fault. Ends the process after --help or --version (status 0).
unsigned parse(int argc, char** argv, uint32_t* numberOfAttributes, uint64_t* numberOfRecords,
               std::string& filename, std::string& fileCardAttrs, commandLine& line);

// One option as the table describes it, for the help text, the manual's
// check and the tests.
struct optionFacts {
    const char* name;         // the long name, without its dashes
    char letter;              // its one-letter form; 0 for a long-only option
    const char* argument;     // "N", "[=S]"; null for an option without a value
    bool inCommand;           // whether the made-from command writes it back
    const char* notInCommand; // else why not
};
std::vector<optionFacts> optionTable();

// The command line that makes the dataset of plan again (without its
// output, which is written OUTPUT): every option that shapes the dataset,
// as the plan settled it, in a fixed order.
std::string madeFromCommand(const runPlan& plan);

// The report of the arguments that are not options, on report.
void reportDiscarded(FILE* report, const std::vector<std::string>& discarded);

// The usage text printed when a required option is missing.
void printUsage(const char* programName);

// A count as the summary shows it: a negative one as atoi read it, any
// other as the number given.
inline long long shownCount(uint64_t count, bool negative)
{
    return negative ? static_cast<long long>(static_cast<int32_t>(static_cast<uint32_t>(count)))
                    : static_cast<long long>(count);
}

// The largest count of records: 2^63 - 1, on both targets.
constexpr uint64_t mostRecords = (uint64_t{1} << 63) - 1;
