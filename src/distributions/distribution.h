// The distributions that an attribute's values may follow over 1..c, each in
// a file of its own, and their registry. Each cell takes exactly one number x
// of the stream, 0 <= x < 2^31, and its value is a function of x and of its
// attribute's weights alone; a roll-up's is a function of another attribute's
// value in the same record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The stream's numbers run from 0 to 2^31 - 1 (glibc's RAND_MAX).
constexpr uint64_t streamRange = uint64_t{1} << 31;

struct distributionEntry;
extern const distributionEntry linearDistribution;

// One attribute's distribution: which one, and its parameter (1000 S for zipf:S).
struct attributeDistribution {
    const distributionEntry* entry = &linearDistribution;
    uint32_t parameter = 0;
    bool operator==(const attributeDistribution&) const = default;
};

// What a distribution draws with in one run: its tables for the attributes
// that follow it. Shared read-only by the threads.
struct valueSampler {
    virtual ~valueSampler() = default;
    // The values of count cells, from their numbers, the first cell being of
    // attribute index first (0 <= first < attributes) and all of them of
    // attributes that follow this distribution, but for roll-ups, whose
    // values it may set to anything (they are filled in afterwards); count
    // is at most the window that the sampler was made for.
    virtual void sample(size_t first, const uint32_t* numbers, uint32_t* values, size_t count) const = 0;
};

// Every attribute's cardinality and distribution, in attribute order.
struct attributeColumns {
    std::span<const uint32_t> cardinalities;
    std::span<const attributeDistribution> distributions;
};

// Every fact of one distribution, given by name ({.name = "zipf", ...}); a
// field left out is the default below.
struct distributionEntry {
    const char* name = nullptr;       // as an item names it: "zipf" of zipf:S
    const char* parameter = nullptr;  // the name of its parameter, "S" of zipf:S; null when it takes none
    const char* weights = nullptr;    // for --help: the weight of value k
    uint32_t largestCardinality = 0;
    // The parameter from the text after "name:"; "" or why it is refused.
    std::string (*readParameter)(std::string_view text, uint32_t& parameter) = nullptr;
    // The parameter as an item writes it, "1.2" of zipf:1.2.
    std::string (*parameterText)(uint32_t parameter) = nullptr;
    // The tables of the attributes that follow this distribution, for blocks
    // of up to window cells starting at any attribute; null for a roll-up.
    // Throws std::bad_alloc.
    std::unique_ptr<valueSampler> (*makeSampler)(const attributeColumns& columns, size_t window) = nullptr;
    // Set for a distribution whose value is made from that of another
    // attribute of the same record, the one that its parameter numbers
    // (from 1): its sampler leaves the values alone and the run fills them
    // in once the whole record is drawn (see sampling/sampler.h). The number
    // drawn for its cell is still taken, and dropped.
    bool fromAttribute = false;
};

// Every distribution, the default (linear) first.
std::span<const distributionEntry* const> distributionRegistry();

// As an item writes it: "linear", "uniform", "zipf:1.2".
std::string distributionName(attributeDistribution distribution);

// The distributions of all attributes, as a --distribution list gives them:
// one for every attribute that no later item names, and the named ones.
struct distributionList {
    attributeDistribution every;
    // (attribute index from 0, its distribution), sorted by index, one per index.
    std::vector<std::pair<uint32_t, attributeDistribution>> named;
};

// Reads a --distribution list (comma-separated items, each D or A=D, later
// items winning). numberOfAttributes bounds A; 0 leaves A unbounded.
// Returns "" or the one-line message that names the first bad item.
std::string readDistributionList(const char* text, uint32_t numberOfAttributes, distributionList& list);

// The distribution of the attribute of index attribute (from 0).
attributeDistribution distributionOf(const distributionList& list, uint32_t attribute);

// Whether every attribute follows the default distribution, as without --distribution.
bool allDefault(const distributionList& list);

// "linear, uniform or zipf:S", as a message lists the distributions.
std::string distributionChoices();

// Entries of a cyclic table for blocks of up to window cells starting at any
// attribute: attribute i % attributes at index i.
inline size_t cyclicEntries(size_t attributes, size_t window)
{
    return attributes + window;
}
