// The roll-up distribution's entry: rollup:K, K the number of an attribute.
// Its values are filled in by the run from K's, and the number of its cell
// drawn by the sampler of the attribute before it (see sampling/sampler.h),
// so it has no sampler of its own.

#include <string>
#include <string_view>

#include "decimal.h"
#include "distributions/distribution.h"
#include "distributions/rollup.h"

namespace {

std::string readAttribute(std::string_view text, attributeDistribution& distribution)
{
    return readAttributeNumber(text, "K of rollup:K", distribution.parameter);
}

std::string attributeText(const attributeDistribution& distribution)
{
    return std::to_string(distribution.parameter);
}

}  // namespace

const distributionEntry rollupDistribution = {
    .name = "rollup",
    .parameter = "K",
    .weights = "ceil(v c / cK) of the value v of attribute K in the same record, whose cardinality cK is at least c: "
               "K determines it, a hierarchy to roll up",
    .largestCardinality = 2147483647,
    .readParameter = readAttribute,
    .parameterText = attributeText,
    .fromAttribute = true,
    .itemsCalled = "roll-ups",
};

std::string readAttributeNumber(std::string_view text, const char* what, uint32_t& attribute)
{
    uint64_t value = 0;
    if (!readDigits(text, UINT32_MAX, value) || value == 0) return std::string(what) + " is the number of an attribute, from 1";
    attribute = static_cast<uint32_t>(value);
    return "";
}
