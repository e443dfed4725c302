// The registry of types (one line per type), and the --type list that
// chooses one for each attribute.

#include <algorithm>
#include <string>

#include "decimal.h"
#include "text/lists.h"
#include "types/columnType.h"
#include "types/typeEntries.h"

namespace {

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
    return entry.parameters == nullptr ? entry.name : std::string(entry.name) + entry.parameters;
}

// One item; returns "" or why it is refused.
std::string readItem(std::string_view item, uint32_t numberOfAttributes, uint32_t& attribute, columnType& type)
{
    attribute = 0;  // 0: every attribute
    // A = before the first colon numbers the attribute; one after it is the
    // parameters' (a file's name may hold one).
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
    for (const typeEntry* entry : registry) {
        if (name != entry->name) continue;
        if (colon != std::string_view::npos && entry->parameters == nullptr)
            return std::string(entry->name) + " takes no parameters";
        if (colon == std::string_view::npos && entry->parameterNeeded)
            return std::string(entry->name) + " needs its parameter: " + itemForm(*entry);
        if (colon != std::string_view::npos && colon + 1 == item.size() && !entry->parameterNeeded)
            return std::string(entry->name) + " has nothing after its colon: " + itemForm(*entry);
        type = columnType();
        type.entry = entry;
        if (colon == std::string_view::npos) return entry->readParameters != nullptr ? entry->readParameters("", type) : "";
        type.parameters = std::string(item.substr(colon + 1));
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
    typeList read;
    for (const std::string_view item : splitList(text)) {
        uint32_t attribute;
        columnType type;
        std::string why = readItem(item, numberOfAttributes, attribute, type);
        if (!why.empty()) return "Invalid item in --type: \"" + std::string(item) + "\" (" + why + ")";
        if (attribute == 0) {
            read.every = type;
            read.named.clear();
        } else {
            read.named.emplace_back(attribute - 1, type);
        }
    }
    // Sorted by attribute, and of the items that name the same one, the last.
    std::stable_sort(read.named.begin(), read.named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<uint32_t, columnType>> kept;
    for (const auto& one : read.named) {
        if (!kept.empty() && kept.back().first == one.first) kept.back() = one;
        else kept.push_back(one);
    }
    read.named = std::move(kept);
    list = std::move(read);
    return "";
}

columnType typeOf(const typeList& list, uint32_t attribute)
{
    auto at = std::lower_bound(list.named.begin(), list.named.end(), attribute,
                               [](const auto& one, uint32_t index) { return one.first < index; });
    return at != list.named.end() && at->first == attribute ? at->second : list.every;
}

bool allPlain(const typeList& list)
{
    return isPlain(list.every) &&
           std::all_of(list.named.begin(), list.named.end(), [](const auto& one) { return isPlain(one.second); });
}
