// The distribution weights:FILE: value k of 1..c with probability w_k / W
// for the non-negative integer weights w_1..w_c that FILE holds, one a line,
// W their total (above 0, within 64 bits). A number x of the stream is
// mapped onto [0, W) as floor(x W / 2^31), exactly in integers, and takes
// the value k whose weights hold that: W_(k-1) <= floor(x W / 2^31) < W_k.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A table takes at most 20 bytes a value (its guide twice as fine as
// Zipf's); the file's weights 8 more.
constexpr uint32_t largestWeightsCardinality = 10000000;

// ceil(W 2^31 / total) for W <= total (total above 0): the first number of
// the stream whose value lies past the weights up to W; by long division in
// steps that keep the remainder within 64 bits.
uint32_t streamThreshold(uint64_t running, uint64_t total);

// The weights w_1..w_c of the file (index 0 unused, 0), or "" and the
// one-line message that says what is wrong, naming the file and the line.
std::string readWeightFile(const std::string& name, uint32_t cardinality, std::vector<uint64_t>& weights);

struct distributionEntry;
extern const distributionEntry weightsDistribution;
