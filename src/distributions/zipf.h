// The Zipf distribution zipf:S: value k of 1..c with weight proportional to
// 1 / k^S, from a table of integer weights that every build computes alike.
#pragma once

#include <cstdint>
#include <vector>

#include "distributions/valueTable.h"

// A Zipf table takes about 12 bytes a value (see valueTable).
constexpr uint32_t largestZipfCardinality = largestTableCardinality;

// The integer weights w_1..w_c of zipf:S over 1..c (index 0 unused, 0), summing
// to exactly 2^31; see the README for the rule, which uses only + - * / and
// sqrt of IEEE doubles, so that every build computes the same weights.
std::vector<uint32_t> zipfWeights(uint32_t cardinality, uint32_t zipfMilli);

// The table of zipf:S over 1..c (see valueTable).
struct zipfTable : valueTable {
    uint32_t cardinality = 0;
    uint32_t zipfMilli = 0;
};

zipfTable buildZipfTable(uint32_t cardinality, uint32_t zipfMilli);

// The k with W_{k-1} <= drawn < W_k.
inline uint32_t zipfValue(const uint32_t* cumulative, const uint32_t* guide, unsigned guideShift, uint32_t drawn)
{
    return tableValue(cumulative, guide, guideShift, drawn);
}

inline uint32_t zipfValue(const zipfTable& table, uint32_t drawn)
{
    return zipfValue(table.cumulative.data(), table.guide.data(), table.guideShift, drawn);
}

struct distributionEntry;
extern const distributionEntry zipfDistribution;
