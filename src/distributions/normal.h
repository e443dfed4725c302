// The normal distribution normal:MEAN:SD: value k of 1..c with weight
// proportional to the mass of the normal density on [k - 0.5, k + 0.5),
// truncated to 1..c, from integer weights that every build computes alike.
#pragma once

#include <cstdint>
#include <vector>

// The integer weights w_1..w_c of normal:MEAN:SD (MEAN and SD in
// thousandths; index 0 unused, 0), summing to exactly 2^31; see the README
// for the rule, which uses only + - * / and sqrt of IEEE doubles.
std::vector<uint32_t> normalWeights(uint32_t cardinality, int64_t meanMilli, int64_t deviationMilli);

struct distributionEntry;
extern const distributionEntry normalDistribution;
