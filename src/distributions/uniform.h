// The uniform distribution: every value of 1..c equally likely.
#pragma once

#include <cstdint>

// Every value gets floor(2^31 / c) or that plus one of the 2^31 numbers, the
// values in order of the numbers; no division.
inline uint32_t uniformValue(uint32_t drawn, uint32_t cardinality)
{
    return static_cast<uint32_t>((uint64_t{drawn} * cardinality) >> 31) + 1;
}

// Any 32-bit positive integer.
constexpr uint32_t largestUniformCardinality = 2147483647;

struct distributionEntry;
extern const distributionEntry uniformDistribution;
