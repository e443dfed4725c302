// The registry of types (one line per type), and the --type list that
// chooses one for each attribute.

#include <algorithm>
#include <string>

#include "text/lists.h"
#include "types/columnType.h"
#include "types/typeEntries.h"

namespace {

// Turns the text of a type choice into a columnType and back. An item is split at its first colon,
// its name looked up in one table, and the rest handed to the matching entry's own reader.
// Messages and the list of choices come from the same table, in its order, so a new row reaches
// them all.
const typeEntry* const registry[] = {
    &intType,
    &dateType,
    &timestampType,
    &decimalType,
    &labelType,
    &textType,
    &uuidType,
};

std::string itemForm(const typeEntry& entry)
{
    // Nothing is put between the two, so the parameters text has to bring its own colon.
    return entry.parameters == nullptr ? entry.name : std::string(entry.name) + entry.parameters;
}

// One item without its attribute; returns "" or why it is refused.
std::string readItem(std::string_view item, columnType& type)
{
    // Without a colon, substr takes the whole item as the name; "a:b:c" gives "a" and leaves "b:c"
    // as parameters.
    const size_t colon = item.find(':');
    const std::string_view name = item.substr(0, colon);
    for (const typeEntry* entry : registry) {
        if (name != entry->name) continue;
        if (colon != std::string_view::npos && entry->parameters == nullptr)
            return std::string(entry->name) + " takes no parameters";
        if (colon == std::string_view::npos && entry->parameterNeeded)
            return std::string(entry->name) + " needs its parameter: " + itemForm(*entry);
        // An entry that needs its parameter passes this check, so its reader gets the empty text.
        if (colon != std::string_view::npos && colon + 1 == item.size() && !entry->parameterNeeded)
            return std::string(entry->name) + " has nothing after its colon: " + itemForm(*entry);
        // From here on type is overwritten, even if the reader then refuses the parameters.
        type = columnType();
        type.entry = entry;
        if (colon == std::string_view::npos) return entry->readParameters != nullptr ? entry->readParameters("", type) : "";
        type.parameters = std::string(item.substr(colon + 1));
        // Called without a null check: an entry that sets parameters must set readParameters too.
        return entry->readParameters(item.substr(colon + 1), type);
    }
    return "a type is " + typeChoices();
}

}  // namespace

std::span<const typeEntry* const> typeRegistry()
{
    return registry;
}

std::string typeName(const columnType& type)
{
    // An optional parameter left out gives the bare name, with no trailing colon.
    if (type.entry->parameters == nullptr || type.parameters.empty()) return type.entry->name;
    return std::string(type.entry->name) + ":" + type.parameters;
}

bool isPlain(const columnType& type)
{
    return type.entry == &intType && type.start == 0;
}

std::string typeChoices()
{
    std::vector<std::string> forms;
    for (const typeEntry* each : registry) forms.push_back(itemForm(*each));
    return choiceList(forms);
}

std::string readTypeList(const char* text, uint32_t numberOfAttributes, typeList& list)
{
    return readAttributeList("type", text, numberOfAttributes, list, readItem);
}

columnType typeOf(const typeList& list, uint32_t attribute)
{
    return valueOf(list, attribute);
}

bool allPlain(const typeList& list)
{
    // The list's every must be plain too, even if named covers each attribute.
    return isPlain(list.every) &&
           std::all_of(list.named.begin(), list.named.end(), [](const auto& one) { return isPlain(one.second); });
}
