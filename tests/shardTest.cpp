// --shards N --shard K: part K holds records floor((K-1)R/N) to
// floor(KR/N) - 1 of the single run, and the parts joined in order are the
// single run's file.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "inProcessRun.h"
#include "runProgram.h"

namespace {

// The records [first, end) of part shard of shards.
std::string partLine(uint32_t records, uint32_t shards, uint32_t shard)
{
    // partRange returns the range through its two last arguments, with end exclusive. For 10
    // records in 3 parts the bounds are 0, 3, 6 and 10, so part 2 is reported as "records 3 to 5".
    uint32_t first, end;
    partRange(records, shards, shard, first, end);
    std::string line = "Part " + std::to_string(shard) + " of " + std::to_string(shards) + ": ";
    // An empty part needs its own wording: end - 1 would lie below first, and would wrap to
    // 4294967295 when end is 0.
    if (first == end) return line + "no records\n";
    return line + "records " + std::to_string(first) + " to " + std::to_string(end - 1) + "\n";
}

struct shardCase {
    std::vector<uint32_t> cardinalities;
    uint32_t records;
    uint32_t shards;
};

std::string describe(const shardCase& c)
{
    return std::to_string(c.cardinalities.size()) + " attributes, " + std::to_string(c.records) + " records, " +
           std::to_string(c.shards) + " parts";
}

}  // namespace

// Runs the program once for each part and checks its report and its file, then checks the
// concatenation. The single run is not executed here: its text comes from expectedDataset.
TEST(Shards, EveryPartHoldsItsRecordsAndThePartsJoinToTheSingleRun)
{
    // With 10 records, 4 parts have the bounds 0, 2, 5, 7 and 10, so their sizes are 2, 3, 2 and
    // 3. With 13 parts, part 1 ends at floor(10/13) = 0 and holds no record.
    const shardCase cases[] = {
        {{3, 5}, 10, 1},
        {{3, 5}, 10, 3},
        {{3, 5}, 10, 4},
        {{3, 5}, 10, 10},
        {{3, 5}, 10, 13},  // more parts than records: some are empty
        {{4}, 0, 3},       // no records at all: part 1 is the header alone
        {{46340, 1, 2}, 97, 7},
        // Parts of several chunks each, starting in the middle of a chunk of the single run.
        {{2, 9, 1, 30, 4}, 700003, 3},
    };
    for (const shardCase& c : cases) {
        SCOPED_TRACE(describe(c));
        scratchDir dir;
        writeFile(dir.file("domains"), domainText(c.cardinalities));
        const std::string whole = expectedDataset(c.cardinalities, c.records);
        std::string joined;
        for (uint32_t shard = 1; shard <= c.shards; ++shard) {
            SCOPED_TRACE("part " + std::to_string(shard));
            const std::string file = dir.file("part" + std::to_string(shard));
            programRun run = runTarnwell({"-a", std::to_string(c.cardinalities.size()), "-c", dir.file("domains"),
                                          "-r", std::to_string(c.records), "-f", file, "--shards",
                                          std::to_string(c.shards), "--shard", std::to_string(shard)});
            // A failed run ends the whole test here, since its file could not be compared or
            // joined.
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, "");
            // The part line follows the three summary lines.
            const std::string summary = "Generation of the relational dataset " + file + "\nNumber of attributes " +
                                        std::to_string(c.cardinalities.size()) + "\nNumber of records " +
                                        std::to_string(c.records) + "\n";
            EXPECT_EQ(run.out.substr(0, summary.size()), summary);
            // Only as many characters as the expected line has are compared, so text that follows
            // it in the report does not matter.
            EXPECT_EQ(run.out.substr(summary.size(), partLine(c.records, c.shards, shard).size()),
                      partLine(c.records, c.shards, shard));

            uint32_t first, end;
            partRange(c.records, c.shards, shard, first, end);
            const std::string part = readFile(file);
            // The last argument asks for the header, which only part 1 carries; a header in a
            // later part would end up in the middle of the joined text. Comparing inside
            // EXPECT_TRUE keeps whole datasets out of a failure message.
            EXPECT_TRUE(part == expectedDataset(c.cardinalities, c.records, 1, first, end, shard == 1))
                << "part of " << part.size() << " bytes differs";
            joined += part;
        }
        EXPECT_TRUE(joined == whole) << "joined " << joined.size() << " bytes, single run " << whole.size();
    }
}

