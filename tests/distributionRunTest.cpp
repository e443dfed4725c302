// Whole runs with --distribution: refusals, cardinality ranges, the report,
// and datasets whose cells follow each attribute's rule.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "distributions/zipf.h"
#include "expectedValues.h"
#include "inProcessRun.h"
#include "runProgram.h"

namespace {

// A run over a domain file with a --distribution list, written to out.csv.
struct distributionJob : smallJob {
    using smallJob::smallJob;
    // A domain file of any text, for attributes attributes.
    distributionJob(const std::string& domains, uint32_t attributes, uint32_t numberOfRecords)
        : smallJob(std::vector<uint32_t>(attributes), numberOfRecords)
    {
        writeFile(dir.file("domains"), domains);
    }
    std::string output() const { return dir.file("out.csv"); }
    std::vector<std::string> args(const std::string& list, std::vector<std::string> more = {}) const
    {
        more.insert(more.begin(), {"-f", output(), "--distribution", list});
        return smallJob::args(std::move(more));
    }
    programRun run(const std::string& list, std::vector<std::string> more = {}) const
    {
        return runTarnwell(args(list, std::move(more)));
    }
};

// A bad item ends the run with status 1 and one line naming it, before the
// summary and before the dataset file is touched.
TEST(DistributionRuns, BadItemsEndTheRunBeforeAnyOutput)
{
    distributionJob job({3, 1000, 20}, 10);
    const struct {
        const char* list;
        const char* message;
    } cases[] = {
        {"normal", "Invalid item in --distribution: \"normal\" (a distribution is linear, uniform, zipf:S, normal:MEAN:SD, geometric:P, weights:FILE, sorted, cycle, rollup:K or follow:K:P)"},
        {"uniform,4=linear", "Invalid item in --distribution: \"4=linear\" (attributes are numbered from 1 to 3)"},
        {"0=uniform", "Invalid item in --distribution: \"0=uniform\" (attributes are numbered from 1 to 3)"},
        {"2=zipf:5.5",
         "Invalid item in --distribution: \"2=zipf:5.5\" (S of zipf:S is a decimal from 0.01 to 5 with at most 3 decimals)"},
        {"zipf:0.0001",
         "Invalid item in --distribution: \"zipf:0.0001\" (S of zipf:S is a decimal from 0.01 to 5 with at most 3 decimals)"},
        {"uniform,", "Invalid item in --distribution: \"\" (a distribution is linear, uniform, zipf:S, normal:MEAN:SD, geometric:P, weights:FILE, sorted, cycle, rollup:K or follow:K:P)"},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.list);
        writeFile(job.output(), "Attr1\n1\n");
        programRun run = job.run(one.list);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, std::string(one.message) + "\n");
        EXPECT_EQ(readFile(job.output()), "Attr1\n1\n");
    }
}

// Each distribution has its own range of cardinalities; the first attribute
// outside its range ends the run (status 2) after the echo, before the
// dataset file is created. The linear message is the one of a run without
// --distribution.
TEST(DistributionRuns, CardinalitiesOutsideTheirDistributionsRange)
{
    const struct {
        const char* domains;
        const char* list;
        std::string echo;
        const char* message;
    } cases[] = {
        {"46341 5", "2=uniform",
         "Attribute: 1 -> cardinality of the domain: 46341\n"
         "Attribute: 2 -> cardinality of the domain: 5\n"
         "Attribute: 2 -> distribution: uniform\n",
         "Attribute 1: cardinality 46341 is outside the range 1 to 46340 (--distribution 1=uniform takes "
         "cardinalities up to 2147483647, 1=zipf:S up to 10000000, 1=normal:MEAN:SD up to 10000000, 1=geometric:P "
         "up to 10000000, 1=weights:FILE up to 10000000, 1=sorted up to 2147483647, 1=cycle up to 2147483647)"},
        {"2147483647 0", "uniform",
         "Attribute: 1 -> cardinality of the domain: 2147483647\n"
         "Attribute: 1 -> distribution: uniform\n"
         "Attribute: 2 -> cardinality of the domain: 0\n"
         "Attribute: 2 -> distribution: uniform\n",
         "Attribute 2: cardinality 0 is outside the range 1 to 2147483647 of uniform"},
        {"10000000 10000001", "zipf:1.5",
         "Attribute: 1 -> cardinality of the domain: 10000000\n"
         "Attribute: 1 -> distribution: zipf:1.5\n"
         "Attribute: 2 -> cardinality of the domain: 10000001\n"
         "Attribute: 2 -> distribution: zipf:1.5\n",
         "Attribute 2: cardinality 10000001 is outside the range 1 to 10000000 of zipf:1.5 (--distribution "
         "2=uniform takes cardinalities up to 2147483647, 2=sorted up to 2147483647, 2=cycle up to 2147483647)"},
        {"3 -1", "uniform,2=zipf:2.000",
         "Attribute: 1 -> cardinality of the domain: 3\n"
         "Attribute: 1 -> distribution: uniform\n"
         "Attribute: 2 -> cardinality of the domain: -1\n"
         "Attribute: 2 -> distribution: zipf:2\n",
         "Attribute 2: cardinality -1 is outside the range 1 to 10000000 of zipf:2"},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.list);
        distributionJob job(one.domains, 2, 10);
        programRun run = job.run(one.list);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, std::string(one.message) + "\n");
        EXPECT_EQ(run.out, summaryLines(job.output(), "2", "10") + one.echo);
        EXPECT_FALSE(fileExists(job.output()));
    }
}

