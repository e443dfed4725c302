// The per-attribute distributions: the --distribution list, the uniform rule,
// the Zipf weights and their table, and the frequencies that rand() after
// srand(1) gives through each rule.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "distributions/distribution.h"
#include "distributions/linear.h"
#include "distributions/uniform.h"
#include "distributions/zipf.h"
#include "expectedValues.h"
#include "runProgram.h"

namespace {

const attributeDistribution linear{&linearDistribution, 0};
const attributeDistribution uniform{&uniformDistribution, 0};

attributeDistribution zipf(uint32_t milli)
{
    return {&zipfDistribution, milli};
}

TEST(DistributionList, EachAttributeGetsTheLastItemThatNamesIt)
{
    const struct {
        const char* list;
        std::vector<attributeDistribution> attributes;  // of 5 attributes
    } cases[] = {
        {"linear", {linear, linear, linear, linear, linear}},
        {"uniform", {uniform, uniform, uniform, uniform, uniform}},
        {"zipf:1", {zipf(1000), zipf(1000), zipf(1000), zipf(1000), zipf(1000)}},
        {"uniform,3=zipf:1.2,5=linear", {uniform, uniform, zipf(1200), uniform, linear}},
        {"2=uniform", {linear, uniform, linear, linear, linear}},
        {"2=uniform,2=zipf:0.5", {linear, zipf(500), linear, linear, linear}},
        {"4=zipf:2,uniform", {uniform, uniform, uniform, uniform, uniform}},
        {"1=uniform,zipf:0.01,1=zipf:5,5=uniform", {zipf(5000), zipf(10), zipf(10), zipf(10), uniform}},
        {"5=zipf:1.25,1=uniform,5=zipf:3.5", {uniform, linear, linear, linear, zipf(3500)}},
        {"zipf:0.010,zipf:05.000", {zipf(5000), zipf(5000), zipf(5000), zipf(5000), zipf(5000)}},
        {"003=uniform", {linear, linear, uniform, linear, linear}},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.list);
        distributionList plan;
        ASSERT_EQ(readDistributionList(one.list, 5, plan), "");
        for (uint32_t a = 0; a < 5; ++a) EXPECT_EQ(distributionOf(plan, a), one.attributes[a]) << "attribute " << a + 1;
        EXPECT_EQ(allDefault(plan), std::all_of(one.attributes.begin(), one.attributes.end(),
                                                [](attributeDistribution d) { return d == linear; }));
    }
    EXPECT_TRUE(allDefault(distributionList{}));
}

TEST(DistributionList, NamesAsTheReportWritesThem)
{
    const struct {
        attributeDistribution distribution;
        const char* name;
    } cases[] = {
        {linear, "linear"},      {uniform, "uniform"},     {zipf(1000), "zipf:1"},    {zipf(1200), "zipf:1.2"},
        {zipf(10), "zipf:0.01"}, {zipf(5000), "zipf:5"},   {zipf(1250), "zipf:1.25"}, {zipf(2718), "zipf:2.718"},
        {zipf(100), "zipf:0.1"}, {zipf(3005), "zipf:3.005"},
    };
    for (const auto& one : cases) {
        EXPECT_EQ(distributionName(one.distribution), one.name);
        // The name is an item that gives the distribution back.
        distributionList plan;
        ASSERT_EQ(readDistributionList(one.name, 1, plan), "") << one.name;
        EXPECT_EQ(distributionOf(plan, 0), one.distribution) << one.name;
    }
}

