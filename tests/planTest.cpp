// The run plan of command lines, made in this process: the output's format
// and compressor as the options or the name choose them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compressors/compressor.h"
#include "formats/recordFormat.h"
#include "inProcessRun.h"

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

