// What a run is asked for, as plain values: everything the options say
// beyond the four required values, read and checked one by one but not yet
// weighed together (the plan does that). Knows nothing of the command line's
// syntax: the parser fills it, and so may a test or another front end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compressors/compressor.h"
#include "distributions/distribution.h"
#include "formats/recordFormat.h"
#include "types/columnType.h"

// Which parts begin with the header line.
enum class headerLines {
    first,  // the first part only (or the whole dataset), so that parts join to the single run
    every,  // every part
    none,   // no part
};

// Each field has the value that a run with only the four required options uses.
struct runRequest {
    unsigned threads = 0;  // 0: as many as the process may use
    uint32_t seed = 1;
    uint32_t shards = 0;   // 0: the whole dataset in one run
    uint32_t shard = 0;    // 1..shards when shards is set
    bool toStdout = false; // the dataset on standard output
    bool sync = false;     // the dataset flushed to the disk before it takes its name
    distributionList distributions;  // every attribute linear by default
    // One cardinality for every attribute, or one for each, in place of a
    // domain file; empty: the domain file gives them.
    std::vector<uint32_t> cardinalities;
    const formatEntry* format = nullptr;  // null: as the output's name says, else the default
    bool compressGiven = false;
    const compressorEntry* compressor = nullptr;  // null: none
    std::optional<std::string> compressLevel;     // as given; checked against the compressor
    bool headerGiven = false;
    headerLines header = headerLines::first;
    bool delimiterGiven = false;
    char delimiter = ',';
    bool key = false;      // a first column with each record's number
    // The fraction of each attribute's cells that are NULL (one for every
    // attribute, or one for each), in billionths, and each as it was written;
    // empty: none.
    std::vector<uint32_t> missingBillionths;
    std::vector<std::string> missingItems;
    uint64_t rowGroup = 0;  // records of a row group; 0: the format's default
    std::vector<std::string> columnNames;  // one per attribute; empty: Attr1..AttrN
    typeList types;                        // every attribute plain (its digits) by default
    // The files that --verify compares with the dataset, joined in order;
    // empty: the dataset is written.
    std::vector<std::string> verifyFiles;
    bool quiet = false;     // no summary, echo nor progress line; errors still reported
    unsigned progressSeconds = 0;  // progress lines also where standard error is no terminal; 0: not asked
};
