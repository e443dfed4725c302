// The missing cells from the cells' own source (see missing.h), written so
// that the compiler hashes a block in vector registers (with AVX2's where
// the processor has them).

#include "sampling/missing.h"

namespace {

__attribute__((target_clones("avx2", "default"))) void markCells(const uint32_t* thresholds, cellKeys keys,
                                                                  uint32_t low, uint32_t* values, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const uint32_t hash = hashOf(keys, low + static_cast<uint32_t>(i));
        values[i] = hash < thresholds[i] ? 0 : values[i];
    }
}

}  // namespace

missingCells makeMissingCells(std::span<const uint32_t> thresholds, uint32_t seed, size_t window)
{
    missingCells made;
    // Seed 0 draws the values of seed 1 (as srand takes it), and so the same NULLs.
    made.seed = seed == 0 ? 1 : seed;
    if (thresholds.empty()) return made;
    made.thresholds.resize(thresholds.size() + window);
    for (size_t i = 0; i < made.thresholds.size(); ++i) made.thresholds[i] = thresholds[i % thresholds.size()];
    return made;
}

void markMissing(const missingCells& missing, uint64_t cell, size_t attribute, uint32_t* values, size_t count)
{
    const uint32_t* thresholds = missing.thresholds.data() + attribute;
    while (count > 0) {
        // The keys hold while the high half of the cell's number does.
        const uint32_t low = static_cast<uint32_t>(cell);
        const uint64_t toNextHigh = (uint64_t{1} << 32) - low;
        const size_t run = count < toNextHigh ? count : static_cast<size_t>(toNextHigh);
        markCells(thresholds, keysOf(missing.seed, missingCellsKey, static_cast<uint32_t>(cell >> 32)), low, values, run);
        cell += run;
        thresholds += run;
        values += run;
        count -= run;
    }
}
