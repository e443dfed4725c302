// The registry of distributions (one line per distribution), and the
// --distribution list that chooses one for each attribute.

#include <algorithm>
#include <string>

#include "decimal.h"
#include "distributions/cycle.h"
#include "distributions/distribution.h"
#include "distributions/follow.h"
#include "distributions/geometric.h"
#include "distributions/normal.h"
#include "distributions/rollup.h"
#include "distributions/sorted.h"
#include "distributions/uniform.h"
#include "distributions/weights.h"
#include "distributions/zipf.h"
#include "text/lists.h"

namespace {

const distributionEntry* const registry[] = {
    &linearDistribution,
    &uniformDistribution,
    &zipfDistribution,
    &normalDistribution,
    &geometricDistribution,
    &weightsDistribution,
    &sortedDistribution,
    &cycleDistribution,
    &rollupDistribution,
    &followDistribution,
};

std::string itemForm(const distributionEntry& entry)
{
    return entry.parameter == nullptr ? entry.name : std::string(entry.name) + ":" + entry.parameter;
}

// One item; returns "" or why it is refused.
std::string readItem(std::string_view item, uint32_t numberOfAttributes, uint32_t& attribute,
                     attributeDistribution& distribution)
{
    attribute = 0;  // 0: every attribute
    // A = before the first colon numbers the attribute; one after it is the
    // parameter's (a file's name may hold one).
    const size_t equals = item.find('=');
    if (equals != std::string_view::npos && equals < item.find(':')) {
        uint64_t value = 0;
        const bool valid = readDigits(item.substr(0, equals), UINT32_MAX, value);
        if (!valid || value == 0 || (numberOfAttributes != 0 && value > numberOfAttributes)) {
            if (numberOfAttributes == 0) return "attributes are numbered from 1";
            return "attributes are numbered from 1 to " + std::to_string(numberOfAttributes);
        }
        attribute = static_cast<uint32_t>(value);
        item = item.substr(equals + 1);
    }
    const size_t colon = item.find(':');
    const std::string_view name = item.substr(0, colon);
    for (const distributionEntry* entry : registry) {
        if (name != entry->name || (colon == std::string_view::npos) != (entry->parameter == nullptr)) continue;
        distribution = attributeDistribution();
        distribution.entry = entry;
        if (entry->parameter == nullptr) return "";
        return entry->readParameter(item.substr(colon + 1), distribution);
    }
    return "a distribution is " + distributionChoices();
}

}  // namespace

std::span<const distributionEntry* const> distributionRegistry()
{
    return registry;
}

std::string distributionName(const attributeDistribution& distribution)
{
    const distributionEntry& entry = *distribution.entry;
    if (entry.parameter == nullptr) return entry.name;
    return std::string(entry.name) + ":" + entry.parameterText(distribution);
}

std::string distributionChoices()
{
    std::vector<std::string> forms;
    for (const distributionEntry* each : registry) forms.push_back(itemForm(*each));
    return choiceList(forms);
}

std::string readDistributionList(const char* text, uint32_t numberOfAttributes, distributionList& list)
{
    distributionList read;
    for (const std::string_view item : splitList(text)) {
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
    list = std::move(read);
    return "";
}

attributeDistribution distributionOf(const distributionList& list, uint32_t attribute)
{
    auto at = std::lower_bound(list.named.begin(), list.named.end(), attribute,
                               [](const auto& one, uint32_t index) { return one.first < index; });
    return at != list.named.end() && at->first == attribute ? at->second : list.every;
}

bool allDefault(const distributionList& list)
{
    const distributionEntry* first = registry[0];
    return list.every.entry == first && std::all_of(list.named.begin(), list.named.end(),
                                                    [&](const auto& one) { return one.second.entry == first; });
}