TEST(DistributionList, BadItemsAreRefusedByName)
{
    const std::string numbered = "attributes are numbered from 1 to 5";
    const std::string names = "a distribution is linear, uniform, zipf:S, normal:MEAN:SD, geometric:P, weights:FILE, sorted, cycle, rollup:K or follow:K:P";
    const std::string exponent = "S of zipf:S is a decimal from 0.01 to 5 with at most 3 decimals";
    const struct {
        const char* list;
        const char* item;
        std::string why;
    } cases[] = {
        {"", "", names},
        {"uniform,", "", names},
        {",uniform", "", names},
        {"uniform,,linear", "", names},
        {"Uniform", "Uniform", names},
        {"normal", "normal", names},
        {"zipf", "zipf", names},
        {"zipf1.2", "zipf1.2", names},
        {"3=", "3=", names},
        {"linear,2=gauss", "2=gauss", names},
        {"zipf:", "zipf:", exponent},
        {"zipf:0", "zipf:0", exponent},
        {"zipf:0.009", "zipf:0.009", exponent},
        {"zipf:5.001", "zipf:5.001", exponent},
        {"zipf:6", "zipf:6", exponent},
        {"zipf:1.2345", "zipf:1.2345", exponent},
        {"zipf:1.", "zipf:1.", exponent},
        {"zipf:.5", "zipf:.5", exponent},
        {"zipf:-1", "zipf:-1", exponent},
        {"zipf:+1", "zipf:+1", exponent},
        {"zipf:1e0", "zipf:1e0", exponent},
        {"zipf:1,5", "5", names},
        {"zipf:99999999999999999999", "zipf:99999999999999999999", exponent},
        {"0=uniform", "0=uniform", numbered},
        {"6=uniform", "6=uniform", numbered},
        {"uniform,7=linear", "7=linear", numbered},
        {"-1=uniform", "-1=uniform", numbered},
        {"=uniform", "=uniform", numbered},
        {"a=uniform", "a=uniform", numbered},
        {"4294967297=uniform", "4294967297=uniform", numbered},
        {"1=2=uniform", "1=2=uniform", names},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(std::string("list \"") + one.list + "\"");
        distributionList plan;
        plan.every = uniform;
        EXPECT_EQ(readDistributionList(one.list, 5, plan),
                  std::string("Invalid item in --distribution: \"") + one.item + "\" (" + one.why + ")");
        EXPECT_EQ(plan.every, uniform) << "a refused list changed the plan";
    }
}

TEST(DistributionList, WithoutAnAttributeCountAnyAttributeNumberIsTaken)
{
    distributionList plan;
    ASSERT_EQ(readDistributionList("4294967295=uniform", 0, plan), "");
    EXPECT_EQ(distributionOf(plan, 4294967294u), uniform);
    EXPECT_EQ(readDistributionList("0=uniform", 0, plan),
              "Invalid item in --distribution: \"0=uniform\" (attributes are numbered from 1)");
}

// --- Uniform -----------------------------------------------------------------

TEST(Uniform, EachValueGetsItsShareOfTheNumbersInOrder)
{
    for (uint32_t c : {1u, 2u, 3u, 7u, 20u, 1000u, 46340u, 46341u, 1000000u, 1u << 30, 2147483646u, 2147483647u}) {
        SCOPED_TRACE(c);
        EXPECT_EQ(uniformValue(0, c), 1u);
        EXPECT_EQ(uniformValue(static_cast<uint32_t>(streamRange - 1), c), c);
        const uint64_t low = streamRange / c;
        // Values at both ends, and spread over the domain.
        std::vector<uint64_t> values;
        for (uint64_t k = 1; k <= std::min<uint64_t>(c, 50); ++k) values.push_back(k);
        for (uint64_t k = c; k > 50 && k > c - 50; --k) values.push_back(k);
        for (uint64_t step = 1; step <= 1000 && c > 100; ++step) values.push_back(1 + uint64_t{c - 1} * step / 1000);
        for (uint64_t k : values) {
            const uint64_t first = firstNumberOfUniform(k, c);
            const uint64_t end = firstNumberOfUniform(k + 1, c);
            ASSERT_TRUE(end - first == low || end - first == low + 1) << "value " << k;
            ASSERT_EQ(uniformValue(static_cast<uint32_t>(first), c), k) << "first number of value " << k;
            ASSERT_EQ(uniformValue(static_cast<uint32_t>(end - 1), c), k) << "last number of value " << k;
            if (first > 0) {
                ASSERT_EQ(uniformValue(static_cast<uint32_t>(first - 1), c), k - 1) << "before value " << k;
            }
        }
    }
}

// --- Zipf --------------------------------------------------------------------

// FNV-1a over the weights w_1..w_c, as little-endian 32-bit words.
uint64_t checksumOf(const std::vector<uint32_t>& weights)
{
    uint64_t hash = 14695981039346656037ull;
    for (size_t k = 1; k < weights.size(); ++k) {
        for (int byte = 0; byte < 4; ++byte) {
            hash ^= (weights[k] >> (8 * byte)) & 0xff;
            hash *= 1099511628211ull;
        }
    }
    return hash;
}

