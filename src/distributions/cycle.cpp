// The cycle distribution's entry and its sampler: per attribute its c; one
// division an attribute for each block, then each value one up at each record.

#include <cstring>
#include <vector>

#include "distributions/byRecord.h"
#include "distributions/cycle.h"
#include "distributions/distribution.h"
#include "distributions/uniform.h"

namespace {

struct cycleSampler : valueSampler {
    size_t attributes = 0;
    std::vector<uint32_t> cardinalities;  // cyclic (see cyclicEntries); 0 for other attributes

    void sample(uint64_t cell, size_t first, const uint32_t*, uint32_t* values, size_t count) const override
    {
        if (byWholeRecords(attributes, count)) {
            sampleRecords(cell, first, values, count);
            return;
        }
        fillByColumn(cell, first, attributes, values, count, [&](size_t index, uint64_t record, uint32_t* out, size_t cells) {
            const uint32_t c = cardinalities[index];
            if (c == 0) return;  // a roll-up's, filled in afterwards
            const size_t stride = attributes;
            // From value v + 1 up to c, then from 1 again.
            uint32_t v = static_cast<uint32_t>(record % c);
            while (cells > 0) {
                const size_t run = c - v < cells ? c - v : cells;
                for (size_t j = 0; j < run; ++j, out += stride) *out = v + 1 + static_cast<uint32_t>(j);
                cells -= run;
                v = 0;
            }
        });
    }

    // A record's values from its number; up to the soonest value that goes
    // from c back to 1, each record the one before plus one.
    void sampleRecords(uint64_t cell, size_t first, uint32_t* values, size_t count) const
    {
        const uint32_t* c = cardinalities.data();
        uint32_t current[1024];
        const uint64_t record = cell / attributes;
        for (size_t a = 0; a < attributes; ++a) current[a] = c[a] == 0 ? 0 : static_cast<uint32_t>(record % c[a]) + 1;
        size_t done = attributes - first < count ? attributes - first : count;
        memcpy(values, current + first, done * sizeof *values);
        size_t records = 1;  // that current must move on
        while (done < count) {
            // Each value up by records, from c back to 1 at most once (no
            // more records than the soonest wrap); then the records until
            // the next one.
            uint32_t same = UINT32_MAX;
            for (size_t a = 0; a < attributes; ++a) {
                if (c[a] == 0) continue;  // a roll-up's, filled in afterwards
                current[a] += static_cast<uint32_t>(records);
                if (current[a] > c[a]) current[a] -= c[a];
                same = c[a] - current[a] + 1 < same ? c[a] - current[a] + 1 : same;
            }
            const size_t cells = same <= (count - done) / attributes ? size_t{same} * attributes : count - done;
            countUpRecord(values + done, current, attributes, cells);
            done += cells;
            records = same;
        }
    }
};

std::unique_ptr<valueSampler> makeSampler(const attributeColumns& columns, size_t window)
{
    auto sampler = std::make_unique<cycleSampler>();
    const size_t attributes = columns.cardinalities.size();
    sampler->attributes = attributes;
    sampler->cardinalities.resize(cyclicEntries(attributes, window), 0);
    for (size_t i = 0; i < sampler->cardinalities.size(); ++i) {
        const size_t attribute = i % attributes;
        if (columns.distributions[attribute].entry == &cycleDistribution)
            sampler->cardinalities[i] = columns.cardinalities[attribute];
    }
    return sampler;
}

}  // namespace

const distributionEntry cycleDistribution = {
    .name = "cycle",
    .weights = "1, round robin over the whole dataset: record r gets ((r - 1) mod c) + 1",
    .largestCardinality = largestUniformCardinality,
    .makeSampler = makeSampler,
};