struct mixedShape {
    std::string name;
    std::vector<uint32_t> cards;
    std::string list;
    uint32_t records;
    // The largest table takes a moment to build, at every run.
    std::vector<std::string> threadCounts = {"1", "3", "8", ""};
};

void PrintTo(const mixedShape& shape, std::ostream* os)
{
    *os << shape.name;
}

// Values from 1 to 10 digits, every distribution, Zipf tables shared and
// not, chunks of 2^18 cells cut in the middle of records. The linear
// attributes stay small, since the test finds their values by counting up.
const mixedShape mixedShapes[] = {
    {"EveryKindOnce", {20, 1000, 1000000}, "1=linear,2=uniform,3=zipf:1", 100001},
    {"WideUniform", {2147483647, 1, 999999, 1000000, 1000001, 9999999}, "uniform", 60001},
    {"SharedAndSeparateZipfTables", {1000000, 1000000, 20, 1000000, 5, 1000000},
     "zipf:1.2,2=zipf:0.5,4=zipf:1.2,6=zipf:3,5=uniform", 50001},
    {"MixedListOfTheManual", {7, 1000, 46340, 200, 30, 2147483647}, "uniform,3=zipf:1.2,5=linear", 70001},
    {"OneZipfTableForAll", {1000000, 1000000, 1000000}, "zipf:1", 150001},
    {"LargestZipf", {largestZipfCardinality, 2}, "zipf:0.789", 140001, {"1", "8"}},
};

class MixedDistributions : public ::testing::TestWithParam<mixedShape> {};

// Whatever the number of threads, the path that draws the numbers or the
// target, every cell is its attribute's value of its number of the stream.
TEST_P(MixedDistributions, EveryThreadCountAndPathWritesTheRuleValues)
{
    const mixedShape& shape = GetParam();
    distributionJob job(shape.cards, shape.records);
    const std::string expected = expectedRuleDataset(rulesOf(shape.cards, shape.list), shape.records);
    // "" runs with the default, as many threads as the process may use.
    for (const std::string& threads : shape.threadCounts) {
        SCOPED_TRACE("--threads " + threads);
        std::vector<std::string> more;
        if (!threads.empty()) more = {"--threads", threads};
        programRun run = job.run(shape.list, more);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(sameBytes(readFile(job.output()), expected));
    }
    {
        SCOPED_TRACE("rand() called in this process");
        const std::string file = job.dir.file("rand.csv");
        const failure failed = writeInProcess(job.args(shape.list, {"-f", file}), shape.cards);
        EXPECT_FALSE(failed) << failed.message;
        EXPECT_TRUE(sameBytes(readFile(file), expected));
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, MixedDistributions, ::testing::ValuesIn(mixedShapes),
                         [](const ::testing::TestParamInfo<mixedShape>& info) { return info.param.name; });

// The parts of a dataset of mixed distributions join to the single run.
TEST(DistributionRuns, PartsJoinToTheSingleRun)
{
    distributionJob job({5, 2147483647, 1000000, 46340, 1000000}, 300007);
    const std::string list = "uniform,3=zipf:1,4=linear,5=zipf:2.5,1=linear";
    const std::string expected = expectedRuleDataset(rulesOf(job.cards, list), job.records);
    for (uint32_t shards : {1u, 3u, 7u}) {
        SCOPED_TRACE(std::to_string(shards) + " parts");
        std::string joined;
        for (uint32_t shard = 1; shard <= shards; ++shard) {
            programRun run = job.run(list, {"--shards", std::to_string(shards), "--shard", std::to_string(shard),
                                            "--threads", "3"});
            ASSERT_EQ(run.status, 0) << run.err;
            joined += readFile(job.output());
        }
        EXPECT_TRUE(sameBytes(joined, expected));
    }
}

// A run without --distribution, and one with a list that leaves every
// attribute linear, print and write the same bytes; a list that does not
// adds one line after the echo of each attribute that is not linear.
TEST(DistributionRuns, TheReport)
{
    distributionJob job({20, 1000, 46340}, 5000);
    const std::string summary = summaryLines(job.output(), "3", "5000");
    const std::string echo = echoLines({20, 1000, 46340});

    programRun plain = runTarnwell({"-a", "3", "-c", job.dir.file("domains"), "-r", "5000", "-f", job.output()});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, summary + echo);
    const std::string plainData = readFile(job.output());
    EXPECT_EQ(plainData, expectedDataset(job.cards, job.records));
    for (const char* list : {"linear", "uniform,linear", "2=zipf:1,2=linear", "3=linear,linear"}) {
        SCOPED_TRACE(list);
        programRun run = job.run(list);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, plain.out);
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(readFile(job.output()) == plainData);
    }

    const std::string distributionEcho = "Attribute: 1 -> cardinality of the domain: 20\n"
                                         "Attribute: 2 -> cardinality of the domain: 1000\n"
                                         "Attribute: 2 -> distribution: uniform\n"
                                         "Attribute: 3 -> cardinality of the domain: 46340\n"
                                         "Attribute: 3 -> distribution: zipf:1.25\n";
    programRun run = job.run("uniform,3=zipf:1.250,1=linear");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, summary + distributionEcho);

    // With --stdout the report goes to standard error, the dataset alone to standard output.
    programRun piped = runTarnwell({"-a", "3", "-c", job.dir.file("domains"), "-r", "5000", "--stdout",
                                    "--distribution", "uniform,3=zipf:1.250,1=linear"});
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, summaryLines("(standard output)", "3", "5000") + distributionEcho);
    EXPECT_TRUE(piped.out == readFile(job.output()));
}

