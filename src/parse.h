// The command line: the four required options of a run and the long-only
// ones into option values, the usage text, and --help made from the
// registries of formats, distributions and compressors.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "compressors/compressor.h"
#include "distributions/distribution.h"
#include "failure.h"
#include "formats/recordFormat.h"

// Which parts begin with the header line.
enum class headerLines {
    first,  // the first part only (or the whole dataset), so that parts join to the single run
    every,  // every part
    none,   // no part
};

// The values of the long-only options; each has the value that a run with
// only the four required options uses.
struct optionValues {
    unsigned threads = 0;  // 0: as many as the process may use
    uint32_t seed = 1;
    uint32_t shards = 0;   // 0: the whole dataset in one run
    uint32_t shard = 0;    // 1..shards when shards is set
    bool toStdout = false; // --stdout
    bool sync = false;     // the dataset flushed to the disk before it takes its name
    distributionList distributions;  // every attribute linear without --distribution
    // --cardinality: one cardinality for every attribute, or one for each, in
    // place of a domain file; empty when not given.
    std::vector<uint32_t> cardinalities;
    const formatEntry* format = nullptr;  // --to; null: as the output's name says, else the default
    bool compressGiven = false;
    const compressorEntry* compressor = nullptr;  // --compress; null: none
    const char* compressLevel = nullptr;  // --compress-level as given, checked against the compressor
    bool headerGiven = false;
    bool delimiterGiven = false;
    char delimiter = ',';  // --delimiter
    bool key = false;      // --key
    // --missing: per attribute (or one for all) the threshold of its missing
    // cells (see sampling/missing.h), and the list as given; empty without it.
    std::vector<uint32_t> missing;
    std::string missingText;
    headerLines header = headerLines::first;
    uint64_t rowGroup = 0;  // --row-group; 0: the format's default
    bool quiet = false;    // no summary, echo nor progress line; errors still reported
    unsigned progressSeconds = 0;  // --progress: its interval, also where standard error is no terminal; 0 without it
    // Whether -a and -r were given as negative numbers, which the summary
    // shows negative; the same bits given as large positive numbers show as such.
    bool attributesNegative = false;
    bool recordsNegative = false;
    // The arguments that are not options, to be reported and discarded.
    std::vector<std::string> discarded;
    // The first bad value of an option (status 1), which ends the run.
    failure fault;
};

// Reads the command line into the caller's variables. Returns 0 when every
// required option was given, 1 otherwise. A bad value of an option is left
// in settings.fault. Ends the process after --help or --version (status 0).
unsigned parse(int argc, char** argv, uint32_t* numberOfAttributes, uint64_t* numberOfRecords,
               std::string& filename, std::string& fileCardAttrs, optionValues& settings);

// A value of a long-only option: decimal digits only, from low to high;
// false, with fault set, when it is not. whose, when given, says whose range
// that is ("for zstd").
bool wholeNumber(const char* optionName, const char* text, uint64_t low, uint64_t high, uint64_t& value,
                 failure& fault, const char* whose = nullptr);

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
