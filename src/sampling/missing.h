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

// Sets to 0 the values of the missing cells among count (at most the
// window), the first being cell number cell of the dataset, of attribute
// index attribute.
void markMissing(const missingCells& missing, uint64_t cell, size_t attribute, uint32_t* values, size_t count);

