// --compress, --compress-level, --header and --quiet, run as a user runs them.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runProgram.h"

namespace {

// A domain file in a scratch directory and the command line of a run on it.
struct compressJob {
    scratchDir dir;
    std::vector<uint32_t> cards;
    uint32_t records;
    compressJob(std::vector<uint32_t> cardinalities, uint32_t numberOfRecords)
        : cards(std::move(cardinalities)), records(numberOfRecords)
    {
        writeFile(dir.file("domains"), domainText(cards));
    }
    std::vector<std::string> args(std::vector<std::string> more = {}) const
    {
        std::vector<std::string> all{"-a", std::to_string(cards.size()), "-c", dir.file("domains"), "-r",
                                     std::to_string(records)};
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }
};

}  // namespace

// A bad value ends the run before the summary with one line, status 1, and
// no file.
TEST(CompressOptions, BadValuesAreRefused)
{
    compressJob job({3}, 5);
    const struct {
        std::vector<std::string> args;
        const char* message;
    } refusals[] = {
        {{"--compress", "xz"}, "Invalid value for --compress: \"xz\" (zstd, gzip or none is needed)"},
        {{"--compress", "ZSTD"}, "Invalid value for --compress: \"ZSTD\" (zstd, gzip or none is needed)"},
        {{"--compress="}, "Invalid value for --compress: \"\" (zstd, gzip or none is needed)"},
        {{"--compress", "zstd", "--compress-level", "0"},
         "Invalid value for --compress-level: \"0\" (a whole number from 1 to 19 is needed for zstd)"},
        {{"--compress-level", "20", "--compress", "zstd"},
         "Invalid value for --compress-level: \"20\" (a whole number from 1 to 19 is needed for zstd)"},
        {{"--compress", "gzip", "--compress-level", "10"},
         "Invalid value for --compress-level: \"10\" (a whole number from 1 to 9 is needed for gzip)"},
        {{"--compress", "gzip", "--compress-level", "-1"},
         "Invalid value for --compress-level: \"-1\" (a whole number from 1 to 9 is needed for gzip)"},
        {{"--compress", "gzip", "--compress-level", "fast"},
         "Invalid value for --compress-level: \"fast\" (a whole number from 1 to 9 is needed for gzip)"},
        {{"--compress-level", "3"}, "--compress-level needs --compress zstd or --compress gzip"},
        {{"--compress", "none", "--compress-level", "3"}, "--compress-level needs --compress zstd or --compress gzip"},
        {{"--header", "all"}, "Invalid value for --header: \"all\" (first, every or none is needed)"},
        {{"--header", ""}, "Invalid value for --header: \"\" (first, every or none is needed)"},
    };
    for (const auto& refusal : refusals) {
        std::string shown;
        for (const std::string& arg : refusal.args) shown += " " + arg;
        SCOPED_TRACE(shown);
        std::vector<std::string> args = refusal.args;
        args.insert(args.end(), {"-f", job.dir.file("out")});
        programRun run = runTarnwell(job.args(args));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, std::string(refusal.message) + "\n");
        EXPECT_FALSE(fileExists(job.dir.file("out")));
    }
}

// --quiet leaves the dataset alone on standard output and nothing on
// standard error; an error is still reported.
TEST(Quiet, NoReportLinesButErrors)
{
    compressJob job({2, 1000, 7}, 1000);
    const std::string expected = expectedDataset(job.cards, job.records);
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{}, {"--shards", "3", "--shard", "2"}}) {
        SCOPED_TRACE(extra.empty() ? "whole" : "a part");
        std::vector<std::string> fileArgs = extra;
        fileArgs.insert(fileArgs.end(), {"--quiet", "-f", job.dir.file("out")});
        programRun fileRun = runTarnwell(job.args(fileArgs));
        EXPECT_EQ(fileRun.status, 0);
        EXPECT_EQ(fileRun.out, "");
        EXPECT_EQ(fileRun.err, "");
        std::vector<std::string> streamArgs = extra;
        streamArgs.insert(streamArgs.end(), {"--quiet", "--stdout"});
        programRun streamRun = runTarnwell(job.args(streamArgs));
        EXPECT_EQ(streamRun.status, 0);
        EXPECT_EQ(streamRun.err, "");
        EXPECT_TRUE(streamRun.out == readFile(job.dir.file("out")));
        if (extra.empty()) {
            EXPECT_TRUE(streamRun.out == expected);
        }
    }

    programRun missing = runTarnwell({"-a", "1", "-c", job.dir.file("nothing"), "-r", "1", "--stdout", "--quiet"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "Cannot open the file: " + job.dir.file("nothing") + "\n");
}
