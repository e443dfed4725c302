// Missing cells (--missing) and roll-ups (rollup:K), run as a user runs
// them: the cells that stay keep the values of the run without them, the
// fractions of NULLs hold, the roll-ups are functions of the attribute they
// are made from, and threads, parts and both targets agree.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "inProcessRun.h"
#include "runProgram.h"

namespace {

const std::string peer = TARNWELL_PEER_PROGRAM;

// The fields of a CSV's records, header dropped: table[record][attribute].
using table = std::vector<std::vector<std::string>>;

table fieldsOf(const std::string& text, bool header = true)
{
    table records;
    std::istringstream lines(text);
    std::string line;
    if (header) std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
            fields.push_back(line.substr(start, comma - start));
        fields.push_back(line.substr(start));
        records.push_back(std::move(fields));
    }
    return records;
}

// The run on the other target's program.
programRun runPeer(const smallJob& job, const std::vector<std::string>& more)
{
    std::vector<std::string> args{"tarnwell"};
    const std::vector<std::string> rest = job.args(more);
    args.insert(args.end(), rest.begin(), rest.end());
    return runProgram(peer, args);
}

std::string runToFile(const smallJob& job, std::vector<std::string> more, const std::string& name)
{
    more.insert(more.end(), {"--quiet", "-f", job.dir.file(name)});
    const programRun run = runTarnwell(job.args(more));
    EXPECT_EQ(run.status, 0) << run.err;
    return readFile(job.dir.file(name));
}

}  // namespace

// Which cells are NULL comes from a source apart from the values: every
// other cell is the run's without --missing, each column's NULLs are within
// binomial bounds of its fraction, and the NULLs fall on the same cells
// whatever the values' distribution, the threads, the parts, the format or
// the target.
TEST(Missing, TheOtherCellsKeepTheirValuesAndEachFractionHolds)
{
    smallJob job({2, 1000, 9, 46340, 5}, 200003);
    const std::vector<double> fractions{0, 0.05, 0.5, 1, 0.001};
    const std::string list = "0,0.05,.5,1,0.001";
    const table plain = fieldsOf(expectedDataset(job.cards, job.records));
    const std::string whole = runToFile(job, {"--missing", list, "--threads", "1"}, "m.csv");
    const table missing = fieldsOf(whole);
    ASSERT_EQ(missing.size(), plain.size());
    std::vector<uint64_t> nulls(job.cards.size());
    for (size_t r = 0; r < plain.size(); ++r) {
        ASSERT_EQ(missing[r].size(), job.cards.size()) << "record " << r;
        for (size_t a = 0; a < job.cards.size(); ++a) {
            if (missing[r][a].empty()) ++nulls[a];
            else ASSERT_EQ(missing[r][a], plain[r][a]) << "record " << r << " attribute " << a + 1;
        }
    }
    for (size_t a = 0; a < fractions.size(); ++a) {
        const double n = job.records, p = fractions[a];
        const double bound = 5 * std::sqrt(n * p * (1 - p));
        EXPECT_LE(std::fabs(nulls[a] - n * p), bound) << "attribute " << a + 1 << ": " << nulls[a] << " NULLs";
    }

    EXPECT_TRUE(sameBytes(runToFile(job, {"--missing", list, "--threads", "4"}, "t.csv"), whole)) << "--threads 4";
    std::string joined;
    for (const char* part : {"1", "2", "3"})
        joined += runToFile(job, {"--missing", list, "--shards", "3", "--shard", part}, "p.csv");
    EXPECT_TRUE(sameBytes(joined, whole)) << "the parts joined";
    const failure failed = writeInProcess(job.args({"--missing", list, "--quiet", "-f", job.dir.file("r.csv")}), job.cards);
    EXPECT_FALSE(failed) << failed.message;
    EXPECT_TRUE(sameBytes(readFile(job.dir.file("r.csv")), whole)) << "drawn from rand()";
    if (!peer.empty()) {
        const programRun run = runPeer(job, {"--missing", list, "--quiet", "-f", job.dir.file("32.csv")});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(sameBytes(readFile(job.dir.file("32.csv")), whole)) << "the other target";
    }

    // The same cells with other values, and as JSON Lines' nulls.
    const table uniform = fieldsOf(runToFile(job, {"--missing", list, "--distribution", "uniform"}, "u.csv"));
    std::istringstream json(runToFile(job, {"--missing", list, "--to", "jsonl"}, "m.jsonl"));
    std::string line;
    for (size_t r = 0; r < missing.size(); ++r) {
        ASSERT_TRUE(std::getline(json, line));
        std::string expected = "{";
        for (size_t a = 0; a < job.cards.size(); ++a) {
            ASSERT_EQ(uniform[r][a].empty(), missing[r][a].empty()) << "record " << r << " attribute " << a + 1;
            expected += (a > 0 ? ",\"Attr" : "\"Attr") + std::to_string(a + 1) +
                        "\":" + (missing[r][a].empty() ? "null" : missing[r][a]);
        }
        ASSERT_EQ(line, expected + "}");
    }
    // Another seed, other cells.
    const table seeded = fieldsOf(runToFile(job, {"--missing", "0.5", "--seed", "2"}, "s.csv"));
    uint64_t sameCells = 0;
    for (size_t r = 0; r < missing.size(); ++r) sameCells += seeded[r][2].empty() == missing[r][2].empty();
    EXPECT_LT(sameCells, job.records * 0.55) << "the NULLs of seed 2 follow those of seed 1";
}

