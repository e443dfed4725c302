// The Zipf distribution's entry, its weights, tables and sampler. The weights
// must come out the same on every build: doubles rounded once per operation,
// never kept wider (x87) nor fused into a multiply-add. CMake compiles this
// file with -ffp-contract=off, and with -msse2 -mfpmath=sse on the 32-bit
// target; these checks catch a build that does not.

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "decimal.h"
#include "distributions/distribution.h"
#include "distributions/zipf.h"
#include "failure.h"

#if defined(__FAST_MATH__)
#error "zipf.cpp must not be built with -ffast-math: the Zipf weights would differ between builds"
#endif
static_assert(FLT_EVAL_METHOD == 0, "zipf.cpp needs double arithmetic without excess precision (SSE2)");

namespace {

// --- The item ------------------------------------------------------------------

// S of zipf:S as 1000 S: digits, then optionally a point and 1 to 3 digits,
// from 0.01 to 5.
std::string readExponent(std::string_view text, uint32_t& milli)
{
    const char* const why = "S of zipf:S is a decimal from 0.01 to 5 with at most 3 decimals";
    const size_t point = text.find('.');
    const std::string_view decimals = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    uint64_t whole = 0;
    uint64_t fraction = 0;
    if (!readDigits(text.substr(0, point), 5, whole)) return why;
    if (point != std::string_view::npos && (decimals.size() > 3 || !readDigits(decimals, 999, fraction))) return why;
    for (size_t i = decimals.size(); i < 3; ++i) fraction *= 10;
    milli = static_cast<uint32_t>(whole * 1000 + fraction);
    return milli >= 10 && milli <= 5000 ? "" : why;
}

std::string exponentText(uint32_t zipfMilli)
{
    std::string text = std::to_string(zipfMilli / 1000);
    const uint32_t decimals = zipfMilli % 1000;
    if (decimals != 0) {
        std::string digits = std::to_string(1000 + decimals).substr(1);
        digits.erase(digits.find_last_not_of('0') + 1);
        text += "." + digits;
    }
    return text;
}

// --- Zipf weights ------------------------------------------------------------

// Bits 1 to 52 of the binary fraction (m mod 1000) / 1000, bit 1 the highest,
// found exactly in integers.
constexpr int fractionBitCount = 52;

uint64_t fractionBits(uint32_t zipfMilli)
{
    uint32_t rest = zipfMilli % 1000;
    uint64_t bits = 0;
    for (int j = 1; j <= fractionBitCount; ++j) {
        rest *= 2;
        bits = (bits << 1) | (rest >= 1000 ? 1 : 0);
        if (rest >= 1000) rest -= 1000;
    }
    return bits;
}

// p^S: p multiplied in floor(S) times, then p^(2^-j) (p square-rooted j times)
// for every bit j of S's fraction that is set. sqrt is correctly rounded, so
// this is the same double everywhere, unlike pow.
double powerOf(uint32_t p, uint32_t zipfMilli, uint64_t bits)
{
    double product = 1.0;
    for (uint32_t i = 0; i < zipfMilli / 1000; ++i) product *= static_cast<double>(p);
    double root = static_cast<double>(p);
    // Bit j sits at position 52 - j; the roots stop after the last set bit.
    for (uint64_t rest = bits, bit = uint64_t{1} << (fractionBitCount - 1); rest != 0; bit >>= 1) {
        root = std::sqrt(root);
        if (rest & bit) product *= root;
        rest &= ~bit;
    }
    return product;
}

// t_k = 1 / k^S for k = 1..c: 1 / p^S for a prime p, t_p t_(k/p) for a
// composite k whose smallest prime factor is p. The linear sieve visits every
// composite once, as p i with p no larger than the smallest factor of i.
std::vector<double> inversePowers(uint32_t cardinality, uint32_t zipfMilli)
{
    std::vector<double> t(size_t{cardinality} + 1, 0.0);
    std::vector<uint32_t> primes;
    const uint64_t bits = fractionBits(zipfMilli);
    t[1] = 1.0;
    for (uint32_t i = 2; i <= cardinality; ++i) {
        if (t[i] == 0.0) {
            primes.push_back(i);
            t[i] = 1.0 / powerOf(i, zipfMilli, bits);
        }
        for (uint32_t p : primes) {
            const uint64_t k = uint64_t{p} * i;
            if (k > cardinality) break;
            t[static_cast<size_t>(k)] = t[p] * t[i];
            if (i % p == 0) break;
        }
    }
    return t;
}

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

// Thrown rather than ending the process here: the run returns it to the
// program, which ends with it.
[[noreturn]] void weightsFailed(uint32_t cardinality, uint32_t zipfMilli)
{
    throw thrownFailure(failWith(2, "The Zipf weights of cardinality " + std::to_string(cardinality) + " and S = " +
                                        std::to_string(zipfMilli) + "/1000 do not add up"));
}

// --- Sampling ------------------------------------------------------------------

// A table as the hot loop reads it.
struct zipfLookup {
    const uint32_t* cumulative;
    const uint32_t* guide;
    unsigned guideShift;
};

// One table for each cardinality and exponent, whatever the attributes that
// share it, and each Zipf attribute's, cyclically.
struct zipfSampler : valueSampler {
    std::vector<zipfTable> tables;
    std::vector<zipfLookup> lookups;
    std::vector<const zipfLookup*> ofAttribute;  // cyclic (see cyclicEntries); the first table for other attributes