// Counts of parts beyond 32 bits of product: (K - 1) * R must not wrap.
TEST(Shards, HugePartCount)
{
    const std::vector<uint32_t> cards{6, 2};
    scratchDir dir;
    writeFile(dir.file("domains"), domainText(cards));
    const uint32_t records = 1000;
    const uint32_t shards = 4294967295u;
    // Parts 1 and 4294967 are empty, as 4294967 * 1000 is still below 4294967295. Part 2147483648
    // holds record 499 alone, and the last part record 999 alone.
    for (uint32_t shard : {1u, 4294967u, 2147483648u, 4294967295u}) {
        SCOPED_TRACE(shard);
        programRun run = runTarnwell({"-a", "2", "-c", dir.file("domains"), "-r", std::to_string(records), "-f",
                                      dir.file("part"), "--shards", std::to_string(shards), "--shard",
                                      std::to_string(shard)});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(partLine(records, shards, shard)), std::string::npos) << run.out;
        uint32_t first, end;
        partRange(records, shards, shard, first, end);
        EXPECT_EQ(readFile(dir.file("part")), expectedDataset(cards, records, 1, first, end, shard == 1));
    }
}

// Where the jump-ahead generator is not used, a part skips the draws before it.
TEST(Shards, PartsOnTheRandPath)
{
    const std::vector<uint32_t> cards{3, 1000, 1, 7};
    const uint32_t records = 300001;
    scratchDir dir;
    // The bounds are 0, 60000, 120000, 180000, 240000 and 300001, so part 1 has no draws to skip
    // and part 5 is one record longer than the others.
    for (uint32_t shard : {1u, 2u, 5u}) {
        SCOPED_TRACE(shard);
        const std::string file = dir.file("part" + std::to_string(shard));
        // The cardinalities are passed directly, so no domain file is written. The result is true
        // when the run failed.
        EXPECT_FALSE(writeInProcess({"-a", "4", "-c", "unused", "-r", std::to_string(records), "-f", file, "--shards", "5",
                                     "--shard", std::to_string(shard)},
                                    cards));
        uint32_t first, end;
        partRange(records, 5, shard, first, end);
        EXPECT_TRUE(readFile(file) == expectedDataset(cards, records, 1, first, end, shard == 1));
    }
}

TEST(Shards, GnuParallelRunsThePartsAndTheyJoinToTheSingleRun)
{
    scratchDir dir;
    writeFile(dir.file("domains"), domainText({5, 1000, 2}));
    // The program's path stands in single quotes because the shell splits unquoted text at blanks.
    // The file names are relative, which works only after the cd below.
    std::string common = "'";
    common += TARNWELL_PROGRAM;
    common += "' -a 3 -c domains -r 123457";
    std::string script = "cd '" + dir.path + "' && ";
    script += common + " -f single.csv >/dev/null && ";
    // parallel puts each number after ::: in place of {} and runs up to four parts at once, so
    // they may finish in any order. The cat below names them in part order.
    script += "parallel --will-cite -j 4 " + common + " --shards 6 --shard {} -f part{}.csv ::: 1 2 3 4 5 6 >/dev/null && ";
    script += "cat part1.csv part2.csv part3.csv part4.csv part5.csv part6.csv > joined.csv && cmp single.csv joined.csv";
    programRun run = runProgram("/bin/sh", {"sh", "-c", script});
    // The commands are chained with &&, so a failure in any of them, a difference found by cmp
    // included, becomes the status of the script.
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(readFile(dir.file("joined.csv")), readFile(dir.file("single.csv")));
    // Part 6 starts at floor(5 * 123457 / 6) = 102880, so its file must hold records.
    EXPECT_GT(readFile(dir.file("part6.csv")).size(), 0u);
}