// A hierarchy country <- region <- city, the coarser attributes first: each
// roll-up is a function of the attribute it is made from over the whole
// table, reaches every value of its own, and the other columns are those of
// the run without roll-ups; NULLs leave the hierarchy of the other cells.
TEST(Rollup, EachRollupIsAFunctionOfItsAttributeAndReachesEveryValue)
{
    smallJob job({7, 50, 1000, 30}, 100003);
    const std::vector<std::string> hierarchy{"--distribution", "1=rollup:2,2=rollup:3,3=uniform,4=zipf:1.1"};
    const std::string whole = runToFile(job, hierarchy, "h.csv");
    const table rolled = fieldsOf(whole);
    const table plain = fieldsOf(runToFile(job, {"--distribution", "3=uniform,4=zipf:1.1"}, "p.csv"));
    ASSERT_EQ(rolled.size(), plain.size());
    std::map<std::string, std::string> regionOfCity, countryOfRegion;
    std::set<std::string> countries, regions;
    for (size_t r = 0; r < rolled.size(); ++r) {
        ASSERT_EQ(rolled[r][2], plain[r][2]) << "record " << r;
        ASSERT_EQ(rolled[r][3], plain[r][3]) << "record " << r;
        const auto region = regionOfCity.emplace(rolled[r][2], rolled[r][1]).first;
        ASSERT_EQ(region->second, rolled[r][1]) << "city " << rolled[r][2] << " in two regions";
        const auto country = countryOfRegion.emplace(rolled[r][1], rolled[r][0]).first;
        ASSERT_EQ(country->second, rolled[r][0]) << "region " << rolled[r][1] << " in two countries";
        countries.insert(rolled[r][0]);
        regions.insert(rolled[r][1]);
    }
    EXPECT_EQ(countries.size(), 7u);
    EXPECT_EQ(regions.size(), 50u);
    for (const auto& [region, country] : countryOfRegion)
        EXPECT_EQ(std::stoul(country), rollupRuleValue(std::stoul(region), 7, 50)) << "region " << region;

    EXPECT_TRUE(sameBytes(runToFile(job, {hierarchy[0], hierarchy[1], "--threads", "5"}, "t.csv"), whole));
    std::string joined;
    for (const char* part : {"1", "2", "3"})
        joined += runToFile(job, {hierarchy[0], hierarchy[1], "--shards", "3", "--shard", part}, "s.csv");
    EXPECT_TRUE(sameBytes(joined, whole)) << "the parts joined";
    if (!peer.empty()) {
        const programRun run = runPeer(job, {hierarchy[0], hierarchy[1], "--quiet", "-f", job.dir.file("32.csv")});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(sameBytes(readFile(job.dir.file("32.csv")), whole)) << "the other target";
    }
    const table nulls = fieldsOf(runToFile(job, {hierarchy[0], hierarchy[1], "--missing", "0.2"}, "n.csv"));
    for (size_t r = 0; r < nulls.size(); ++r) {
        for (size_t a = 0; a < 4; ++a) {
            if (nulls[r][a].empty()) continue;
            ASSERT_EQ(nulls[r][a], rolled[r][a]) << "record " << r;
        }
    }
}

// Records wider than a block of cells: a roll-up made from the last attribute
// of 1500 and another from the first, on one thread and several.
TEST(Rollup, RecordsWiderThanABlock)
{
    smallJob job(std::vector<uint32_t>(1500, 100), 301);
    const std::vector<std::string> items{"--distribution", "1=rollup:1500,1499=rollup:1,2=rollup:1500"};
    const std::string one = runToFile(job, {items[0], items[1], "--threads", "1"}, "1.csv");
    EXPECT_TRUE(sameBytes(runToFile(job, {items[0], items[1], "--threads", "4"}, "4.csv"), one));
    const table rolled = fieldsOf(one);
    const table plain = fieldsOf(expectedDataset(job.cards, job.records));
    ASSERT_EQ(rolled.size(), plain.size());
    for (size_t r = 0; r < rolled.size(); ++r) {
        ASSERT_EQ(rolled[r][0], plain[r][1499]) << "record " << r;
        ASSERT_EQ(rolled[r][1], plain[r][1499]) << "record " << r;
        ASSERT_EQ(rolled[r][1498], plain[r][1499]) << "record " << r;
        ASSERT_EQ(rolled[r][1497], plain[r][1497]) << "record " << r;
    }
}
