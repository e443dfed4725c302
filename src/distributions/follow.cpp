// The follow distribution's entry and its sampler: per attribute its
// cardinality and the threshold of the cells that follow, the uniform value
// and the hash of each cell computed in one pass (in vector registers, with
// AVX2's where the processor has them).

#include <string>
#include <string_view>
#include <vector>

#include "distributions/distribution.h"
#include "distributions/follow.h"
#include "distributions/parameters.h"
#include "distributions/rollup.h"
#include "distributions/uniform.h"
#include "sampling/missing.h"

namespace {

constexpr unsigned fractionDecimals = 9;  // P in billionths
constexpr uint64_t wholeFraction = 1000000000;

// K:P, K the number of an attribute, P a fraction from 0 to 1.
std::string readFollowing(std::string_view text, attributeDistribution& distribution)
{
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return "follow:K:P takes K, the number of an attribute, and P, a fraction";
    std::string why = readAttributeNumber(text.substr(0, colon), "K of follow:K:P", distribution.parameter);
    if (!why.empty()) return why;
    uint64_t billionths = 0;
    if (!readFixedPoint(text.substr(colon + 1), fractionDecimals, wholeFraction, billionths))
        return "P of follow:K:P is a fraction from 0 to 1 with at most 9 decimals";
    distribution.second = static_cast<int64_t>(billionths);
    return "";
}

std::string followingText(const attributeDistribution& distribution)
{
    std::string text = std::to_string(distribution.parameter);
    text += ':';
    text += fixedPointText(static_cast<uint64_t>(distribution.second), fractionDecimals);
    return text;
}

__attribute__((target_clones("avx2", "default"))) void drawCells(const uint32_t* cardinalities,
                                                                  const uint32_t* thresholds, cellKeys keys,
                                                                  uint32_t low, const uint32_t* numbers,
                                                                  uint32_t* values, size_t count)
{
    // A 32-bit count (a call has at most a window's cells), so that the
    // cells' numbers are counted in 32-bit lanes.
    const uint32_t cells = static_cast<uint32_t>(count);
    for (uint32_t i = 0; i < cells; ++i) {
        const uint32_t hash = hashOf(keys, low + i);
        values[i] = uniformValue(numbers[i], cardinalities[i]) | (hash < thresholds[i] ? followMark : 0);
    }
}

struct followSampler : valueSampler {
    uint32_t seed = 1;
    cellKeys lowKeys;  // of the cells below 2^32, kept
    // Cyclic (see cyclicEntries): the follow items' and the uniform
    // attributes' (none marked); for roll-ups, filled in afterwards,
    // cardinality 1 and no cell marked.
    std::vector<uint32_t> cardinalities;
    std::vector<uint32_t> thresholds;

    void sample(uint64_t cell, size_t first, const uint32_t* numbers, uint32_t* values, size_t count) const override
    {
        const uint32_t* cardinality = cardinalities.data() + first;
        const uint32_t* threshold = thresholds.data() + first;
        while (count > 0) {
            // The keys hold while the high half of the cell's number does.
            const uint32_t low = static_cast<uint32_t>(cell);
            const uint64_t toNextHigh = (uint64_t{1} << 32) - low;
            const size_t run = count < toNextHigh ? count : static_cast<size_t>(toNextHigh);
            const uint32_t high = static_cast<uint32_t>(cell >> 32);
            drawCells(cardinality, threshold, high == 0 ? lowKeys : keysOf(seed, followingCellsKey, high), low,
                      numbers, values, run);
            cell += run;
            cardinality += run;
            threshold += run;
            numbers += run;
            values += run;
            count -= run;
        }
    }
};

std::unique_ptr<valueSampler> makeSampler(const attributeColumns& columns, size_t window)
{
    auto sampler = std::make_unique<followSampler>();
    // Seed 0 draws the values of seed 1 (as srand takes it), and so the same cells follow.
    sampler->seed = columns.seed == 0 ? 1 : columns.seed;
    sampler->lowKeys = keysOf(sampler->seed, followingCellsKey, 0);
    const size_t attributes = columns.cardinalities.size();
    const size_t entries = cyclicEntries(attributes, window);
    sampler->cardinalities.resize(entries, 1);
    sampler->thresholds.resize(entries, 0);
    for (size_t i = 0; i < entries; ++i) {
        const attributeDistribution& distribution = columns.distributions[i % attributes];
        if (distribution.entry == &uniformDistribution) sampler->cardinalities[i] = columns.cardinalities[i % attributes];
        if (distribution.entry != &followDistribution) continue;
        sampler->cardinalities[i] = columns.cardinalities[i % attributes];
        sampler->thresholds[i] = missingThreshold(static_cast<uint32_t>(distribution.second));
    }
    return sampler;
}

}  // namespace

const distributionEntry followDistribution = {
    .name = "follow",
    .parameter = "K:P",
    .weights = "with probability P (a fraction from 0 to 1) ceil(v c / cK) of the value v of attribute K in the same "
               "record, as rollup:K, else uniform: K's values with noise",
    .largestCardinality = largestUniformCardinality,
    .readParameter = readFollowing,
    .parameterText = followingText,
    .makeSampler = makeSampler,
    .fromAttribute = true,
    .itemsCalled = "follow items",
    .alsoDraws = &uniformDistribution,
};
