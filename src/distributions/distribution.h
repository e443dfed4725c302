// The distributions that an attribute's values may follow over 1..c, each in
// a file of its own, and their registry. Each cell takes exactly one number x
// of the stream, 0 <= x < 2^31, and its value is a function of x and of its
// attribute's weights alone; a roll-up's is a function of another attribute's
// value in the same record, a sorted or cyclic one's of its record's number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/attributeList.h"

// The stream's numbers run from 0 to 2^31 - 1 (glibc's RAND_MAX).
constexpr uint64_t streamRange = uint64_t{1} << 31;

struct distributionEntry;
extern const distributionEntry linearDistribution;

// One attribute's distribution: which one, and its parameters as its entry
// reads them from the item.
struct attributeDistribution {
    const distributionEntry* entry = &linearDistribution;
    // The first or only parameter: 1000 S of zipf:S, K of rollup:K and of
    // follow:K:P, P of geometric:P in billionths.
    uint32_t parameter = 0;
    // Further ones: P of follow:K:P in billionths; MEAN and SD of
    // normal:MEAN:SD in thousandths.
    int64_t second = 0;
    int64_t third = 0;
    std::string file = {};  // FILE of weights:FILE, as the item names it
    // What the plan read from the file, for the attribute's cardinality
    // (see distributionEntry::readFile); null before.
    std::shared_ptr<const std::vector<uint64_t>> weights = {};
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
    // cell is the number of the first cell in the whole dataset, from 0
    // (cell % attributes == first), for distributions whose values depend on
    // the record.
    virtual void sample(uint64_t cell, size_t first, const uint32_t* numbers, uint32_t* values,
                        size_t count) const = 0;
};

// Every attribute's cardinality and distribution, in attribute order, and
// what some distributions need of the run.
struct attributeColumns {
    std::span<const uint32_t> cardinalities;
    std::span<const attributeDistribution> distributions;
    uint64_t records = 0;  // of the whole dataset, not the part
    uint32_t seed = 1;
};

// Every fact of one distribution, given by name ({.name = "zipf", ...}); a
// field left out is the default below.
struct distributionEntry {
    const char* name = nullptr;       // as an item names it: "zipf" of zipf:S
    const char* parameter = nullptr;  // the name of its parameter, "S" of zipf:S; null when it takes none
    const char* weights = nullptr;    // for --help: the weight of value k
    uint32_t largestCardinality = 0;
    // Whether its values may heap up on a few (Zipf's, a file's weights), so
    // that a compressor packs them tighter than anything that only narrows
    // their bits (a writer of columns chooses its encoding by it).
    bool concentrated = false;
    // The parameters from the text after "name:"; "" or why it is refused.
    std::string (*readParameter)(std::string_view text, attributeDistribution& distribution) = nullptr;
    // The parameters as an item writes them, "1.2" of zipf:1.2.
    std::string (*parameterText)(const attributeDistribution& distribution) = nullptr;
    // For a distribution that reads a file (weights:FILE): reads it for an
    // attribute of cardinality c into distribution.weights; "" or the
    // one-line message that says why it cannot (the run ends with status 2).
    std::string (*readFile)(attributeDistribution& distribution, uint32_t cardinality) = nullptr;
    // The tables of the attributes that follow this distribution, for blocks
    // of up to window cells starting at any attribute; null for a roll-up,
    // whose number the sampler of the attribute before it draws. Throws
    // std::bad_alloc.
    std::unique_ptr<valueSampler> (*makeSampler)(const attributeColumns& columns, size_t window) = nullptr;
    // Set for a distribution whose value is made from that of another
    // attribute of the same record, the one that its parameter numbers
    // (from 1): the run fills its values in once the whole record is drawn
    // (see sampling/sampler.h), for every cell of a roll-up, for the cells
    // that its sampler marks of follow:K:P.
    bool fromAttribute = false;
    // Of those, what a message calls the items: "roll-ups".
    const char* itemsCalled = nullptr;
    // Where some attribute follows this distribution, the one whose cells its
    // sampler draws too (follow:K:P draws uniform's: its other cells are
    // uniform ones), so that a record of both is one run of one sampler.
    const distributionEntry* alsoDraws = nullptr;
};

// Every distribution, the default (linear) first.
std::span<const distributionEntry* const> distributionRegistry();

// As an item writes it: "linear", "uniform", "zipf:1.2", "weights:w.txt".
std::string distributionName(const attributeDistribution& distribution);

// The distributions of all attributes, as a --distribution list gives them:
// one for every attribute that no later item names, and the named ones.
using distributionList = attributeList<attributeDistribution>;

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
