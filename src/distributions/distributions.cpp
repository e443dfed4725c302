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

// Turns the text of a --distribution item into an entry pointer plus parameters, and back into
// text. Parsing and the list of choices in messages both walk this one table, so an entry added
// here is accepted and listed at once. The order matters: allDefault takes the first element as
// the default, which must stay the entry that attributeDistribution starts with.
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

// One item without its attribute; returns "" or why it is refused.
std::string readItem(std::string_view item, attributeDistribution& distribution)
{
    const size_t colon = item.find(':');
    const std::string_view name = item.substr(0, colon);
    for (const distributionEntry* entry : registry) {
        // The colon must be there exactly when the entry takes a parameter, so "zipf" and
        // "linear:3" both fall through to the message below.
        if (name != entry->name || (colon == std::string_view::npos) != (entry->parameter == nullptr)) continue;
        // Starts from a fresh value, so that no parameter set earlier survives; a refused
        // parameter therefore still leaves distribution changed.
        distribution = attributeDistribution();
        distribution.entry = entry;
        if (entry->parameter == nullptr) return "";
        // Only the first colon splits the item: follow:2:0.5 hands "2:0.5" to its entry.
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
    // An entry that names a parameter must also set parameterText, which is called here unchecked.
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
    return readAttributeList("distribution", text, numberOfAttributes, list, readItem);
}

attributeDistribution distributionOf(const distributionList& list, uint32_t attribute)
{
    return valueOf(list, attribute);
}

bool allDefault(const distributionList& list)
{
    const distributionEntry* first = registry[0];
    // Entries are compared by address, so a list that names attributes only to make them linear
    // still counts as default.
    return list.every.entry == first && std::all_of(list.named.begin(), list.named.end(),
                                                    [&](const auto& one) { return one.second.entry == first; });
}
