// The geometric distribution's entry and its weights: powers of 1 - P by
// repeated multiplication of IEEE doubles, each rounded once (CMake compiles
// this file with the exact double options, see zipf.cpp), never pow.

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "distributions/distribution.h"
#include "distributions/geometric.h"
#include "distributions/parameters.h"
#include "distributions/valueTable.h"
#include "failure.h"

#if defined(__FAST_MATH__)
#error "geometric.cpp must not be built with -ffast-math: the geometric weights would differ between builds"
#endif
static_assert(FLT_EVAL_METHOD == 0, "geometric.cpp needs double arithmetic without excess precision (SSE2)");

namespace {

constexpr unsigned fractionDecimals = 9;  // P in billionths
constexpr uint64_t wholeFraction = 1000000000;

std::string readProbability(std::string_view text, attributeDistribution& distribution)
{
    uint64_t billionths = 0;
    if (!readFixedPoint(text, fractionDecimals, wholeFraction, billionths) || billionths == 0 ||
        billionths == wholeFraction)
        return "P of geometric:P is a fraction above 0 and below 1 with at most 9 decimals";
    distribution.parameter = static_cast<uint32_t>(billionths);
    return "";
}

std::string probabilityText(const attributeDistribution& distribution)
{
    return fixedPointText(distribution.parameter, fractionDecimals);
}

valueTable buildTable(uint32_t cardinality, const attributeDistribution& distribution)
{
    return tableOfWeights(geometricWeights(cardinality, distribution.parameter));
}

std::unique_ptr<valueSampler> makeSampler(const attributeColumns& columns, size_t window)
{
    return makeTableSampler(columns, window, geometricDistribution, buildTable);
}

}  // namespace

const distributionEntry geometricDistribution = {
    .name = "geometric",
    .parameter = "P",
    .weights = "(1 - P)^(k - 1): value 1 the most frequent, P a fraction above 0 and below 1 with at most 9 decimals",
    .largestCardinality = largestTableCardinality,
    .readParameter = readProbability,
    .parameterText = probabilityText,
    .makeSampler = makeSampler,
};

std::vector<uint32_t> geometricWeights(uint32_t cardinality, uint32_t billionths)
{
    // t_1 = 1, t_k = t_(k-1) (1 - P); from below 2^-200 on (no share of
    // 2^31 numbers), 0.
    const double ratio = static_cast<double>(wholeFraction - billionths) / static_cast<double>(wholeFraction);
    const double negligible = 0x1p-200;
    std::vector<double> t(size_t{cardinality} + 1, 0.0);
    double power = 1.0;
    for (size_t k = 1; k <= cardinality && power >= negligible; ++k) {
        t[k] = power;
        power *= ratio;
    }
    std::vector<uint32_t> weights;
    // Thrown rather than ending the process here: the run returns it to the program.
    if (!sharesOfTheStream(t, weights))
        throw thrownFailure(failWith(2, "The geometric weights of cardinality " + std::to_string(cardinality) +
                                            " and P = " + std::to_string(billionths) + "/1000000000 do not add up"));
    return weights;
}
