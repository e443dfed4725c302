// The run plan of command lines, made in this process: the output's format
// and compressor as the options or the name choose them; the records of a part.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "compressors/compressor.h"
#include "formats/recordFormat.h"
#include "inProcessRun.h"
#include "plan/runPlan.h"

// The name chooses only what the options leave open; an explicit option
// always wins, and standard output has no name to go by.
TEST(OutputForm, TheNameChoosesWhatTheOptionsDoNotSay)
{
    const struct {
        std::vector<std::string> args;
        const formatEntry* format;
        const compressorEntry* compressor;
        bool fromName;
    } cases[] = {
        {{"-f", "data.csv"}, &csvFormat, nullptr, false},
        {{"-f", "data"}, &csvFormat, nullptr, false},
        {{"-f", "data.txt"}, &csvFormat, nullptr, false},
        {{"-f", "data.csv.gz"}, &csvFormat, &gzipCompressor, true},
        {{"-f", "dir.zst/DATA.CSV.ZST"}, &csvFormat, &zstdCompressor, true},
        {{"-f", "data.zst"}, &csvFormat, &zstdCompressor, true},
        {{"-f", "data.jsonl"}, &jsonLinesFormat, nullptr, true},
        {{"-f", "data.ndjson.gz"}, &jsonLinesFormat, &gzipCompressor, true},
        {{"-f", "data.gz.csv"}, &csvFormat, nullptr, false},
        {{"-f", "data.jsonl.csv"}, &csvFormat, nullptr, false},
        {{"-f", ".gz"}, &csvFormat, nullptr, false},
        {{"-f", "data.jsonl.zst", "--to", "csv"}, &csvFormat, &zstdCompressor, true},
        {{"-f", "data.csv.gz", "--compress", "none"}, &csvFormat, nullptr, false},
        {{"-f", "data.csv.gz", "--compress", "zstd"}, &csvFormat, &zstdCompressor, false},
        {{"-f", "data.csv", "--to", "jsonl", "--compress", "gzip"}, &jsonLinesFormat, &gzipCompressor, false},
        {{"--stdout"}, &csvFormat, nullptr, false},
        {{"--stdout", "--to", "jsonl"}, &jsonLinesFormat, nullptr, false},
    };
    for (const auto& one : cases) {
        std::string shown;
        for (const std::string& arg : one.args) shown += " " + arg;
        SCOPED_TRACE(shown);
        std::vector<std::string> args{"-a", "3", "-c", "d.txt", "-r", "5"};
        args.insert(args.end(), one.args.begin(), one.args.end());
        const plannedLine line = planOf(args);
        ASSERT_FALSE(line.fault) << line.fault.message;
        EXPECT_EQ(line.plan.format, one.format);
        EXPECT_EQ(line.plan.compressor, one.compressor);
        EXPECT_EQ(line.plan.formByName, one.fromName);
        if (one.compressor != nullptr) {
            EXPECT_EQ(line.plan.compressLevel, one.compressor->defaultLevel);
        }
    }
}


// The parts of datasets up to 2^63 - 1 records, in up to 2^32 - 1 parts,
// where (K - 1) R passes 64 bits: they tile the dataset, part 1 from record 0
// and part N to the end, each of floor(R / N) or one more records.
TEST(PlanRecords, PartsOfTheLargestDatasetsTileThem)
{
    const uint64_t most = (uint64_t{1} << 63) - 1;
    for (const uint64_t records : {most, most - 1, uint64_t{1000000000000000007}, uint64_t{4294967296}}) {
        for (const uint32_t shards : {4294967295u, 4294967294u, 3u, 1000003u}) {
            SCOPED_TRACE(std::to_string(records) + " records in " + std::to_string(shards) + " parts");
            const uint64_t small = records / shards;
            uint64_t first = 0, end = 0, previousEnd = 0;
            uint32_t previous = 0;
            for (const uint32_t shard : {1u, 2u, shards / 2, shards / 2 + 1, shards - 1, shards}) {
                if (shard <= previous) continue;
                shardRecords(records, shards, shard, &first, &end);
                // Each part begins where the one before it ends.
                EXPECT_EQ(first, shard == previous + 1 ? previousEnd : first);
                EXPECT_TRUE(end - first == small || end - first == small + 1) << end - first;
                previous = shard;
                previousEnd = end;
            }
            EXPECT_EQ(end, records);
        }
    }
}

// A chunk is the unit a thread draws and writes. Uncompressed, short cells
// (one or two digits) come in chunks of 2^19 so that each write is about as
// large as for longer cells; compressed, each chunk is a frame or member of
// the file, so their cells stay 2^18 whatever the cells, as the manual says.
TEST(PlanChunks, ShortCellsGoInLargerChunksOnlyUncompressed)
{
    const struct {
        std::vector<std::string> args;
        uint32_t cardinality;
        uint64_t chunkCells;
    } cases[] = {
        {{"-f", "data.csv"}, 9, uint64_t{1} << 19},
        {{"-f", "data.csv"}, 99, uint64_t{1} << 19},
        {{"-f", "data.csv"}, 100, uint64_t{1} << 18},
        {{"-f", "data.csv"}, 46340, uint64_t{1} << 18},
        {{"--stdout"}, 10, uint64_t{1} << 19},
        {{"-f", "data.csv.zst"}, 9, uint64_t{1} << 18},
        {{"-f", "data.csv", "--compress", "gzip"}, 99, uint64_t{1} << 18},
        {{"-f", "data.csv.zst"}, 1000, uint64_t{1} << 18},
        {{"-f", "data.csv.zst", "--distribution", "uniform"}, 1000000, uint64_t{1} << 17},
        {{"-f", "data.csv", "--distribution", "uniform"}, 1000000, uint64_t{1} << 17},
    };
    for (const auto& one : cases) {
        std::string shown = "c = " + std::to_string(one.cardinality);
        for (const std::string& arg : one.args) shown += " " + arg;
        SCOPED_TRACE(shown);
        std::vector<std::string> args{"-a", "4", "-c", "d.txt", "-r", "2000000"};
        args.insert(args.end(), one.args.begin(), one.args.end());
        const plannedLine line = planOf(args, std::vector<uint32_t>(4, one.cardinality));
        ASSERT_FALSE(line.fault) << line.fault.message;
        EXPECT_EQ(line.plan.chunkCells, one.chunkCells);
    }
}
