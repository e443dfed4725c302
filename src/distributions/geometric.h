// The geometric distribution geometric:P: value k of 1..c with weight
// proportional to (1 - P)^(k - 1), truncated to 1..c, from integer weights
// that every build computes alike.
#pragma once

#include <cstdint>
#include <vector>

// The integer weights w_1..w_c of geometric:P (P in billionths; index 0
// unused, 0), summing to exactly 2^31; see the README for the rule.
std::vector<uint32_t> geometricWeights(uint32_t cardinality, uint32_t billionths);

struct distributionEntry;
extern const distributionEntry geometricDistribution;
