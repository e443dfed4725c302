// CSV records: values joined by commas (or --delimiter), one line per record,
// a missing value an empty field; header Attr1..AttrN (or the given names),
// after Id with --key. Typed values as their types write them, between
// double quotes (RFC 4180) where they may hold the delimiter, a quote or a
// line end.

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

#include "formats/recordFormat.h"
#include "formats/typedCells.h"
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
    typedCells typed;  // with --type

    // The records of a block, each attribute's cells in runs of a record:
    // putRun(first attribute, cells, count, text) writes a run's values and
    // their separators. The separator after the last value of a record
    // becomes its newline; with the key, a record begins with its number
    // and a separator.
    template <bool withKey, typename Runs>
    char* formatRuns(uint64_t& record, uint32_t& numAttr, const uint32_t* cell, size_t block, char* text,
                     Runs putRun) const
    {
        keyText keyed;
        if (withKey) keyed.start("", record, delimiter);
        uint64_t keyedRecord = record;
        for (size_t done = 0; done < block;) {
            if (withKey && numAttr == 0) {
                if (record != keyedRecord) keyed.next(keyedRecord = record);
                text = keyed.put<csvFormatKeyBytes>(text);
            }
            const size_t run = std::min<size_t>(block - done, numberOfAttributes - numAttr);
            text = putRun(numAttr, cell + done, run, text);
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

    // Plain values, from the table of their texts.
    template <bool wide, bool withKey>
    char* formatValues(uint64_t& record, uint32_t& numAttr, const uint32_t* cell, size_t block, char* text) const
    {
        const uint64_t* const texts = values.texts.data();
        const uint64_t* const lowTexts = values.lowTexts.data();
        return formatRuns<withKey>(record, numAttr, cell, block, text,
                                   [&](uint32_t, const uint32_t* cells, size_t run, char* out) {
#pragma GCC unroll 4
                                       for (size_t k = 0; k < run; ++k) out = putValue<wide>(texts, lowTexts, cells[k], out);
                                       return out;
                                   });
    }

    // Typed columns in slots of slotBytes each: a copy per cell.
    template <size_t slotBytes, bool withKey>
    char* formatSlots(uint64_t& record, uint32_t& numAttr, const uint32_t* cell, size_t block, char* text) const
    {
        const char* const* const bases = typed.slotBases.data();
        return formatRuns<withKey>(record, numAttr, cell, block, text,
                                   [&](uint32_t first, const uint32_t* cells, size_t run, char* out) {
                                       const char* const* const columns = bases + first;
#pragma GCC unroll 4
                                       for (size_t k = 0; k < run; ++k)
                                           out = putUniformSlot<slotBytes>(columns[k], cells[k], out);
                                       return out;
                                   });
    }

    // Typed columns of any kind; a column written as it comes, and not
    // quoted, by its type's own writer, of as many cells as share it.
    char* putTypedRun(uint32_t first, const uint32_t* cells, size_t run, char* out) const
    {
        const typedColumn* const columns = typed.columns.data() + first;
        for (size_t k = 0; k < run; ++k) {
            const typedColumn& column = columns[k];
            const uint32_t v = cells[k];
            if (column.sameWriter != 0) {
                const size_t many = std::min<size_t>(column.sameWriter, run - k);
                out = column.type->entry->writeTexts(*column.type, cells + k, many, delimiter, column.nullCell,
                                                     column.nullBytes, out);
                k += many - 1;
            } else if (column.writeText != nullptr && v != 0) {
                out = column.writeText(*column.type, v, out);
                *out++ = delimiter;
            } else {
                out = putTyped(column, v, out);
            }
        }
        return out;
    }

    template <bool withKey>
    char* formatTyped(uint64_t& record, uint32_t& numAttr, const uint32_t* cell, size_t block, char* text) const
    {
        return formatRuns<withKey>(record, numAttr, cell, block, text,
                                   [&](uint32_t first, const uint32_t* cells, size_t run, char* out) {
                                       return putTypedRun(first, cells, run, out);
                                   });
    }

    char* formatTypedBlock(uint64_t& record, uint32_t& numAttr, const uint32_t* cells, size_t count, char* out) const
    {
        switch (typed.uniformShift) {
        case 4:
            return key ? formatSlots<16, true>(record, numAttr, cells, count, out)
                       : formatSlots<16, false>(record, numAttr, cells, count, out);
        case 5:
            return key ? formatSlots<32, true>(record, numAttr, cells, count, out)
                       : formatSlots<32, false>(record, numAttr, cells, count, out);
        case 6:
            return key ? formatSlots<64, true>(record, numAttr, cells, count, out)
                       : formatSlots<64, false>(record, numAttr, cells, count, out);
        default:
            return key ? formatTyped<true>(record, numAttr, cells, count, out)
                       : formatTyped<false>(record, numAttr, cells, count, out);
        }
    }

    char* formatBlock(uint64_t& record, uint32_t& numAttr, const uint32_t* cells, size_t count, char* out) const override
    {
        if (!typed.columns.empty()) return formatTypedBlock(record, numAttr, cells, count, out);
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
    for (uint32_t numAttr = 1; numAttr <= numberOfAttributes; ++numAttr) {
        line += layout.names[numAttr - 1];
        line += numAttr < numberOfAttributes ? layout.delimiter : '\n';
    }
    return line;
}

// A text that may hold the delimiter is quoted: digits, dates and letters
// never hold a quote or a line end.
bool alwaysQuoted(const typeEntry& type, char delimiter)
{
    return type.characters != nullptr && std::strchr(type.characters, delimiter) != nullptr;
}

// As RFC 4180 says: between double quotes, a quote doubled, where it holds
// the delimiter, a quote or a line end.
void writeLabel(std::string_view label, char delimiter, std::string& out)
{
    bool quoted = false;
    for (const char ch : label) quoted |= (ch == delimiter) | (ch == '"') | (ch == '\r') | (ch == '\n');
    if (!quoted) {
        out += label;
        return;
    }
    out += '"';
    for (size_t quote = label.find('"'); quote != std::string_view::npos; quote = label.find('"')) {
        out.append(label.substr(0, quote + 1));
        out += '"';
        label.remove_prefix(quote + 1);
    }
    out += label;
    out += '"';
}

std::unique_ptr<recordWriter> makeWriter(const recordLayout& layout)
{
    auto writer = std::make_unique<csvWriter>();
    writer->numberOfAttributes = static_cast<uint32_t>(layout.cardinalities.size());
    writer->delimiter = layout.delimiter;
    writer->key = layout.key;
    if (!layout.types.empty()) {
        writer->typed = makeTypedCells(csvFormat, layout.types, layout.cardinalities, layout.delimiter);
        return writer;
    }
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
    .alwaysQuoted = alwaysQuoted,
    .writeLabel = writeLabel,
    .keyBytes = csvFormatKeyBytes,
    .makeWriter = makeWriter,
};
