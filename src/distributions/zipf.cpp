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
std::string readExponent(std::string_view text, attributeDistribution& distribution)
{
    uint32_t& milli = distribution.parameter;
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

std::string exponentText(const attributeDistribution& distribution)
{
    const uint32_t zipfMilli = distribution.parameter;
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

[[noreturn]] void weightsFailed(uint32_t cardinality, uint32_t zipfMilli)
{
    throw thrownFailure(failWith(2, "The Zipf weights of cardinality " + std::to_string(cardinality) + " and S = " +
                                        std::to_string(zipfMilli) + "/1000 do not add up"));
}

valueTable buildTable(uint32_t cardinality, const attributeDistribution& distribution)
{
    return buildZipfTable(cardinality, distribution.parameter);
}

std::unique_ptr<valueSampler> makeSampler(const attributeColumns& columns, size_t window)
{
    return makeTableSampler(columns, window, zipfDistribution, buildTable);
}

}  // namespace

const distributionEntry zipfDistribution = {
    .name = "zipf",
    .parameter = "S",
    .weights = "1/k^S: value 1 the most frequent, S a decimal from 0.01 to 5 with at most 3 decimals",
    .largestCardinality = largestZipfCardinality,
    .concentrated = true,
    .readParameter = readExponent,
    .parameterText = exponentText,
    .makeSampler = makeSampler,
};

std::vector<uint32_t> zipfWeights(uint32_t cardinality, uint32_t zipfMilli)
{
    std::vector<double> t = inversePowers(cardinality, zipfMilli);
    std::vector<uint32_t> weights;
    if (!sharesOfTheStream(t, weights)) weightsFailed(cardinality, zipfMilli);
    return weights;
}

zipfTable buildZipfTable(uint32_t cardinality, uint32_t zipfMilli)
{
    zipfTable table;
    static_cast<valueTable&>(table) = tableOfWeights(zipfWeights(cardinality, zipfMilli));
    table.cardinality = cardinality;
    table.zipfMilli = zipfMilli;
    return table;
}
