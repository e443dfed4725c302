// CSV records: values joined by commas (or --delimiter), one line per record,
// a missing value an empty field; header Attr1..AttrN, after Id with --key.

#include <algorithm>
#include <charconv>

#include "formats/recordFormat.h"
#include "formats/valueText.h"

namespace {

// A key is at most 19 digits and its separator.
constexpr size_t csvFormatKeyBytes = 20;

// A missing cell is an empty field.
constexpr const char* csvNull = "";

struct csvWriter : recordWriter {
    uint32_t numberOfAttributes = 0;
    char delimiter = ',';
    bool key = false;
    valueTexts values;

    // The separator after the last value of a record becomes its newline;
    // with the key, a record begins with its number and a separator.
    template <bool wide, bool withKey>
    char* formatValues(uint64_t& record, uint32_t& numAttr, const uint32_t* cell, size_t block, char* text) const
    {
        const uint64_t* const texts = values.texts.data();
        const uint64_t* const lowTexts = values.lowTexts.data();
        keyText keyed;
        if (withKey) keyed.start("", record, delimiter);
        uint64_t keyedRecord = record;
        for (size_t done = 0; done < block;) {
            if (withKey && numAttr == 0) {
                if (record != keyedRecord) keyed.next(keyedRecord = record);
                text = keyed.put<csvFormatKeyBytes>(text);
            }
            size_t run = std::min<size_t>(block - done, numberOfAttributes - numAttr);
#pragma GCC unroll 4
            for (size_t k = 0; k < run; ++k) text = putValue<wide>(texts, lowTexts, cell[done + k], text);
            done += run;
            numAttr += static_cast<uint32_t>(run);
            if (numAttr == numberOfAttributes) {
                text[-1] = '\n';
                numAttr = 0;
                ++record;
            }
        }
        return text;
    }

    char* formatBlock(uint64_t& record, uint32_t& numAttr, const uint32_t* cells, size_t count, char* out) const override
    {
        const bool wide = !values.lowTexts.empty();
        if (key) {
            return wide ? formatValues<true, true>(record, numAttr, cells, count, out)
                        : formatValues<false, true>(record, numAttr, cells, count, out);
        }
        return wide ? formatValues<true, false>(record, numAttr, cells, count, out)
                    : formatValues<false, false>(record, numAttr, cells, count, out);
    }
};

std::string header(uint32_t numberOfAttributes, const recordLayout& layout)
{
    std::string line;
    if (layout.key) line += std::string(keyName) + layout.delimiter;
    char digits[16];
    for (uint32_t numAttr = 1; numAttr <= numberOfAttributes; ++numAttr) {
        line += "Attr";
        line.append(digits, std::to_chars(digits, digits + sizeof digits, numAttr).ptr);
        line += numAttr < numberOfAttributes ? layout.delimiter : '\n';
    }
    return line;
}

std::unique_ptr<recordWriter> makeWriter(const recordLayout& layout)
{
    auto writer = std::make_unique<csvWriter>();
    writer->numberOfAttributes = static_cast<uint32_t>(layout.cardinalities.size());
    writer->delimiter = layout.delimiter;
    writer->key = layout.key;
    writer->values =
        makeValueTexts(*std::max_element(layout.cardinalities.begin(), layout.cardinalities.end()), layout.delimiter, csvNull);
    return writer;
}

constexpr const char* suffixes[] = {".csv"};

}  // namespace

const formatEntry csvFormat = {
    .name = "csv",
    .title = "CSV",
    .suffixes = suffixes,
    .hasHeader = true,
    .takesDelimiter = true,
    .partsJoin = true,
    .header = header,
    .nullText = csvNull,
    .keyBytes = csvFormatKeyBytes,
    .makeWriter = makeWriter,
};
