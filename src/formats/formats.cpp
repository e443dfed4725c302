// The registry of record formats: one line per format.

#include "formats/recordFormat.h"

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
    std::string choices;
    const size_t last = std::size(registry) - 1;
    for (size_t i = 0; i < last; ++i) choices += std::string(registry[i]->name) + (i + 1 < last ? ", " : "");
    return choices + " or " + registry[last]->name;
}
