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

// Keeps the table of output formats and answers questions from it: lookup by name, the list of
// choices, default column names and upper bounds on text sizes. Lookup and choices both walk this
// array, so an entry added here reaches both, in this order. The width functions take a format
// entry or the column descriptions instead and keep no state.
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

// The match is exact and case-sensitive: "jsonl" is found, "JSONL" gives null. The entry returned
// is static, so the caller must not free it.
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

// Numbers start at 1: 3 gives Attr1, Attr2, Attr3, and 0 an empty list.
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
    // The 1 is for the separator after the null text: JSON's null takes 4 + 1 = 5 bytes.
    return prefix + std::max(valueTextBytes(widestValue), std::strlen(format.nullText) + 1);
}

size_t widestTypedCell(const formatEntry& format, const recordLayout& layout)
{
    const size_t prefix = format.cellPrefixBytes != nullptr ? format.cellPrefixBytes(layout.names) : 0;
    size_t widest = 0;
    // The widest value and the widest prefix may come from different columns, so their sum is a
    // bound that no cell need reach.
    for (size_t i = 0; i < layout.types.size(); ++i)
        widest = std::max(widest, widestTypedCell(format, layout.types[i], layout.cardinalities[i], layout.delimiter));
    return prefix + widest;
}

epilogueWidths epilogueWidthsOf(std::span<const std::string> names, std::span<const columnType> types,
                                std::span<const uint32_t> cardinalities)
{
    epilogueWidths widths;
    for (const std::string& name : names) {
        widths.name = std::max<uint64_t>(widths.name, name.size());
        widths.madeFrom += name.size() + 1;
    }
    for (size_t i = 0; i < types.size(); ++i) {
        const columnType& type = types[i];
        const uint32_t c = cardinalities[i];
        switch (type.entry->storage(type, c)) {
        case storedAs::int32:
        case storedAs::int64:
            widths.end = std::max<uint64_t>(widths.end, 8);
            break;
        case storedAs::fixed16:
            widths.end = std::max<uint64_t>(widths.end, 16);
            break;
        case storedAs::byteArray:
            // Texts have no fixed size, so the bound comes from the type and its cardinality.
            widths.end = std::max<uint64_t>(widths.end, type.entry->widestText(type, c));
            break;
        }
        // The item in the command and in the list of types, and a label
        // file's name, size and checksum.
        widths.madeFrom += 2 * (typeName(type).size() + 12) + (type.labels != nullptr ? type.file.size() + 64 : 0);
    }
    return widths;
}
