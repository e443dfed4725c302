// Cutting lists into items and joining choices, and the attribute that an
// item of a per-attribute list names.

#include "text/lists.h"

#include "decimal.h"
#include "text/attributeList.h"

namespace {

// Cuts option text into trimmed items and builds lists back into strings. The views given out
// point into the caller's text, which must outlive them. takeAttributeNumber narrows such a view
// in place.
std::string_view withoutBlanks(std::string_view item)
{
    const size_t first = item.find_first_not_of(" \t");
    // A blank item must leave here: substr from npos would throw std::out_of_range.
    if (first == std::string_view::npos) return item.substr(item.size());
    return item.substr(first, item.find_last_not_of(" \t") + 1 - first);
}

}  // namespace

std::vector<std::string_view> splitList(std::string_view text, char separator)
{
    std::vector<std::string_view> items;
    for (;;) {
        const size_t at = text.find(separator);
        items.push_back(withoutBlanks(text.substr(0, at)));
        // Tested after the push, so "a," still gives its last, empty item.
        if (at == std::string_view::npos) return items;
        text = text.substr(at + 1);
    }
}

std::string joinList(std::span<const std::string> items)
{
    std::string list;
    for (size_t i = 0; i < items.size(); ++i) list += (i > 0 ? "," : "") + items[i];
    return list;
}

std::string choiceList(std::span<const std::string> choices)
{
    std::string joined;
    for (size_t i = 0; i < choices.size(); ++i) {
        // Of three choices, the second is preceded by ", " and the third by " or ".
        if (i > 0) joined += i + 1 == choices.size() ? " or " : ", ";
        joined += choices[i];
    }
    return joined;
}

std::string takeAttributeNumber(std::string_view& item, uint32_t numberOfAttributes, uint32_t& attribute)
{
    attribute = 0;
    const size_t equals = item.find('=');
    // Without a colon find gives npos, above every position, so the = counts; in "f:a=b" the colon
    // at 1 comes first and the item stays whole.
    if (equals == std::string_view::npos || equals > item.find(':')) return "";
    uint64_t value = 0;
    const bool valid = readDigits(item.substr(0, equals), UINT32_MAX, value);
    // 0 is refused because attribute 0 stands for every attribute.
    if (!valid || value == 0 || (numberOfAttributes != 0 && value > numberOfAttributes)) {
        if (numberOfAttributes == 0) return "attributes are numbered from 1";
        return "attributes are numbered from 1 to " + std::to_string(numberOfAttributes);
    }
    attribute = static_cast<uint32_t>(value);
    item = item.substr(equals + 1);
    return "";
}
