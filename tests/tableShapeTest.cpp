// The shape of the table: --key (a first column with each record's number)
// and --delimiter (the field separator of CSV), run as a user runs them
// (their refusals, and those of --missing, are in refusedOptionsTest.cpp).

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "compressors/compressor.h"
#include "expectedValues.h"
#include "inProcessRun.h"
#include "runProgram.h"
#include "unpack.h"

// Every record begins with its number in the whole dataset, so that the parts
// still join into the single run; the other columns are the run without it.
TEST(TableShape, TheKeyNumbersEveryRecordOfTheWholeDataset)
{
    smallJob job({2, 1000, 9}, 300007);
    const std::string plain = expectedDataset(job.cards, job.records);
    const std::string keyed = withKey(plain, true, 0);
    for (const char* threads : {"1", "4"}) {
        const programRun run = runTarnwell(job.args({"--key", "--threads", threads, "-f", job.dir.file("k.csv")}));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(sameBytes(readFile(job.dir.file("k.csv")), keyed)) << "--threads " << threads;
    }
    std::string joined;
    for (uint32_t part = 1; part <= 3; ++part) {
        const programRun run = runTarnwell(job.args({"--key", "--shards", "3", "--shard", std::to_string(part),
                                                     "--compress", "zstd", "-f", job.dir.file("p.csv.zst")}));
        ASSERT_EQ(run.status, 0) << run.err;
        joined += readFile(job.dir.file("p.csv.zst"));
    }
    std::string why;
    EXPECT_TRUE(sameBytes(unpacked(&zstdCompressor, joined, &why), keyed)) << "the parts joined " << why;
    // JSON Lines: "Id" first in every object.
    const programRun json = runTarnwell(job.args({"--key", "--shards", "3", "--shard", "2", "-f", job.dir.file("k.jsonl")}));
    ASSERT_EQ(json.status, 0) << json.err;
    uint32_t first, end;
    partRange(job.records, 3, 2, first, end);
    std::istringstream lines(readFile(job.dir.file("k.jsonl")));
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line.rfind("{\"Id\":" + std::to_string(first + 1) + ",\"Attr1\":", 0), 0u) << line;
    // From this process's rand() too.
    const failure failed = writeInProcess(job.args({"--key", "--quiet", "-f", job.dir.file("rand.csv")}), job.cards);
    EXPECT_FALSE(failed) << failed.message;
    EXPECT_TRUE(sameBytes(readFile(job.dir.file("rand.csv")), keyed)) << "drawn from rand()";
}

// The separator of every field, in the header as well; with the key too.
TEST(TableShape, TheDelimiterSeparatesEveryField)
{
    smallJob job({3, 46340, 1000000}, 20001);
    std::string plain;
    {
        const programRun run = runTarnwell(job.args({"--distribution", "3=uniform", "--quiet", "-f", job.dir.file("c.csv")}));
        ASSERT_EQ(run.status, 0) << run.err;
        plain = readFile(job.dir.file("c.csv"));
    }
    const struct {
        std::string option;
        char byte;
    } cases[] = {{"tab", '\t'}, {"|", '|'}, {";", ';'}, {":", ':'}, {"\t", '\t'}};
    for (const auto& one : cases) {
        SCOPED_TRACE("--delimiter '" + one.option + "'");
        std::string expected = plain;
        for (char& ch : expected)
            if (ch == ',') ch = one.byte;
        for (const bool key : {false, true}) {
            std::vector<std::string> more{"--distribution", "3=uniform", "--delimiter", one.option, "--quiet",
                                          "-f", job.dir.file("d.csv")};
            if (key) more.push_back("--key");
            const programRun run = runTarnwell(job.args(more));
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_TRUE(sameBytes(readFile(job.dir.file("d.csv")), key ? withKey(expected, true, 0, one.byte) : expected));
        }
    }
}
