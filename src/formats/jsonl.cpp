// JSON Lines records: one object a line, {"Attr1":3,"Attr2":17} (with --key
// {"Id":1,"Attr1":3,...}), the values as numbers, a missing one null; no
// header, as every record names its fields.

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "formats/recordFormat.h"
#include "formats/valueText.h"

namespace {

// "Id": and at most 19 digits and a comma.
constexpr size_t jsonKeyBytes = 25;

constexpr const char* jsonNull = "null";

struct jsonLinesWriter : recordWriter {
    uint32_t numberOfAttributes = 0;
    bool key = false;
    valueTexts values;
    // Every attribute's key, "AttrN": one after the other, and where each begins.
    std::string keys;
    std::vector<size_t> keyStarts;  // numberOfAttributes + 1 entries

    template <bool wide>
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
            text = putValue<wide>(texts, lowTexts, cell[k], text + length);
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
        if (!values.lowTexts.empty()) return formatValues<true>(record, numAttr, cells, count, out);
        return formatValues<false>(record, numAttr, cells, count, out);
    }
};

// "AttrN": before the value's text (or null) and its comma.
size_t cellPrefixBytes(uint32_t numberOfAttributes)
{
    char digits[16];
    const size_t keyDigits =
        static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, numberOfAttributes).ptr - digits);
    return 7 + keyDigits;
}

std::unique_ptr<recordWriter> makeWriter(const recordLayout& layout)
{
    const std::span<const uint32_t> cardinalities = layout.cardinalities;
    auto writer = std::make_unique<jsonLinesWriter>();
    writer->key = layout.key;
    writer->numberOfAttributes = static_cast<uint32_t>(cardinalities.size());
    writer->values = makeValueTexts(*std::max_element(cardinalities.begin(), cardinalities.end()), ',', jsonNull);
    writer->keyStarts.reserve(cardinalities.size() + 1);
    char digits[16];
    for (uint32_t numAttr = 1; numAttr <= writer->numberOfAttributes; ++numAttr) {
        writer->keyStarts.push_back(writer->keys.size());
        writer->keys += "\"Attr";
        writer->keys.append(digits, std::to_chars(digits, digits + sizeof digits, numAttr).ptr);
        writer->keys += "\":";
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
    // A record's braces and newline, less the comma that the closing brace takes.
    .recordBytes = 2,
    .keyBytes = jsonKeyBytes,
    .makeWriter = makeWriter,
};