// The ideal share of each value, 2^31 k^-S / H, in long double and with the
// C library's powl: nothing that the tool's own computation shares.
std::vector<long double> idealShares(uint32_t c, uint32_t milli)
{
    const long double s = milli / 1000.0L;
    std::vector<long double> shares(size_t{c} + 1, 0.0L);
    long double total = 0.0L;
    for (uint32_t k = c; k >= 1; --k) {
        shares[k] = powl(static_cast<long double>(k), -s);
        total += shares[k];
    }
    for (long double& share : shares) share = share * 2147483648.0L / total;
    return shares;
}

// The weights add up to 2^31 exactly and each lies within one unit of its
// ideal share: the largest-remainder rounding moves a share by less than one,
// and the doubles of the computation are far closer than that to the ideal.
TEST(Zipf, WeightsAddUpToTheStreamAndStayWithinOneOfTheIdeal)
{
    const struct {
        uint32_t c;
        uint32_t milli;
    } cases[] = {
        {1, 1000},     {2, 1000},     {2, 5000},    {20, 10},     {20, 1000},   {20, 2000},
        {1000, 10},    {1000, 1200},  {1000, 5000}, {46340, 500}, {46341, 999}, {100000, 1500},
        {1000000, 1000}, {1000000, 1234},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE("c " + std::to_string(one.c) + ", S " + std::to_string(one.milli) + "/1000");
        const std::vector<uint32_t> weights = zipfWeights(one.c, one.milli);
        ASSERT_EQ(weights.size(), size_t{one.c} + 1);
        EXPECT_EQ(weights[0], 0u);
        const std::vector<long double> shares = idealShares(one.c, one.milli);
        uint64_t total = 0;
        long double worst = 0;
        for (uint32_t k = 1; k <= one.c; ++k) {
            total += weights[k];
            worst = std::max(worst, fabsl(weights[k] - shares[k]));
            // Decreasing, as the shares are, apart from the rounding.
            if (k > 1) {
                ASSERT_LE(weights[k], weights[k - 1] + 1u) << "value " << k;
            }
        }
        EXPECT_EQ(total, streamRange);
        EXPECT_LT(worst, 1.0L + 1e-6L);
    }
}

// The weights are the same on every target and build: their checksums were
// taken once and every build must give them again.
TEST(Zipf, WeightsAreTheSameOnEveryBuild)
{
    const struct {
        uint32_t c;
        uint32_t milli;
        uint64_t checksum;
    } cases[] = {
        {20, 1000, 888294289598648862ull},
        {1000, 10, 4406329566501555557ull},
        {1000, 1200, 12986952663589476381ull},
        {46340, 500, 12864166942408082093ull},
        {1000000, 1000, 16259999973967292418ull},
        {1000000, 1200, 4169291307399042399ull},
        {1000000, 2718, 1145312925711890620ull},
        {1000000, 5000, 13226426820123971445ull},
        {largestZipfCardinality, 789, 13304576596934717937ull},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE("c " + std::to_string(one.c) + ", S " + std::to_string(one.milli) + "/1000");
        EXPECT_EQ(checksumOf(zipfWeights(one.c, one.milli)), one.checksum);
    }
}

// scripts/zipf-weights computes the weights by the README's rule in
// Python, whose floats are the same doubles: it must give every weight again.
TEST(Zipf, TheReadmeRuleRecomputedInPythonGivesTheSameWeights)
{
    if (runShell("command -v python3 >/dev/null").status != 0) GTEST_SKIP() << "no python3";
    const struct {
        uint32_t c;
        const char* s;
        uint32_t milli;
    } cases[] = {{20, "1", 1000}, {1000, "1.2", 1200}, {5000, "2.718", 2718}, {46340, "0.5", 500}, {3000, "5", 5000}};
    for (const auto& one : cases) {
        SCOPED_TRACE("c " + std::to_string(one.c) + ", S " + one.s);
        programRun run = runProgram("/bin/sh", {"sh", "-c", "exec python3 \"$0\" \"$1\" \"$2\"",
                                                 std::string(TARNWELL_SOURCE_DIR) + "/scripts/zipf-weights",
                                                 std::to_string(one.c), one.s});
        ASSERT_EQ(run.status, 0) << run.err;
        std::string expected;
        const std::vector<uint32_t> weights = zipfWeights(one.c, one.milli);
        for (size_t k = 1; k < weights.size(); ++k) expected += std::to_string(weights[k]) + "\n";
        EXPECT_TRUE(run.out == expected) << "the weights differ";
    }
}

