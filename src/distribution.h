#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// How the values of one attribute are spread over its domain 1..c. Each cell
// still takes exactly one number x of the stream, 0 <= x < 2^31, and its
// value is a function of x and the attribute's weights alone.
enum class distributionKind : uint8_t {
    linear,   // value k with weight k (x mod T + 1, then the triangle rule)
    uniform,  // every value equally likely: floor(x c / 2^31) + 1
    zipf,     // value k with weight proportional to 1 / k^S, from a table of integer weights
};

struct attributeDistribution {
    distributionKind kind = distributionKind::linear;
    uint32_t zipfMilli = 0;  // 1000 S of zipf:S, 10 to 5000
    bool operator==(const attributeDistribution&) const = default;
};

// The distributions of all attributes, as a --distribution list gives them:
// one for every attribute that no later item names, and the named ones.
struct distributionPlan {
    attributeDistribution every;
    // (attribute index from 0, its distribution), sorted by index, one per index.
    std::vector<std::pair<uint32_t, attributeDistribution>> named;
};

// The stream's numbers run from 0 to 2^31 - 1 (glibc's RAND_MAX).
constexpr uint64_t streamRange = uint64_t{1} << 31;
// The largest cardinality of each distribution: linear's triangle total must
// fit a signed 32-bit integer; a uniform value is any 32-bit positive
// integer; a Zipf table takes about 12 bytes a value (see zipfTable).
constexpr uint32_t largestUniformCardinality = 2147483647;
constexpr uint32_t largestZipfCardinality = 10000000;

// Reads a --distribution list (comma-separated items, each D or A=D, later
// items winning) into plan. numberOfAttributes bounds A; 0 leaves A unbounded.
// Returns "" or the one-line message that names the first bad item.
std::string readDistributionList(const char* text, uint32_t numberOfAttributes, distributionPlan& plan);

// The distribution of the attribute of index attribute (from 0).
attributeDistribution distributionOf(const distributionPlan& plan, uint32_t attribute);

// Whether every attribute is linear, as without --distribution.
bool allLinear(const distributionPlan& plan);

// As a --distribution item writes it: "linear", "uniform", "zipf:1.2".
std::string distributionName(attributeDistribution distribution);

uint32_t largestCardinalityOf(distributionKind kind);

// --- Uniform -----------------------------------------------------------------

// Every value gets floor(2^31 / c) or that plus one of the 2^31 numbers, the
// values in order of the numbers; no division.
inline uint32_t uniformValue(uint32_t drawn, uint32_t cardinality)
{
    return static_cast<uint32_t>((uint64_t{drawn} * cardinality) >> 31) + 1;
}

// --- Zipf --------------------------------------------------------------------

// The integer weights w_1..w_c of zipf:S over 1..c (index 0 unused, 0), summing
// to exactly 2^31; see the README for the rule, which uses only + - * / and
// sqrt of IEEE doubles, so that every build computes the same weights.
std::vector<uint32_t> zipfWeights(uint32_t cardinality, uint32_t zipfMilli);

// The cumulative weights W_0 = 0 < ... <= W_c = 2^31, and a guide: for each
// of the 2^g slices of the stream's range (2^g the smallest power of two not
// below c), the value of its first number. A number's value is at most a few
// steps from its slice's entry, less than one on average.
struct zipfTable {
    uint32_t cardinality = 0;
    uint32_t zipfMilli = 0;
    std::vector<uint32_t> cumulative;  // c + 1 entries
    std::vector<uint32_t> guide;       // 2^g entries
    unsigned guideShift = 31;          // 31 - g
};

zipfTable buildZipfTable(uint32_t cardinality, uint32_t zipfMilli);

// The k with W_{k-1} <= drawn < W_k.
inline uint32_t zipfValue(const uint32_t* cumulative, const uint32_t* guide, unsigned guideShift, uint32_t drawn)
{
    uint32_t k = guide[drawn >> guideShift];
    while (cumulative[k] <= drawn) ++k;
    return k;
}

inline uint32_t zipfValue(const zipfTable& table, uint32_t drawn)
{
    return zipfValue(table.cumulative.data(), table.guide.data(), table.guideShift, drawn);
}
