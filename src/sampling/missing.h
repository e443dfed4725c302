// Which cells are missing (NULL, --missing): a source of its own, apart from
// the stream of values, keyed by the seed and the cell's number in the whole
// dataset (its record and attribute), so that any thread and any part agree
// and the other cells keep the values of the run without NULLs. A missing
// cell's value becomes 0, which the formats write as their NULL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// A fraction of cells as a threshold: a cell is missing when its 31-bit hash
// is below it, 0 (none) to 2^31 (every cell).
constexpr uint32_t everyCellMissing = uint32_t{1} << 31;

// The threshold of a fraction of cells given in billionths (0 to 10^9),
// rounded to the nearest.
inline uint32_t missingThreshold(uint32_t billionths)
{
    return static_cast<uint32_t>((uint64_t{billionths} * everyCellMissing + 500000000) / 1000000000);
}

struct missingCells {
    // Per attribute its threshold, cyclic (attribute i % attributes at
    // index i) for blocks of up to the window's cells; empty when no
    // attribute has missing cells.
    std::vector<uint32_t> thresholds;
    uint32_t seed = 1;
};

// The thresholds of the attributes, one for each (none: no cell is
// missing), for blocks of up to window cells. Throws std::bad_alloc.
missingCells makeMissingCells(std::span<const uint32_t> thresholds, uint32_t seed, size_t window);

// The cells' own source of 31-bit hashes, from 0 to 2^31 - 1: two rounds of a
// 32-bit integer hash over the low half of the cell's number in the dataset,
// keyed by the seed, the use (one key for each, so that the NULLs and the
// cells that follow another attribute fall independently) and the high half.
constexpr uint32_t missingCellsKey = 0x9e3779b9u;
constexpr uint32_t followingCellsKey = 0x3c6ef372u;

// A 32-bit integer hash with little bias: every bit of x moves about half
// the bits of the result.
inline uint32_t mix32(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

struct cellKeys {
    uint32_t before, between;  // xored into the low half, and between the two rounds
};

inline cellKeys keysOf(uint32_t seed, uint32_t use, uint32_t high)
{
    const uint32_t before = mix32(seed ^ use) ^ mix32(high * 0x85ebca6bu + 0x6a09e667u);
    return {before, mix32(before + 0xbb67ae85u)};
}

inline uint32_t hashOf(cellKeys keys, uint32_t low)
{
    return mix32(mix32(low ^ keys.before) ^ keys.between) >> 1;
}

// Sets to 0 the values of the missing cells among count (at most the
// window), the first being cell number cell of the dataset, of attribute
// index attribute.
void markMissing(const missingCells& missing, uint64_t cell, size_t attribute, uint32_t* values, size_t count);

