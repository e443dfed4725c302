// The linear distribution's entry and its sampler: per attribute the
// triangle total and its remainder magic, or, for small domains, every value
// looked up by casuale.

#include <algorithm>
#include <array>
#include <vector>

#include "distributions/distribution.h"
#include "distributions/linear.h"

namespace {

// When every triangle total is below this, values are looked up by casuale
// rather than computed: for cardinalities up to 90, the square root would
// cost more than the rest of a cell.
constexpr uint32_t lookedUpCasuale = 4096;

struct linearSampler : valueSampler {
    // Cyclic, one entry per attribute index (see cyclicEntries).
    std::vector<uint32_t> totals;
    std::vector<uint64_t> magics;
    bool lookUp = false;
    std::array<uint8_t, lookedUpCasuale> smallValues = {};

    void sample(uint64_t, size_t first, const uint32_t* numbers, uint32_t* values, size_t count) const override
    {
        const uint32_t* total = totals.data() + first;
        const uint64_t* magic = magics.data() + first;
        if (lookUp) {
            for (size_t k = 0; k < count; ++k)
                values[k] = smallValues[remainderOf(numbers[k], total[k], magic[k]) + 1];
        } else {
#pragma GCC unroll 2
            for (size_t k = 0; k < count; ++k) values[k] = valueOfCasuale(remainderOf(numbers[k], total[k], magic[k]) + 1);
        }
    }
};

std::unique_ptr<valueSampler> makeSampler(const attributeColumns& columns, size_t window)
{
    auto sampler = std::make_unique<linearSampler>();
    const size_t attributes = columns.cardinalities.size();
    const size_t entries = cyclicEntries(attributes, window);
    sampler->totals.resize(entries, 1);
    sampler->magics.resize(entries, remainderMagic(1));
    uint32_t widest = 0;
    for (size_t i = 0; i < entries; ++i) {
        const size_t attribute = i % attributes;
        if (columns.distributions[attribute].entry != &linearDistribution) continue;
        widest = std::max(widest, columns.cardinalities[attribute]);
        sampler->totals[i] = triangleTotal(columns.cardinalities[attribute]);
        sampler->magics[i] = remainderMagic(sampler->totals[i]);
    }
    sampler->lookUp = triangleTotal(widest) < lookedUpCasuale;
    for (uint32_t casuale = 1; sampler->lookUp && casuale < lookedUpCasuale; ++casuale)
        sampler->smallValues[casuale] = static_cast<uint8_t>(valueOfCasuale(casuale));
    return sampler;
}

}  // namespace

const distributionEntry linearDistribution = {
    .name = "linear",
    .weights = "k: value c is c times as frequent as 1",
    .largestCardinality = largestCardinality,
    .makeSampler = makeSampler,
};
