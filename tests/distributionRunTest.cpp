// Whole runs with --distribution: refusals, cardinality ranges, the report,
// and datasets whose cells follow each attribute's rule.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runProgram.h"

namespace {

// A run over a domain file with a --distribution list, written to out.csv.
struct distributionJob {
    scratchDir dir;
    std::vector<uint32_t> cards;
    uint32_t records;
    distributionJob(std::vector<uint32_t> cardinalities, uint32_t numberOfRecords)
        : cards(std::move(cardinalities)), records(numberOfRecords)
    {
        writeFile(dir.file("domains"), domainText(cards));
    }
    // A domain file of any text, for attributes attributes.
    distributionJob(const std::string& domains, uint32_t attributes, uint32_t numberOfRecords)
        : cards(attributes), records(numberOfRecords)
    {
        writeFile(dir.file("domains"), domains);
    }
    std::string output() const { return dir.file("out.csv"); }
    std::vector<std::string> args(const std::string& list, std::vector<std::string> more = {}) const
    {
        std::vector<std::string> all{"-a", std::to_string(cards.size()), "-c", dir.file("domains"), "-r",
                                     std::to_string(records), "-f", output(), "--distribution", list};
        all.insert(all.end(), more.begin(), more.end());
        return all;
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
        {"normal", "Invalid item in --distribution: \"normal\" (a distribution is linear, uniform or zipf:S)"},
        {"uniform,4=linear", "Invalid item in --distribution: \"4=linear\" (attributes are numbered from 1 to 3)"},
        {"0=uniform", "Invalid item in --distribution: \"0=uniform\" (attributes are numbered from 1 to 3)"},
        {"2=zipf:5.5",
         "Invalid item in --distribution: \"2=zipf:5.5\" (S of zipf:S is a decimal from 0.01 to 5 with at most 3 decimals)"},
        {"zipf:0.0001",
         "Invalid item in --distribution: \"zipf:0.0001\" (S of zipf:S is a decimal from 0.01 to 5 with at most 3 decimals)"},
        {"uniform,", "Invalid item in --distribution: \"\" (a distribution is linear, uniform or zipf:S)"},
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
         "Attribute 1: cardinality 46341 is outside the range 1 to 46340"},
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
         "Attribute 2: cardinality 10000001 is outside the range 1 to 10000000 of zipf:1.5"},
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

}  // namespace
