// A list of one value per attribute, as --distribution and --type take it:
// comma-separated items V (every attribute) or A=V (attribute A, from 1),
// later items winning; and the value of one attribute.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/lists.h"

template <typename Value>
struct attributeList {
    Value every{};
    // (attribute index from 0, its value), sorted by index, one per index.
    std::vector<std::pair<uint32_t, Value>> named;
};

// Takes "A=" off item where an = comes before the first colon (a value's
// parameter, a file's name, may hold one after it), setting attribute to A;
// else attribute 0, every attribute. "" or why A is refused.
std::string takeAttributeNumber(std::string_view& item, uint32_t numberOfAttributes, uint32_t& attribute);

// Reads the items of text for --option; readValue(item without "A=", value)
// gives "" or why the value is refused. numberOfAttributes bounds A; 0 leaves
// A unbounded. Returns "" or the one-line message that names the first bad item.
template <typename Value, typename Reader>
std::string readAttributeList(const char* option, const char* text, uint32_t numberOfAttributes,
                              attributeList<Value>& list, Reader readValue)
{
    attributeList<Value> read;
    for (const std::string_view item : splitList(text)) {
        std::string_view rest = item;
        uint32_t attribute = 0;
        Value value{};
        std::string why = takeAttributeNumber(rest, numberOfAttributes, attribute);
        if (why.empty()) why = readValue(rest, value);
        if (!why.empty()) return "Invalid item in --" + std::string(option) + ": \"" + std::string(item) + "\" (" + why + ")";
        if (attribute == 0) {
            read.every = value;
            read.named.clear();
        } else {
            read.named.emplace_back(attribute - 1, value);
        }
    }
    // Sorted by attribute, and of the items that name the same one, the last.
    std::stable_sort(read.named.begin(), read.named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<uint32_t, Value>> kept;
    for (const auto& one : read.named) {
        if (!kept.empty() && kept.back().first == one.first) kept.back() = one;
        else kept.push_back(one);
    }
    read.named = std::move(kept);
    list = std::move(read);
    return "";
}

// The value of the attribute of index attribute (from 0).
template <typename Value>
Value valueOf(const attributeList<Value>& list, uint32_t attribute)
{
    auto at = std::lower_bound(list.named.begin(), list.named.end(), attribute,
                               [](const auto& one, uint32_t index) { return one.first < index; });
    return at != list.named.end() && at->first == attribute ? at->second : list.every;
}
