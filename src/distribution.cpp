#include "distribution.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "generaTDB.h"  // largestCardinality

// The Zipf weights must come out the same on every build: doubles rounded
// once per operation, never kept wider (x87) nor fused into a multiply-add.
// CMake compiles this file with -ffp-contract=off, and with -msse2
// -mfpmath=sse on the 32-bit target; these checks catch a build that does not.
#if defined(__FAST_MATH__)
#error "distribution.cpp must not be built with -ffast-math: the Zipf weights would differ between builds"
#endif
static_assert(FLT_EVAL_METHOD == 0, "distribution.cpp needs double arithmetic without excess precision (SSE2)");

namespace {

// --- The --distribution list -------------------------------------------------

bool allDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// S of zipf:S as 1000 S: digits, then optionally a point and 1 to 3 digits,
// from 0.01 to 5.
bool readExponent(std::string_view text, uint32_t& milli)
{
    const size_t point = text.find('.');
    std::string_view whole = text.substr(0, point);
    std::string_view decimals = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    if (!allDigits(whole)) return false;
    if (point != std::string_view::npos && (decimals.size() > 3 || !allDigits(decimals))) return false;
    uint64_t value = 0;
    for (char ch : whole) {
        value = value * 10 + static_cast<uint64_t>(ch - '0');
        if (value > 5) return false;
    }
    uint32_t fraction = 0;
    for (size_t i = 0; i < 3; ++i)
        fraction = fraction * 10 + (i < decimals.size() ? static_cast<uint32_t>(decimals[i] - '0') : 0);
    milli = static_cast<uint32_t>(value) * 1000 + fraction;
    return milli >= 10 && milli <= 5000;
}

// One item; returns "" or why it is refused.
std::string readItem(std::string_view item, uint32_t numberOfAttributes, uint32_t& attribute,
                     attributeDistribution& distribution)
{
    attribute = 0;  // 0: every attribute
    const size_t equals = item.find('=');
    if (equals != std::string_view::npos) {
        std::string_view number = item.substr(0, equals);
        uint64_t value = 0;
        bool valid = allDigits(number);
        for (size_t i = 0; valid && i < number.size(); ++i) {
            value = value * 10 + static_cast<uint64_t>(number[i] - '0');
            if (value > UINT32_MAX) valid = false;
        }
        if (!valid || value == 0 || (numberOfAttributes != 0 && value > numberOfAttributes)) {
            if (numberOfAttributes == 0) return "attributes are numbered from 1";
            return "attributes are numbered from 1 to " + std::to_string(numberOfAttributes);
        }
        attribute = static_cast<uint32_t>(value);
        item = item.substr(equals + 1);
    }
    if (item == "linear") {
        distribution = {distributionKind::linear, 0};
    } else if (item == "uniform") {
        distribution = {distributionKind::uniform, 0};
    } else if (item.substr(0, 5) == "zipf:") {
        uint32_t milli = 0;
        if (!readExponent(item.substr(5), milli))
            return "S of zipf:S is a decimal from 0.01 to 5 with at most 3 decimals";
        distribution = {distributionKind::zipf, milli};
    } else {
        return "a distribution is linear, uniform or zipf:S";
    }
    return "";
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

[[noreturn]] void weightsFailed(uint32_t cardinality, uint32_t zipfMilli)
{
    fprintf(stderr, "The Zipf weights of cardinality %u and S = %u/1000 do not add up\n", cardinality, zipfMilli);
    exit(2);
}

}  // namespace

std::string readDistributionList(const char* text, uint32_t numberOfAttributes, distributionPlan& plan)
{
    distributionPlan read;
    std::string_view rest(text);
    for (;;) {
        const size_t comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        uint32_t attribute;
        attributeDistribution distribution;
        std::string why = readItem(item, numberOfAttributes, attribute, distribution);
        if (!why.empty()) return "Invalid item in --distribution: \"" + std::string(item) + "\" (" + why + ")";
        if (attribute == 0) {
            read.every = distribution;
            read.named.clear();
        } else {
            read.named.emplace_back(attribute - 1, distribution);
        }
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
    }
    // Sorted by attribute, and of the items that name the same one, the last.
    std::stable_sort(read.named.begin(), read.named.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<uint32_t, attributeDistribution>> kept;
    for (const auto& one : read.named) {
        if (!kept.empty() && kept.back().first == one.first) kept.back() = one;
        else kept.push_back(one);
    }
    read.named = std::move(kept);
    plan = std::move(read);
    return "";
}

attributeDistribution distributionOf(const distributionPlan& plan, uint32_t attribute)
{
    auto at = std::lower_bound(plan.named.begin(), plan.named.end(), attribute,
                               [](const auto& one, uint32_t index) { return one.first < index; });
    return at != plan.named.end() && at->first == attribute ? at->second : plan.every;
}

bool allLinear(const distributionPlan& plan)
{
    return plan.every.kind == distributionKind::linear &&
           std::all_of(plan.named.begin(), plan.named.end(),
                       [](const auto& one) { return one.second.kind == distributionKind::linear; });
}

std::string distributionName(attributeDistribution distribution)
{
    switch (distribution.kind) {
    case distributionKind::linear:
        return "linear";
    case distributionKind::uniform:
        return "uniform";
    case distributionKind::zipf:
        break;
    }
    std::string name = "zipf:" + std::to_string(distribution.zipfMilli / 1000);
    uint32_t decimals = distribution.zipfMilli % 1000;
    if (decimals != 0) {
        std::string digits = std::to_string(1000 + decimals).substr(1);
        digits.erase(digits.find_last_not_of('0') + 1);
        name += "." + digits;
    }
    return name;
}

uint32_t largestCardinalityOf(distributionKind kind)
{
    switch (kind) {
    case distributionKind::uniform:
        return largestUniformCardinality;
    case distributionKind::zipf:
        return largestZipfCardinality;
    case distributionKind::linear:
        break;
    }
    return largestCardinality;
}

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