    void sample(size_t first, const uint32_t* numbers, uint32_t* values, size_t count) const override
    {
        if (lookups.size() == 1) {
            const zipfLookup table = lookups[0];
            for (size_t k = 0; k < count; ++k)
                values[k] = zipfValue(table.cumulative, table.guide, table.guideShift, numbers[k]);
            return;
        }
        const zipfLookup* const* tableOf = ofAttribute.data() + first;
        for (size_t k = 0; k < count; ++k)
            values[k] = zipfValue(tableOf[k]->cumulative, tableOf[k]->guide, tableOf[k]->guideShift, numbers[k]);
    }
};

std::unique_ptr<valueSampler> makeSampler(const attributeColumns& columns, size_t window)
{
    auto sampler = std::make_unique<zipfSampler>();
    const size_t attributes = columns.cardinalities.size();
    std::map<std::pair<uint32_t, uint32_t>, size_t> tableOf;
    std::vector<size_t> tableOfAttribute(attributes);
    for (size_t i = 0; i < attributes; ++i) {
        if (columns.distributions[i].entry != &zipfDistribution) continue;
        const uint32_t c = columns.cardinalities[i];
        const uint32_t milli = columns.distributions[i].parameter;
        auto [at, added] = tableOf.try_emplace({c, milli}, sampler->tables.size());
        if (added) sampler->tables.push_back(buildZipfTable(c, milli));
        tableOfAttribute[i] = at->second;
    }
    for (const zipfTable& table : sampler->tables)
        sampler->lookups.push_back({table.cumulative.data(), table.guide.data(), table.guideShift});
    sampler->ofAttribute.resize(cyclicEntries(attributes, window), nullptr);
    for (size_t i = 0; i < sampler->ofAttribute.size(); ++i) {
        const size_t attribute = i % attributes;
        sampler->ofAttribute[i] = columns.distributions[attribute].entry == &zipfDistribution
                                      ? &sampler->lookups[tableOfAttribute[attribute]]
                                      : &sampler->lookups[0];
    }
    return sampler;
}

}  // namespace

const distributionEntry zipfDistribution = {
    .name = "zipf",
    .parameter = "S",
    .weights = "1/k^S: value 1 the most frequent, S a decimal from 0.01 to 5 with at most 3 decimals",
    .largestCardinality = largestZipfCardinality,
    .readParameter = readExponent,
    .parameterText = exponentText,
    .makeSampler = makeSampler,
};

std::vector<uint32_t> zipfWeights(uint32_t cardinality, uint32_t zipfMilli)
{
    std::vector<double> t = inversePowers(cardinality, zipfMilli);
    // H = the sum of the t_k, from the smallest up, with Kahan's compensation.
    double total = 0.0;
    double compensation = 0.0;
    for (uint32_t k = cardinality; k >= 1; --k) {
        const double term = t[k] - compensation;
        const double sum = total + term;
        compensation = (sum - total) - term;
        total = sum;
    }
    const double scale = 2147483648.0 / total;

    // Each value first gets the whole part of its share q_k = t_k 2^31 / H;
    // t keeps the fractional parts.
    std::vector<uint32_t> weights(size_t{cardinality} + 1, 0);
    uint64_t given = 0;
    for (uint32_t k = 1; k <= cardinality; ++k) {
        const double share = t[k] * scale;
        const uint64_t whole = static_cast<uint64_t>(share);
        weights[k] = static_cast<uint32_t>(whole);
        given += whole;
        t[k] = share - static_cast<double>(whole);
    }
    // The rest, fewer than c units, one each to the largest fractional parts,
    // the smaller k first among equal ones.
    if (given > streamRange || streamRange - given > cardinality) weightsFailed(cardinality, zipfMilli);
    if (given < streamRange) giveRemainingUnits(t, streamRange - given, weights);
    return weights;
}

zipfTable buildZipfTable(uint32_t cardinality, uint32_t zipfMilli)
{
    zipfTable table;
    table.cardinality = cardinality;
    table.zipfMilli = zipfMilli;
    table.cumulative = zipfWeights(cardinality, zipfMilli);
    for (size_t k = 1; k < table.cumulative.size(); ++k) table.cumulative[k] += table.cumulative[k - 1];

    const unsigned bits = static_cast<unsigned>(std::bit_width(cardinality - 1));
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
