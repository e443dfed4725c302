// The uniform distribution's entry and its sampler: per attribute its cardinality.

#include <vector>

#include "distributions/distribution.h"
#include "distributions/uniform.h"

namespace {

// Maps each number of the stream to a value by a multiplication and a shift, using a cardinality
// table laid out cyclically so that a batch can start at any attribute without a modulo per cell.
struct uniformSampler : valueSampler {
    std::vector<uint32_t> cardinalities;  // cyclic (see cyclicEntries)

    void sample(uint64_t, size_t first, const uint32_t* numbers, uint32_t* values, size_t count) const override
    {
        const uint32_t* cardinality = cardinalities.data() + first;
        // Numbers must be below 2^31 for values to stay within 1..c: with c = 3, 2^30 gives
        // floor(1.5) + 1 = 2.
        for (size_t k = 0; k < count; ++k) values[k] = uniformValue(numbers[k], cardinality[k]);
    }
};

std::unique_ptr<valueSampler> makeSampler(const attributeColumns& columns, size_t window)
{
    auto sampler = std::make_unique<uniformSampler>();
    const size_t attributes = columns.cardinalities.size();
    // Every attribute is entered, whatever its distribution.
    sampler->cardinalities.resize(cyclicEntries(attributes, window));
    for (size_t i = 0; i < sampler->cardinalities.size(); ++i)
        sampler->cardinalities[i] = columns.cardinalities[i % attributes];
    return sampler;
}

}  // namespace

const distributionEntry uniformDistribution = {
    .name = "uniform",
    .weights = "1: every value equally likely",
    .largestCardinality = largestUniformCardinality,
    .makeSampler = makeSampler,
};