// The ends of each distribution's range of cardinalities are accepted.
TEST(DistributionRuns, RangeEndsAreAccepted)
{
    const struct {
        std::vector<uint32_t> cards;
        const char* list;
    } cases[] = {
        {{1, 2147483647}, "uniform"},
        {{1, largestZipfCardinality}, "zipf:5"},
        {{1, largestZipfCardinality}, "zipf:0.01"},
        {{1, 46340, 2147483647, largestZipfCardinality}, "1=linear,2=linear,3=uniform,4=zipf:1"},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.list);
        distributionJob job(one.cards, 3000);
        programRun run = job.run(one.list);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(sameBytes(readFile(job.output()), expectedRuleDataset(rulesOf(one.cards, one.list), job.records)));
    }
}

// Four and a half million cells of one run, a column of each distribution
// over 1..20: the counts of each column's values agree with the weights that
// the README documents (the seed is fixed, so the statistic never changes;
// the bound is seven standard deviations above its mean).
TEST(DistributionRuns, FrequenciesOfAMillionRecordsFollowTheDocumentedWeights)
{
    const uint32_t c = 20;
    distributionJob job({c, c, c, c}, 1125000);
    programRun run = job.run("1=linear,2=uniform,3=zipf:1,4=zipf:2.5", {"--threads", "4"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string data = readFile(job.output());

    std::vector<std::vector<uint64_t>> counts(4, std::vector<uint64_t>(c + 1));
    size_t at = data.find('\n') + 1;
    uint64_t records = 0;
    while (at < data.size()) {
        for (size_t a = 0; a < 4; ++a) {
            uint32_t v = 0;
            while (data[at] >= '0' && data[at] <= '9') v = v * 10 + static_cast<uint32_t>(data[at++] - '0');
            ASSERT_TRUE(v >= 1 && v <= c) << "value " << v << " in record " << records;
            ++counts[a][v];
            ++at;  // the comma or the newline
        }
        ++records;
    }
    ASSERT_EQ(records, job.records);

    // The documented weights of each rule.
    const std::vector<uint32_t> zipf1 = zipfRuleWeights(c, 1000);
    const std::vector<uint32_t> zipf25 = zipfRuleWeights(c, 2500);
    const std::vector<std::vector<uint64_t>> weights{linearRuleWeights(c), uniformRuleWeights(c),
                                                     {zipf1.begin(), zipf1.end()}, {zipf25.begin(), zipf25.end()}};
    for (size_t a = 0; a < 4; ++a) {
        SCOPED_TRACE("attribute " + std::to_string(a + 1));
        const chiSquared chi = chiSquaredOf(counts[a], weights[a], records);
        EXPECT_LT(chi.statistic, chi.freedom + 7 * std::sqrt(2.0 * chi.freedom) + 10)
            << chi.freedom << " degrees of freedom";
        EXPECT_GT(chi.statistic, 0.0);
    }
    // The three shapes: linear rising, uniform flat, Zipf falling.
    EXPECT_GT(counts[0][c], 15 * counts[0][1]);
    EXPECT_LT(counts[1][c], 2 * counts[1][1]);
    EXPECT_GT(counts[2][1], 15 * counts[2][c]);
}

}  // namespace
