// Whatever the number of threads, the target or the path that draws the
// numbers, a dataset holds exactly the values that rand() after srand(1)
// gives one cell after the other.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "inProcessRun.h"
#include "runProgram.h"

namespace {

struct datasetShape {
    std::string name;
    std::vector<uint32_t> cardinalities;
    uint32_t records;
    // Each run of the last shape reads and echoes a million cardinalities, so
    // it runs with one thread and with three, which share its nine chunks.
    std::vector<std::string> threadCounts = {"1", "2", "3", "8", "64", ""};
};

void PrintTo(const datasetShape& shape, std::ostream* os)
{
    *os << shape.name;
}

// Cells are drawn and written in chunks of 2^18; the larger shapes cross
// chunk boundaries in the middle of a record, and the last one has a record
// longer than a chunk. Cardinalities stay small where there are many cells,
// since the expected values are found by counting up.
const datasetShape shapes[] = {
    {"OneAttribute", {7}, 1000},
    {"AllCardinalityOne", {1, 1, 1, 1}, 1000},
    {"CardinalityTwo", {2, 2}, 3000},
    {"Cardinality46340", {46340}, 1500},
    // 90 is the largest cardinality whose values are looked up rather than computed.
    {"LookedUpAndComputed", {90, 91}, 4000},
    {"LargestLookedUp", {90, 1, 89}, 4000},
    {"Mixed", {1, 2, 46340, 3, 1000, 46339}, 400},
    {"FewerRecordsThanThreads", {3, 1000}, 3},
    {"NoRecords", {4, 5}, 0},
    {"ThreeHundredAttributes", cyclingCardinalities(300, 50), 5001},
    {"SeveralChunksOddRecords", {2, 3, 10, 17, 5, 1, 9}, 700001},
    {"RecordLongerThanAChunk", cyclingCardinalities((1u << 20) + 3, 9), 2, {"1", "3"}},
};

class SameBytes : public ::testing::TestWithParam<datasetShape> {};

}  // namespace

TEST_P(SameBytes, EveryThreadCountTargetAndPathWritesTheRandValues)
{
    const datasetShape& shape = GetParam();
    const std::string nattr = std::to_string(shape.cardinalities.size());
    const std::string nrec = std::to_string(shape.records);
    scratchDir dir;
    const std::string domains = dir.file("domains");
    writeFile(domains, domainText(shape.cardinalities));
    const std::string expected = expectedDataset(shape.cardinalities, shape.records);

    // "" runs with the default, as many threads as the process may use.
    for (const std::string& threads : shape.threadCounts) {
        SCOPED_TRACE("--threads " + threads);
        std::vector<std::string> args{"-a", nattr, "-c", domains, "-r", nrec, "-f", dir.file("data.csv")};
        if (!threads.empty()) args.insert(args.end(), {"--threads", threads});
        programRun run = runTarnwell(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(sameBytes(readFile(dir.file("data.csv")), expected));
    }

    {
        SCOPED_TRACE("rand() called in this process");
        const std::string file = dir.file("rand.csv");
        const failure failed =
            writeInProcess({"-a", nattr, "-c", domains, "-r", nrec, "-f", file, "--threads", "8", "--quiet"},
                           shape.cardinalities);
        EXPECT_FALSE(failed) << failed.message;
        EXPECT_TRUE(sameBytes(readFile(file), expected));
    }

    const std::string peer = TARNWELL_PEER_PROGRAM;
    if (!peer.empty()) {
        SCOPED_TRACE("the other target: " + peer);
        programRun run = runProgram(peer, {"tarnwell", "-a", nattr, "-c", domains, "-r", nrec, "-f",
                                           dir.file("peer.csv"), "--threads", "8"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(sameBytes(readFile(dir.file("peer.csv")), expected));
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, SameBytes, ::testing::ValuesIn(shapes),
                         [](const ::testing::TestParamInfo<datasetShape>& info) { return info.param.name; });
