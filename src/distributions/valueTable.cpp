// The shares of the stream's numbers for integer-weighted distributions,
// their look-up tables and their sampler. The shares come from doubles that
// every build must round alike: CMake compiles this file with the exact
// double options (see zipf.cpp).

#include "distributions/valueTable.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#if defined(__FAST_MATH__)
#error "valueTable.cpp must not be built with -ffast-math: the weights would differ between builds"
#endif
static_assert(FLT_EVAL_METHOD == 0, "valueTable.cpp needs double arithmetic without excess precision (SSE2)");

namespace {

// The order of the fractional parts: a non-negative double's bits, read as an
// integer, order as the double does.
uint64_t orderOf(double fraction)
{
    uint64_t bits;
    memcpy(&bits, &fraction, sizeof bits);
    return bits;
}

// The values that get one more unit: the units largest fractions, the
// smaller k first among equal ones. The 16 top bits of the patterns sort the
// fractions into bins; the bin where the units-th largest lies is the only one
// that needs its members ordered one by one.
void giveRemainingUnits(const std::vector<double>& fractions, uint64_t units, std::vector<uint32_t>& weights)
{
    std::vector<uint64_t> counts(65536, 0);
    for (size_t k = 1; k < fractions.size(); ++k) ++counts[orderOf(fractions[k]) >> 48];
    uint64_t bin = 65535;
    uint64_t need = units;
    while (counts[bin] < need) need -= counts[bin--];
    std::vector<uint32_t> members;
    members.reserve(counts[bin]);
    for (size_t k = 1; k < fractions.size(); ++k) {
        const uint64_t top = orderOf(fractions[k]) >> 48;
        if (top > bin) ++weights[k];
        if (top == bin) members.push_back(static_cast<uint32_t>(k));
    }
    const auto larger = [&](uint32_t a, uint32_t b) {
        const uint64_t orderA = orderOf(fractions[a]);
        const uint64_t orderB = orderOf(fractions[b]);
        return orderA != orderB ? orderA > orderB : a < b;
    };
    std::nth_element(members.begin(), members.begin() + static_cast<std::ptrdiff_t>(need), members.end(), larger);
    for (size_t i = 0; i < need; ++i) ++weights[members[i]];
}

// A table as the hot loop reads it.
struct tableLookup {
    const uint32_t* cumulative;
    const uint32_t* guide;
    unsigned guideShift;
};

// One table for each cardinality and item, whatever the attributes that
// share it, and each attribute's, cyclically.
struct tableSampler : valueSampler {
    std::vector<valueTable> tables;
    std::vector<tableLookup> lookups;
    std::vector<const tableLookup*> ofAttribute;  // cyclic (see cyclicEntries); the first table for other attributes

    void sample(uint64_t, size_t first, const uint32_t* numbers, uint32_t* values, size_t count) const override
    {
        if (lookups.size() == 1) {
            const tableLookup table = lookups[0];
            for (size_t k = 0; k < count; ++k)
                values[k] = tableValue(table.cumulative, table.guide, table.guideShift, numbers[k]);
            return;
        }
        const tableLookup* const* tableOf = ofAttribute.data() + first;
        for (size_t k = 0; k < count; ++k)
            values[k] = tableValue(tableOf[k]->cumulative, tableOf[k]->guide, tableOf[k]->guideShift, numbers[k]);
    }
};

}  // namespace

bool sharesOfTheStream(std::vector<double>& t, std::vector<uint32_t>& weights)
{
    const size_t cardinality = t.size() - 1;
    // The total, from the last value down, with Kahan's compensation.
    double total = 0.0;
    double compensation = 0.0;
    for (size_t k = cardinality; k >= 1; --k) {
        const double term = t[k] - compensation;
        const double sum = total + term;
        compensation = (sum - total) - term;
        total = sum;
    }
    if (!(total > 0.0)) return false;
    const double scale = 2147483648.0 / total;

    // Each value first gets the whole part of its share q_k = t_k 2^31 / H;
    // t keeps the fractional parts.
    weights.assign(cardinality + 1, 0);
    uint64_t given = 0;
    for (size_t k = 1; k <= cardinality; ++k) {
        const double share = t[k] * scale;
        if (!(share < 4294967296.0)) return false;
        const uint64_t whole = static_cast<uint64_t>(share);
        weights[k] = static_cast<uint32_t>(whole);
        given += whole;
        t[k] = share - static_cast<double>(whole);
    }
    // The rest, fewer than c units, one each to the largest fractional parts,
    // the smaller k first among equal ones.
    if (given > streamRange || streamRange - given > cardinality) return false;
    if (given < streamRange) giveRemainingUnits(t, streamRange - given, weights);
    return true;
}

valueTable tableOfWeights(std::vector<uint32_t> weights)
{
    for (size_t k = 1; k < weights.size(); ++k) weights[k] += weights[k - 1];
    return tableOfCumulative(std::move(weights));
}

valueTable tableOfCumulative(std::vector<uint32_t> cumulative, unsigned extraBits)
{
    valueTable table;
    table.cumulative = std::move(cumulative);
    const uint32_t cardinality = static_cast<uint32_t>(table.cumulative.size() - 1);
    const unsigned bits = std::min(static_cast<unsigned>(std::bit_width(cardinality - 1)) + extraBits, 31u);
    table.guideShift = 31 - bits;
    table.guide.resize(size_t{1} << bits);
    uint32_t k = 1;
    for (size_t slice = 0; slice < table.guide.size(); ++slice) {
        const uint64_t first = uint64_t{slice} << table.guideShift;
        while (table.cumulative[k] <= first) ++k;
        table.guide[slice] = k;
    }
    return table;
}

std::unique_ptr<valueSampler> makeTableSampler(const attributeColumns& columns, size_t window,
                                               const distributionEntry& entry,
                                               valueTable (*build)(uint32_t cardinality,
                                                                   const attributeDistribution& distribution))
{
    auto sampler = std::make_unique<tableSampler>();
    const size_t attributes = columns.cardinalities.size();
    // The item names the table (weights:FILE its file), with the cardinality.
    std::map<std::pair<uint32_t, std::string>, size_t> tableOf;
    std::vector<size_t> tableOfAttribute(attributes);
    for (size_t i = 0; i < attributes; ++i) {
        const attributeDistribution& distribution = columns.distributions[i];
        if (distribution.entry != &entry) continue;
        const uint32_t c = columns.cardinalities[i];
        auto [at, added] = tableOf.try_emplace({c, distributionName(distribution)}, sampler->tables.size());
        if (added) sampler->tables.push_back(build(c, distribution));
        tableOfAttribute[i] = at->second;
    }
    for (const valueTable& table : sampler->tables)
        sampler->lookups.push_back({table.cumulative.data(), table.guide.data(), table.guideShift});
    sampler->ofAttribute.resize(cyclicEntries(attributes, window), nullptr);
    for (size_t i = 0; i < sampler->ofAttribute.size(); ++i) {
        const size_t attribute = i % attributes;
        sampler->ofAttribute[i] = columns.distributions[attribute].entry == &entry
                                      ? &sampler->lookups[tableOfAttribute[attribute]]
                                      : &sampler->lookups[0];
    }
    return sampler;
}
