// JSON Lines records: one object a line, {"Attr1":3,"Attr2":17} (with --key
// {"Id":1,"Attr1":3,...}), the values as numbers, a missing one null; no
// header, as every record names its fields. Typed values: dates, times,
// labels, texts and UUIDs as strings, integers and decimals as numbers.

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "formats/recordFormat.h"
#include "formats/typedCells.h"
#include "formats/valueText.h"

namespace {

// "Id": and at most 19 digits and a comma.
constexpr size_t jsonKeyBytes = 25;

constexpr const char* jsonNull = "null";

struct jsonLinesWriter : recordWriter {
    uint32_t numberOfAttributes = 0;
    bool key = false;
    valueTexts values;
    typedCells typed;  // with --type
    // Every attribute's key, "AttrN": one after the other, and where each begins.
    std::string keys;
    std::vector<size_t> keyStarts;  // numberOfAttributes + 1 entries

    // Plain values from their texts; typed ones from slots of slotBytes each
    // where every column is looked up in slots of one width, else each as
    // its kind says (withTypes).
    template <bool wide, bool withTypes = false, size_t slotBytes = 0>
    char* formatValues(uint64_t& record, uint32_t& numAttr, const uint32_t* cell, size_t block, char* text) const
    {
        const uint64_t* const texts = values.texts.data();
        const uint64_t* const lowTexts = values.lowTexts.data();
        keyText keyed;
        if (key) keyed.start("\"Id\":", record, ',');
        uint64_t keyedRecord = record;
        for (size_t k = 0; k < block; ++k) {
            if (numAttr == 0) {
                *text++ = '{';
                if (key) {
                    if (record != keyedRecord) keyed.next(keyedRecord = record);
                    text = keyed.put<jsonKeyBytes>(text);
                }
            }
            const size_t start = keyStarts[numAttr];
            const size_t length = keyStarts[numAttr + 1] - start;
            memcpy(text, keys.data() + start, length);
            if constexpr (slotBytes != 0) text = putUniformSlot<slotBytes>(typed.slotBases[numAttr], cell[k], text + length);
            else if constexpr (withTypes) text = putTyped(typed.columns[numAttr], cell[k], text + length);
            else text = putValue<wide>(texts, lowTexts, cell[k], text + length);
            if (++numAttr == numberOfAttributes) {
                text[-1] = '}';
                *text++ = '\n';
                numAttr = 0;
                ++record;
            }
        }
        return text;
    }

    char* formatBlock(uint64_t& record, uint32_t& numAttr, const uint32_t* cells, size_t count, char* out) const override
    {
        if (!typed.columns.empty()) {
            switch (typed.uniformShift) {
            case 4:
                return formatValues<false, true, 16>(record, numAttr, cells, count, out);
            case 5:
                return formatValues<false, true, 32>(record, numAttr, cells, count, out);
            case 6:
                return formatValues<false, true, 64>(record, numAttr, cells, count, out);
            default:
                return formatValues<false, true>(record, numAttr, cells, count, out);
            }
        }
        if (!values.lowTexts.empty()) return formatValues<true>(record, numAttr, cells, count, out);
        return formatValues<false>(record, numAttr, cells, count, out);
    }
};

// Appends text as the inside of a JSON string: a quote, a backslash and the
// control characters escaped, the rest (UTF-8) as it is.
void escapeInto(std::string_view text, std::string& out)
{
    bool plain = true;
    for (const char ch : text) plain &= (ch != '"') & (ch != '\\') & (static_cast<unsigned char>(ch) >= 0x20);
    if (plain) {
        out += text;
        return;
    }
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (byte < 0x20) {
            const char* const hex = "0123456789abcdef";
            out += "\\u00";
            out += hex[byte >> 4];
            out += hex[byte & 15];
        } else {
            out += ch;
        }
    }
}

// "name": before the value's text (or null) and its comma.
std::string keyOf(const std::string& name)
{
    std::string key = "\"";
    escapeInto(name, key);
    return key + "\":";
}

size_t cellPrefixBytes(std::span<const std::string> names)
{
    size_t widest = 0;
    for (const std::string& name : names) widest = std::max(widest, keyOf(name).size());
    return widest;
}

bool alwaysQuoted(const typeEntry& type, char)
{
    return type.isString;
}

void writeLabel(std::string_view label, char, std::string& out)
{
    out += '"';
    escapeInto(label, out);
    out += '"';
}

std::unique_ptr<recordWriter> makeWriter(const recordLayout& layout)
{
    const std::span<const uint32_t> cardinalities = layout.cardinalities;
    auto writer = std::make_unique<jsonLinesWriter>();
    writer->key = layout.key;
    writer->numberOfAttributes = static_cast<uint32_t>(cardinalities.size());
    if (!layout.types.empty()) writer->typed = makeTypedCells(jsonLinesFormat, layout.types, cardinalities, ',');
    else writer->values = makeValueTexts(*std::max_element(cardinalities.begin(), cardinalities.end()), ',', jsonNull);
    writer->keyStarts.reserve(cardinalities.size() + 1);
    for (const std::string& name : layout.names) {
        writer->keyStarts.push_back(writer->keys.size());
        writer->keys += keyOf(name);
    }
    writer->keyStarts.push_back(writer->keys.size());
    return writer;
}

constexpr const char* suffixes[] = {".jsonl", ".ndjson"};

}  // namespace

const formatEntry jsonLinesFormat = {
    .name = "jsonl",
    .title = "JSON Lines",
    .suffixes = suffixes,
    .partsJoin = true,
    .nullText = jsonNull,
    .cellPrefixBytes = cellPrefixBytes,
    .alwaysQuoted = alwaysQuoted,
    .writeLabel = writeLabel,
    // A record's braces and newline, less the comma that the closing brace takes.
    .recordBytes = 2,
    .keyBytes = jsonKeyBytes,
    .makeWriter = makeWriter,
};