// The guide table finds the value of every number at each end of every
// value's range, and of a million numbers of the stream.
TEST(Zipf, TableLookUpFollowsTheRunningTotals)
{
    const struct {
        uint32_t c;
        uint32_t milli;
    } cases[] = {{1, 1000}, {2, 10}, {3, 1000}, {20, 1000}, {1024, 700}, {1025, 3000}, {100000, 1100}, {1000000, 1000}};
    for (const auto& one : cases) {
        SCOPED_TRACE("c " + std::to_string(one.c) + ", S " + std::to_string(one.milli) + "/1000");
        const zipfTable table = buildZipfTable(one.c, one.milli);
        // The weights by the README's rule, worked out here.
        const std::vector<uint64_t> totals = runningTotalsOf(zipfRuleWeights(one.c, one.milli));
        ASSERT_EQ(table.cumulative.size(), totals.size());
        EXPECT_EQ(table.cumulative.back(), streamRange);
        EXPECT_GE(table.guide.size(), one.c);
        EXPECT_LT(table.guide.size(), 2 * size_t{one.c});
        for (uint32_t k = 1; k <= one.c; ++k) {
            if (totals[k] == totals[k - 1]) continue;  // a weight of 0: the value never comes out
            ASSERT_EQ(zipfValue(table, static_cast<uint32_t>(totals[k - 1])), k);
            ASSERT_EQ(zipfValue(table, static_cast<uint32_t>(totals[k] - 1)), k);
        }
        srand(1);
        for (int i = 0; i < 1000000; ++i) {
            const uint32_t x = static_cast<uint32_t>(rand());
            ASSERT_EQ(zipfValue(table, x), zipfRuleValue(totals, x)) << "x " << x;
        }
    }
}

// Values whose ideal share is below half a number may get no weight at all.
TEST(Zipf, ValuesBelowOneNumberMayNeverComeOut)
{
    const std::vector<uint32_t> weights = zipfWeights(1000000, 5000);
    EXPECT_EQ(weights[1000000], 0u);
    EXPECT_GT(weights[50], 0u);
}

// --- Frequencies -------------------------------------------------------------

// Four million numbers of rand() after srand(1), through each rule: the
// counts of the values agree with the weights that the README documents.
// The seed is fixed, so the statistic is always the same number; the bound is
// about seven standard deviations above the mean, which a wrong rule of any
// size passes only by accident.
TEST(Frequencies, FourMillionDrawsFollowTheDocumentedWeights)
{
    const uint64_t draws = 4000000;
    std::vector<uint32_t> numbers(draws);
    srand(1);
    for (uint32_t& x : numbers) x = static_cast<uint32_t>(rand());

    const struct {
        attributeDistribution distribution;
        uint32_t c;
    } cases[] = {
        {linear, 20},     {linear, 1000},    {uniform, 20},    {uniform, 1000},   {uniform, 1000000},
        {zipf(1000), 20}, {zipf(10), 20},    {zipf(2000), 20}, {zipf(1200), 1000}, {zipf(1000), 1000000},
        {zipf(5000), 1000},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(distributionName(one.distribution) + ", c " + std::to_string(one.c));
        std::vector<uint64_t> counts(size_t{one.c} + 1);
        std::vector<uint64_t> weights;
        if (one.distribution.entry == &linearDistribution) {
            const uint32_t total = triangleTotal(one.c);
            for (uint32_t x : numbers) ++counts[sampleValue(x, total)];
            weights = linearRuleWeights(one.c);
        } else if (one.distribution.entry == &uniformDistribution) {
            for (uint32_t x : numbers) ++counts[uniformValue(x, one.c)];
            weights = uniformRuleWeights(one.c);
        } else {
            const zipfTable table = buildZipfTable(one.c, one.distribution.parameter);
            for (uint32_t x : numbers) ++counts[zipfValue(table, x)];
            const std::vector<uint32_t> w = zipfRuleWeights(one.c, one.distribution.parameter);
            weights.assign(w.begin(), w.end());
        }
        ASSERT_EQ(std::accumulate(weights.begin(), weights.end(), uint64_t{0}), streamRange);
        const chiSquared chi = chiSquaredOf(counts, weights, draws);
        ASSERT_GT(chi.freedom, 0u);
        const double bound = chi.freedom + 7 * std::sqrt(2.0 * chi.freedom) + 10;
        EXPECT_LT(chi.statistic, bound) << chi.freedom << " degrees of freedom";
        // A real spread, not counts copied from the weights.
        EXPECT_GT(chi.statistic, 0.0);
    }
}

}  // namespace
