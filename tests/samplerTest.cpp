// The value sampler: casuale (a number from 1 to the triangle total T of a
// cardinality c) maps to the smallest v >= 1 with v (v + 1) / 2 >= casuale.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "distributions/linear.h"
#include "expectedValues.h"
#include "generaTDB.h"

namespace {

uint32_t triangle(uint32_t v)
{
    return v * (v + 1) / 2;
}

TEST(Sampler, SmallDomains)
{
    // For c = 1 to 4, casuale 1 to T in order.
    const std::vector<std::vector<uint32_t>> valuesOfCasuale = {
        {1},
        {1, 2, 2},
        {1, 2, 2, 3, 3, 3},
        {1, 2, 2, 3, 3, 3, 4, 4, 4, 4},
    };
    for (uint32_t c = 1; c <= valuesOfCasuale.size(); ++c) {
        SCOPED_TRACE(c);
        const std::vector<uint32_t>& values = valuesOfCasuale[c - 1];
        const uint32_t total = static_cast<uint32_t>(values.size());
        ASSERT_EQ(triangleTotal(c), total);
        for (uint32_t casuale = 1; casuale <= total; ++casuale) {
            EXPECT_EQ(valueOfCasuale(casuale), values[casuale - 1]) << "casuale " << casuale;
            // Every number of the stream that leaves the same remainder gives the same value.
            for (uint32_t drawn : {casuale - 1, casuale - 1 + total, casuale - 1 + 1000 * total,
                                   static_cast<uint32_t>(RAND_MAX) / total * total + casuale - 1}) {
                EXPECT_EQ(sampleValue(drawn, total), values[casuale - 1]) << "drawn " << drawn;
            }
        }
    }
}

TEST(Sampler, LargestDomain)
{
    const uint32_t c = largestCardinality;
    ASSERT_EQ(c, 46340u);
    const uint32_t total = triangleTotal(c);
    EXPECT_EQ(total, 1073720970u);
    // The last casuale of the domain, from both numbers of the stream that give it.
    EXPECT_EQ(sampleValue(total - 1, total), c);
    EXPECT_EQ(sampleValue(2 * total - 1, total), c);
    // RAND_MAX = 2 T + 41707: casuale 41708, whose value is found by counting up.
    EXPECT_EQ(sampleValue(static_cast<uint32_t>(RAND_MAX), total), linearRuleValue(static_cast<uint32_t>(RAND_MAX), c));
    EXPECT_EQ(sampleValue(0, total), 1u);
    EXPECT_EQ(sampleValue(1, total), 2u);
}

// At and next to every boundary between the runs of values, up to the
// triangle total of the largest cardinality.
TEST(Sampler, EveryTriangleBoundary)
{
    for (uint32_t v = 1; v <= largestCardinality; ++v) {
        const uint32_t first = triangle(v - 1) + 1;  // first casuale of value v
        const uint32_t last = triangle(v);           // last casuale of value v
        ASSERT_EQ(valueOfCasuale(first), v) << "casuale " << first;
        ASSERT_EQ(valueOfCasuale(last), v) << "casuale " << last;
        if (v < largestCardinality) {
            ASSERT_EQ(valueOfCasuale(last + 1), v + 1) << "casuale " << (last + 1);
        }
    }
}

// The division-free remainder that the writer uses agrees with % for every
// cardinality, at the numbers of the stream next to each multiple of the total
// and at both ends of the stream's range.
TEST(Sampler, RemainderWithoutDivision)
{
    const uint32_t randMax = static_cast<uint32_t>(RAND_MAX);
    for (uint32_t c = 1; c <= largestCardinality; ++c) {
        const uint32_t total = triangleTotal(c);
        const uint64_t magic = remainderMagic(total);
        const uint32_t lastMultiple = randMax / total * total;
        for (uint32_t drawn : {0u, 1u, total - 1, total, total + 1, 2 * total - 1, lastMultiple - 1, lastMultiple,
                               randMax - 1, randMax, c * 7919u}) {
            ASSERT_EQ(remainderOf(drawn, total, magic), drawn % total) << "c " << c << ", drawn " << drawn;
        }
    }
}

// distrNonUniforme takes exactly one number of rand() per call, whatever the
// cardinality, and maps it by the rule.
TEST(Sampler, OneNumberOfTheStreamPerDraw)
{
    const std::vector<int> cardinalities = {1, 2, 3, 4, 1, 10, 1000, 46340, 1, 46339, 7, 1, 1, 2};
    const size_t rounds = 200;
    const size_t draws = cardinalities.size() * rounds;

    srand(1);
    std::vector<int> stream(draws + 1);
    for (int& number : stream) number = rand();

    srand(1);
    for (size_t i = 0; i < draws; ++i) {
        const int c = cardinalities[i % cardinalities.size()];
        const uint32_t expected = linearRuleValue(static_cast<uint32_t>(stream[i]), static_cast<uint32_t>(c));
        ASSERT_EQ(distrNonUniforme(c), static_cast<int>(expected)) << "draw " << i << ", cardinality " << c;
    }
    EXPECT_EQ(rand(), stream[draws]) << "the draws took other than one number each";
}

}  // namespace
