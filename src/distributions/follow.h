// The follow distribution follow:K:P: with probability P a cell takes the
// value of attribute K in the same record, rolled to its own cardinality as
// rollup:K rolls it; otherwise it is a uniform draw from its number of the
// stream. Which cells follow comes from the cells' own hash source (see
// sampling/missing.h) under a key of its own, not from the stream.
#pragma once

#include <cstdint>

// The sampler writes a cell that follows K as its uniform value with this
// bit set (no value reaches it); the run then puts K's rolled value there
// (see fillRollups).
constexpr uint32_t followMark = uint32_t{1} << 31;

struct distributionEntry;
extern const distributionEntry followDistribution;
