// The sorted distribution's entry and its sampler: per attribute its c and
// the dataset's R; a value computed where it begins, and copied along the
// records that it spans.

#include <cstring>
#include <vector>

#include "distributions/byRecord.h"
#include "distributions/distribution.h"
#include "distributions/sorted.h"
#include "distributions/uniform.h"

// Produces sorted columns from the cell position alone, ignoring the stream's numbers. makeSampler
// precomputes a sortedColumn per attribute; sample then either repeats whole records or fills
// column by column. Both ways rely on startValue, which finds the value at a record and the record
// where it changes, so the exact arithmetic runs once per run of equal values rather than once per
// cell.
sortedColumn sortedColumnOf(uint32_t cardinality, uint64_t records)
{
    sortedColumn column;
    column.cardinality = cardinality;
    column.perValue = records / cardinality;
    column.rest = records % cardinality;
    column.ratio = records == 0 ? 0.0 : static_cast<double>(cardinality) / static_cast<double>(records);
    return column;
}

uint32_t sortedIndex(const sortedColumn& column, uint64_t i)
{
    // With c = 3 and R = 10, record 4 gives about 1.2, so index 1; the loops below settle cases
    // where rounding crosses a boundary.
    const double guess = static_cast<double>(i) * column.ratio;
    const uint32_t last = column.cardinality - 1;
    uint32_t v = guess >= static_cast<double>(last) ? last : static_cast<uint32_t>(guess);
    while (v > 0 && !sortedReached(column, v, i)) --v;
    while (v < last && sortedReached(column, v + 1, i)) ++v;
    return v;
}

namespace {

// The value of index v (from 0) in a column from record i on, and the first
// record of the next value.
void startValue(const sortedColumn& column, uint64_t i, uint32_t& value, uint64_t& next)
{
    const uint32_t v = sortedIndex(column, i);
    value = v + 1;
    // For the last value, v + 1 equals c and this gives R, the end of the dataset. With c = 3 and
    // R = 10 the values begin at records 0, 4 and 7.
    next = sortedFirstRecord(column, uint64_t{v} + 1);
}

struct sortedSampler : valueSampler {
    size_t attributes = 0;
    std::vector<sortedColumn> columns;  // cyclic (see cyclicEntries)

    void sample(uint64_t cell, size_t first, const uint32_t*, uint32_t* values, size_t count) const override
    {
        if (byWholeRecords(attributes, count)) {
            sampleRecords(cell, first, values, count);
            return;
        }
        fillByColumn(cell, first, attributes, values, count, [&](size_t index, uint64_t record, uint32_t* out, size_t cells) {
            const sortedColumn& column = columns[index];
            if (column.cardinality == 0) return;  // a roll-up's, filled in afterwards
            const size_t stride = attributes;
            uint32_t value;
            uint64_t next;
            startValue(column, record, value, next);
            while (cells > 0) {
                // The minimum is taken in 64 bits, before narrowing to size_t.
                const size_t run = next - record < cells ? static_cast<size_t>(next - record) : cells;
                for (size_t j = 0; j < run; ++j, out += stride) *out = value;
                cells -= run;
                record = next;
                // Skipped once the cells run out, as record may then be R, which has no value.
                if (cells > 0) startValue(column, record, value, next);
            }
        });
    }

    // Each attribute's value and the record where it next changes: the
    // records up to the soonest of those are one record repeated.
    void sampleRecords(uint64_t cell, size_t first, uint32_t* values, size_t count) const
    {
        // Indexed by attribute, so this path needs at most 1024 attributes.
        uint32_t current[1024];
        uint64_t next[1024];
        uint64_t soonest = UINT64_MAX;
        // Refreshes the columns whose value ends by record, or all of them on the first call, and
        // recomputes soonest over every column. Columns of cardinality 0 hold UINT64_MAX in next
        // and so never limit a span.
        const auto bringTo = [&](uint64_t record, bool all) {
            soonest = UINT64_MAX;
            for (size_t a = 0; a < attributes; ++a) {
                if ((all || next[a] <= record) && columns[a].cardinality != 0) startValue(columns[a], record, current[a], next[a]);
                else if (all) next[a] = UINT64_MAX;  // a roll-up's, filled in afterwards
                soonest = next[a] < soonest ? next[a] : soonest;
            }
        };
        uint64_t record = cell / attributes;
        bringTo(record, true);
        // The batch may start inside a record: its remaining cells are copied first, so that the
        // loop starts on a record boundary.
        size_t done = attributes - first < count ? attributes - first : count;
        memcpy(values, current + first, done * sizeof *values);
        for (++record; done < count;) {
            if (record >= soonest) bringTo(record, false);
            const uint64_t same = soonest - record;
            // Comparing in records avoids overflow in same * attributes when soonest is huge. With
            // 10 cells left and 4 attributes the bound is 3: a span of 2 records fills 8 cells,
            // while 3 or more fill all 10, ending in a partial record.
            const size_t cells = same < (count - done) / attributes + 1 ? static_cast<size_t>(same) * attributes
                                                                         : count - done;
            repeatRecord(values + done, current, attributes, cells);
            done += cells;
            record += same;
        }
    }
};

std::unique_ptr<valueSampler> makeSampler(const attributeColumns& columns, size_t window)
{
    auto sampler = std::make_unique<sortedSampler>();
    const size_t attributes = columns.cardinalities.size();
    sampler->attributes = attributes;
    sampler->columns.resize(cyclicEntries(attributes, window));
    for (size_t i = 0; i < sampler->columns.size(); ++i) {
        const size_t attribute = i % attributes;
        // Skipped entries keep cardinality 0, the mark that both sampling paths test.
        if (columns.distributions[attribute].entry != &sortedDistribution) continue;
        sampler->columns[i] = sortedColumnOf(columns.cardinalities[attribute], columns.records);
    }
    return sampler;
}

}  // namespace

// makeSampler recognizes its own attributes by the address of this object.
const distributionEntry sortedDistribution = {
    .name = "sorted",
    .weights = "1, in order over the whole dataset: record r of R gets floor((r - 1) c / R) + 1, each value on "
               "about R/c consecutive records, the parts joined sorted",
    .largestCardinality = largestUniformCardinality,
    .makeSampler = makeSampler,
};
