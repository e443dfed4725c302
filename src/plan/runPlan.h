// The run plan: every decision about one run, made once from the run
// request and then the domain file (see planRun.h), and read by everything
// after it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "compressors/compressor.h"
#include "distributions/distribution.h"
#include "failure.h"
#include "formats/recordFormat.h"
#include "output/datasetOutput.h"
#include "plan/runRequest.h"

struct runPlan {
    // --- From the request, before the domain file is read ---
    runRequest asked;                   // as the run was asked for, the values that need no decision
    uint32_t numberOfAttributes = 0;
    uint64_t numberOfRecords = 0;       // of the whole dataset, up to 2^63 - 1
    uint64_t firstRecord = 0;           // this run's records: [firstRecord, endRecord)
    uint64_t endRecord = 0;
    outputTarget output;
    const formatEntry* format = nullptr;
    const compressorEntry* compressor = nullptr;  // null: plain
    bool formByName = false;            // the output's name chose a format or compressor that the options did not
    int compressLevel = 0;
    bool header = false;                // whether this run begins with the header
    // Per attribute the threshold of its missing cells (see
    // sampling/missing.h), empty when no cell is missing.
    std::vector<uint32_t> missing;
    std::string domainFile;
    uint64_t groupRecords = 0;          // of a format written in groups of records: as asked, 0 for its default
    uint64_t slabRecords = 0;           // of each chunk of such a format: a slab of a group, or the whole group
    // The command line that makes this dataset again, for formats that keep
    // it in their metadata (set by the run sequence, from the option table).
    std::string command;

    // --- From the domain file ---
    std::span<const uint32_t> cardinalities;  // the cardinality table, which outlives the run
    std::vector<attributeDistribution> distributions;
    std::vector<std::string> columnNames;  // one per attribute, Attr1..AttrN unless asked otherwise
    std::vector<columnType> types;      // one per attribute; empty where every one is plain, as without --type
    uint32_t widestValue = 0;
    uint64_t cells = 0;                 // of this run
    uint64_t firstCell = 0;             // the number of the stream that this run's first cell takes
    uint64_t chunkCells = 0;            // cells of every chunk but perhaps the last
    uint64_t chunks = 0;
    unsigned threads = 1;               // that draw, when the generator can jump ahead
    unsigned cores = 1;                 // the processors the process may use
    size_t textBytes = 0;               // the most text of one chunk
};

// The cells of chunk `chunk` of the run: from first, count of them. A
// format written in groups has chunks of slabs of its groups, each group's
// last slab perhaps short; others have chunks of chunkCells but the last.
struct chunkCellSpan {
    uint64_t first = 0;
    uint64_t count = 0;
};
chunkCellSpan chunkCellsOf(const runPlan& plan, uint64_t chunk);

// What a format written in groups of records is told of the run: its
// cardinalities, records, compressor, threads, and how to make it again.
groupSettings groupSettingsOf(const runPlan& plan);

// What a text format's writer is told of the run's records.
recordLayout recordLayoutOf(const runPlan& plan);

// The records of part shard of shards: [first, end).
void shardRecords(uint64_t numberOfRecords, uint32_t shards, uint32_t shard, uint64_t* first, uint64_t* end);

// What the summary says of the form of the dataset, when it is other than
// plain CSV: "Written as JSON Lines, compressed with zstd at level 1"; "" otherwise.
std::string writtenAs(const runPlan& plan);
