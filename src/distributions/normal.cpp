// The normal distribution's entry and its weights. The masses come from
// IEEE doubles with + - * / and sqrt alone, each rounded once (CMake
// compiles this file with the exact double options, see zipf.cpp): an
// exponential and the normal's tail of their own, no exp or erf of a libm,
// whose results differ between builds. scripts/normal-geometric-weights
// follows the same steps in Python.

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "distributions/distribution.h"
#include "distributions/normal.h"
#include "distributions/parameters.h"
#include "distributions/valueTable.h"
#include "failure.h"

#if defined(__FAST_MATH__)
#error "normal.cpp must not be built with -ffast-math: the normal weights would differ between builds"
#endif
static_assert(FLT_EVAL_METHOD == 0, "normal.cpp needs double arithmetic without excess precision (SSE2)");

namespace {

// --- The item ------------------------------------------------------------------

constexpr unsigned milliDecimals = 3;
constexpr uint64_t largestMilli = uint64_t{2147483647} * 1000;

std::string readMeanAndDeviation(std::string_view text, attributeDistribution& distribution)
{
    const char* const why = "MEAN and SD of normal:MEAN:SD are decimals with at most 3 decimals, MEAN from "
                            "-2147483647 to 2147483647, SD from 0.001 to 2147483647";
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return why;
    int64_t mean = 0;
    uint64_t deviation = 0;
    if (!readSignedFixedPoint(text.substr(0, colon), milliDecimals, largestMilli, mean) ||
        !readFixedPoint(text.substr(colon + 1), milliDecimals, largestMilli, deviation) || deviation == 0)
        return why;
    distribution.second = mean;
    distribution.third = static_cast<int64_t>(deviation);
    return "";
}

std::string meanAndDeviationText(const attributeDistribution& distribution)
{
    return signedFixedPointText(distribution.second, milliDecimals) + ":" +
           fixedPointText(static_cast<uint64_t>(distribution.third), milliDecimals);
}

// --- The normal's tail -----------------------------------------------------------

// e^y for -700 <= y <= 710: y = n ln 2 + r with |r| <= ln 2 / 2 (ln 2 in two
// parts, the first with trailing zeros so that n times it is exact), e^r from
// its Taylor polynomial to r^20 / 20!, times 2^n made from its bits.
double exponential(double y)
{
    const double ln2High = 0x1.62e42fee00000p-1;
    const double ln2Low = 0x1.a39ef35793c76p-33;
    const double n = std::floor(y * 1.4426950408889634 + 0.5);
    const double r = (y - n * ln2High) - n * ln2Low;
    double p = 1.0;
    for (int i = 20; i >= 1; --i) p = 1.0 + p * r / i;
    const uint64_t bits = static_cast<uint64_t>(static_cast<int64_t>(n) + 1023) << 52;
    double power;
    memcpy(&power, &bits, sizeof power);
    return p * power;
}

// The Mills ratio R(x) = Q(x) / phi(x) for x >= 0 (Q the upper tail, phi the
// density): below 2.5 from Marsaglia's series, Q(x) = 1/2 - phi(x) (x + x^3/3 +
// x^5/(3 5) + ...), summed until a term no longer moves the sum; above, from
// the continued fraction 1 / (x + 1 / (x + 2 / (x + 3 / (x + ...)))) taken to a
// depth that leaves it within 10^-16.
double millsRatio(double x)
{
    if (x < 2.5) {
        const double square = x * x;
        double term = x;
        double sum = x;
        for (double n = 3.0;; n += 2.0) {
            term = term * square / n;
            const double next = sum + term;
            if (next == sum) break;
            sum = next;
        }
        const double rootTwoPi = std::sqrt(2.0 * 3.141592653589793);
        return 0.5 * rootTwoPi * exponential(square * 0.5) - sum;
    }
    const int depth = x < 4.0 ? 100 : x < 8.0 ? 40 : 20;
    double f = x;
    for (int n = depth; n >= 1; --n) f = x + n / f;
    return 1.0 / f;
}

// Q(x) e^(a^2 / 2) for x >= a >= 0: the tail beyond x relative to the
// density at a, so that values far from the mean keep their proportions
// where Q itself would underflow; 0 where it is below e^-700.
double scaledTail(double x, double a)
{
    const double exponent = (x - a) * (x + a) * 0.5;
    if (exponent > 700.0) return 0.0;
    const double inverseRootTwoPi = 1.0 / std::sqrt(2.0 * 3.141592653589793);
    return exponential(-exponent) * millsRatio(x) * inverseRootTwoPi;
}

// Thrown rather than ending the process here: the run returns it to the program.
[[noreturn]] void weightsFailed(uint32_t cardinality, int64_t meanMilli, int64_t deviationMilli)
{
    throw thrownFailure(failWith(2, "The normal weights of cardinality " + std::to_string(cardinality) + ", MEAN = " +
                                        std::to_string(meanMilli) + "/1000 and SD = " + std::to_string(deviationMilli) +
                                        "/1000 do not add up"));
}

// --- Sampling ------------------------------------------------------------------

valueTable buildTable(uint32_t cardinality, const attributeDistribution& distribution)
{
    return tableOfWeights(normalWeights(cardinality, distribution.second, distribution.third));
}

std::unique_ptr<valueSampler> makeSampler(const attributeColumns& columns, size_t window)
{
    return makeTableSampler(columns, window, normalDistribution, buildTable);
}

}  // namespace

const distributionEntry normalDistribution = {
    .name = "normal",
    .parameter = "MEAN:SD",
    .weights = "the normal density's mass on [k - 0.5, k + 0.5), MEAN and SD decimals with at most 3 decimals, SD "
               "above 0",
    .largestCardinality = largestTableCardinality,
    .readParameter = readMeanAndDeviation,
    .parameterText = meanAndDeviationText,
    .makeSampler = makeSampler,
};

std::vector<uint32_t> normalWeights(uint32_t cardinality, int64_t meanMilli, int64_t deviationMilli)
{
    const double mean = static_cast<double>(meanMilli) / 1000.0;
    const double deviation = static_cast<double>(deviationMilli) / 1000.0;
    // z[j]: the lower end j - 0.5 of value j, standardized; z[c + 1] the upper end of c.
    std::vector<double> z(size_t{cardinality} + 2);
    for (size_t j = 1; j <= size_t{cardinality} + 1; ++j) z[j] = (static_cast<double>(j) - 0.5 - mean) / deviation;
    // a: the distance from the mean to the nearest point of [0.5, c + 0.5].
    const double a = z[1] > 0.0 ? z[1] : z[cardinality + 1] < 0.0 ? -z[cardinality + 1] : 0.0;
    std::vector<double> tail(size_t{cardinality} + 2);
    for (size_t j = 1; j <= size_t{cardinality} + 1; ++j) tail[j] = scaledTail(std::fabs(z[j]), a);
    // Each value's mass between its ends, relative to the density at a.
    std::vector<double> t(size_t{cardinality} + 1, 0.0);
    for (size_t k = 1; k <= cardinality; ++k) {
        double mass;
        if (z[k] >= 0.0) mass = tail[k] - tail[k + 1];
        else if (z[k + 1] <= 0.0) mass = tail[k + 1] - tail[k];
        else mass = 1.0 - tail[k] - tail[k + 1];
        t[k] = mass > 0.0 ? mass : 0.0;
    }
    std::vector<uint32_t> weights;
    if (!sharesOfTheStream(t, weights)) weightsFailed(cardinality, meanMilli, deviationMilli);
    return weights;
}
