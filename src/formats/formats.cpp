// The registry of record formats: one line per format.

#include "formats/recordFormat.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "formats/typedCells.h"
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

std::vector<std::string> defaultColumnNames(uint32_t numberOfAttributes)
{
    std::vector<std::string> names;
    names.reserve(numberOfAttributes);
    for (uint32_t numAttr = 1; numAttr <= numberOfAttributes; ++numAttr) names.push_back("Attr" + std::to_string(numAttr));
    return names;
}

size_t widestCell(const formatEntry& format, std::span<const std::string> names, uint32_t widestValue)
{
    const size_t prefix = format.cellPrefixBytes != nullptr ? format.cellPrefixBytes(names) : 0;
    return prefix + std::max(valueTextBytes(widestValue), std::strlen(format.nullText) + 1);
}

size_t widestTypedCell(const formatEntry& format, const recordLayout& layout)
{
    const size_t prefix = format.cellPrefixBytes != nullptr ? format.cellPrefixBytes(layout.names) : 0;
    size_t widest = 0;
    for (size_t i = 0; i < layout.types.size(); ++i)
        widest = std::max(widest, widestTypedCell(format, layout.types[i], layout.cardinalities[i], layout.delimiter));
    return prefix + widest;
}
