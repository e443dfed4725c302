// The Zipf distribution zipf:S: value k of 1..c with weight proportional to
// 1 / k^S, from a table of integer weights that every build computes alike.
#pragma once

#include <cstdint>
#include <vector>

// A Zipf table takes about 12 bytes a value (see zipfTable).
constexpr uint32_t largestZipfCardinality = 10000000;

// The integer weights w_1..w_c of zipf:S over 1..c (index 0 unused, 0), summing
// to exactly 2^31; see the README for the rule, which uses only + - * / and
// sqrt of IEEE doubles, so that every build computes the same weights.
std::vector<uint32_t> zipfWeights(uint32_t cardinality, uint32_t zipfMilli);

// The cumulative weights W_0 = 0 < ... <= W_c = 2^31, and a guide: for each
// of the 2^g slices of the stream's range (2^g the smallest power of two not
// below c), the value of its first number. A number's value is at most a few
// steps from its slice's entry, less than one on average.
struct zipfTable {
    uint32_t cardinality = 0;
    uint32_t zipfMilli = 0;
    std::vector<uint32_t> cumulative;  // c + 1 entries
    std::vector<uint32_t> guide;       // 2^g entries
    unsigned guideShift = 31;          // 31 - g
};

zipfTable buildZipfTable(uint32_t cardinality, uint32_t zipfMilli);

// The k with W_{k-1} <= drawn < W_k.
inline uint32_t zipfValue(const uint32_t* cumulative, const uint32_t* guide, unsigned guideShift, uint32_t drawn)
{
    uint32_t k = guide[drawn >> guideShift];
    while (cumulative[k] <= drawn) ++k;
    return k;
}

inline uint32_t zipfValue(const zipfTable& table, uint32_t drawn)
{
    return zipfValue(table.cumulative.data(), table.guide.data(), table.guideShift, drawn);
}

struct distributionEntry;
extern const distributionEntry zipfDistribution;
