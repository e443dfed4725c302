// Distributions given by integer weights over 1..c that add up to the
// stream's 2^31 numbers (Zipf, normal, geometric, weights from a file): the
// shares of the numbers, the table that looks a number's value up, and the
// sampler that keeps one table for each cardinality and item.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "distributions/distribution.h"

// A table takes about 12 bytes a value (see valueTable).
constexpr uint32_t largestTableCardinality = 10000000;

// The cumulative weights W_0 = 0 < ... <= W_c = 2^31, and a guide: for each
// of the 2^g slices of the stream's range (2^g the smallest power of two not
// below c), the value of its first number. A number's value is at most a few
// steps from its slice's entry, less than one on average.
struct valueTable {
    std::vector<uint32_t> cumulative;  // c + 1 entries
    std::vector<uint32_t> guide;       // 2^g entries
    unsigned guideShift = 31;          // 31 - g
};

// The table of integer weights w_1..w_c (index 0 unused, 0) that add up to 2^31.
valueTable tableOfWeights(std::vector<uint32_t> weights);

// The table of cumulative weights W_0 = 0 <= ... <= W_c = 2^31, its guide
// finer by extraBits (twice the entries for each), for weights whose steps
// are less even than Zipf's.
valueTable tableOfCumulative(std::vector<uint32_t> cumulative, unsigned extraBits = 0);

// The k with W_{k-1} <= drawn < W_k.
inline uint32_t tableValue(const uint32_t* cumulative, const uint32_t* guide, unsigned guideShift, uint32_t drawn)
{
    uint32_t k = guide[drawn >> guideShift];
    while (cumulative[k] <= drawn) ++k;
    return k;
}

// Shares of the 2^31 numbers in proportion to the non-negative doubles t_1..t_c
// (t[0] unused), not all 0, by the rule of the Zipf weights (README): the
// total summed from t_c down with Kahan's compensation, each value the whole
// part of t_k 2^31 / total, the units left one each to the largest fractional
// parts, the smaller k first among equal ones. t keeps the fractional parts.
// Returns false (no weights) when the doubles do not add up.
bool sharesOfTheStream(std::vector<double>& t, std::vector<uint32_t>& weights);

// The sampler of the attributes that follow entry, one table for each
// cardinality and item, made by build. Throws std::bad_alloc.
std::unique_ptr<valueSampler> makeTableSampler(const attributeColumns& columns, size_t window,
                                               const distributionEntry& entry,
                                               valueTable (*build)(uint32_t cardinality,
                                                                   const attributeDistribution& distribution));
