// The registry of record formats: one line per format.

#include "formats/recordFormat.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "formats/valueText.h"
#include "text/lists.h"

namespace {

const formatEntry* const registry[] = {
    &csvFormat,
    &jsonLinesFormat,
    &parquetFormat,
};

}  // namespace

std::span<const formatEntry* const> formatRegistry()
{
    return registry;
}

const formatEntry* formatNamed(std::string_view name)
{
    for (const formatEntry* each : registry)
        if (name == each->name) return each;
    return nullptr;
}

std::string formatChoices()
{
    std::vector<std::string> names;
    for (const formatEntry* each : registry) names.emplace_back(each->name);
    return choiceList(names);
}

size_t widestCell(const formatEntry& format, uint32_t numberOfAttributes, uint32_t widestValue)
{
    const size_t prefix = format.cellPrefixBytes != nullptr ? format.cellPrefixBytes(numberOfAttributes) : 0;
    return prefix + std::max(valueTextBytes(widestValue), std::strlen(format.nullText) + 1);
}
