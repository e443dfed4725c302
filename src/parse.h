#pragma once

#include <cstdint>
#include <string>

#include "compress.h"
#include "distribution.h"

// Which parts begin with the header line.
enum class headerLines {
    first,  // the first part only (or the whole dataset), so that parts join to the single run
    every,  // every part
    none,   // no part
};

// Settings given by the long-only options; each has the value that a run with
// only the four required options uses.
struct runSettings {
    unsigned threads = 0;        // 0: as many as the process may use
    uint32_t seed = 1;
    uint32_t shards = 0;         // 0: the whole dataset in one run
    uint32_t shard = 0;          // 1..shards when shards is set
    bool toStdout = false;       // dataset on standard output, reports on standard error
    bool sync = false;           // the dataset flushed to the disk before it takes its name
    distributionPlan distributions;  // --distribution; every attribute linear without it
    compression compress = compression::none;
    int compressLevel = 0;       // within compressionLevels(compress) when compress is set
    headerLines header = headerLines::first;
    bool quiet = false;          // no summary, echo nor progress line; errors still reported
    bool allowJumpAhead = true;  // cleared only by tests, to exercise the rand() path
    // Whether -a and -r were given as negative numbers, which the summary
    // shows negative; the same bits given as large positive numbers show as such.
    bool attributesNegative = false;
    bool recordsNegative = false;
};

// A count as the summary shows it.
inline long long shownCount(uint32_t count, bool negative)
{
    return negative ? static_cast<long long>(static_cast<int32_t>(count)) : static_cast<long long>(count);
}

// Reads the command line into the caller's variables. Returns 0 when every
// required option was given, 1 otherwise. Ends the process on a bad value of
// a long-only option (status 1) and after --help or --version (status 0).
unsigned parse(int argc, char** argv, uint32_t* numberOfAttributes, uint32_t* numberOfRecords,
               std::string& filename, std::string& fileCardAttrs, runSettings& settings);

// The usage text printed when a required option is missing.
void printUsage(const char* programName);

// The program's version, as --version prints it.
extern const char* const tarnwellVersion;
