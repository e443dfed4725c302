// The sorted distribution: the values of 1..c in order over the records of
// the whole dataset, each on (nearly) R / c consecutive records: record i
// (from 0) of R gets floor(i c / R) + 1. Computed exactly for any R up to
// 2^63 - 1 in 64-bit integers.
#pragma once

#include <cstdint>

// One attribute's c and R, as the computation needs them: R = q c + rem.
struct sortedColumn {
    uint32_t cardinality = 0;  // 0 for an attribute of another distribution
    uint64_t perValue = 0;     // q = floor(R / c)
    uint64_t rest = 0;         // rem = R mod c
    double ratio = 0;          // c / R, for a first guess only
};

sortedColumn sortedColumnOf(uint32_t cardinality, uint64_t records);

// Whether v R <= i c (for v < c, i < R): with R = q c + rem, v R = v q c +
// v rem, so it holds when i - v q >= c (as v rem < c^2), and otherwise is
// (i - v q) c >= v rem, both sides below 2^62.
inline bool sortedReached(const sortedColumn& column, uint64_t v, uint64_t i)
{
    const uint64_t whole = v * column.perValue;
    if (i < whole) return false;
    const uint64_t ahead = i - whole;
    return ahead >= column.cardinality || ahead * column.cardinality >= v * column.rest;
}

// floor(i c / R) for record i < R: a guess in doubles (off by at most one
// whatever its rounding), then set right by the exact comparisons, so that
// every build gets the same.
uint32_t sortedIndex(const sortedColumn& column, uint64_t i);

// The first record of the value of index v (from 0; c for the end): ceil(v R / c)
// = v q + ceil(v rem / c).
inline uint64_t sortedFirstRecord(const sortedColumn& column, uint64_t v)
{
    return v * column.perValue + (v * column.rest + column.cardinality - 1) / column.cardinality;
}

struct distributionEntry;
extern const distributionEntry sortedDistribution;
