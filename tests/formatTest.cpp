// The record formats' writers in this process: blocks of values that start
// at any attribute, values of every width, with and without the key column
// and with other separators, as this test writes them itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/recordFormat.h"

namespace {

// Checks the csv and jsonl writers by producing each block twice, through formatBlock and through
// expectedText, which uses plain string operations, and comparing the two. The test walks the
// format registry and crosses sets of cardinalities, separators, the key column and each attribute
// that a block can start at. It also checks that the writer leaves its record and attribute
// counters where the block ends, and that the text stays within the bound used to size the buffer.
std::string expectedText(const std::string& format, const recordLayout& layout, const std::vector<uint32_t>& values,
                         size_t firstAttribute, uint64_t firstRecord)
{
    const size_t attributes = layout.cardinalities.size();
    std::string text;
    uint64_t record = firstRecord;
    for (size_t i = 0; i < values.size(); ++i) {
        const size_t a = (firstAttribute + i) % attributes;
        const bool last = a + 1 == attributes;
        if (format == "csv") {
            // The key belongs to the start of a record, so a block that begins at a later
            // attribute has none on its first line.
            if (a == 0 && layout.key) text += std::to_string(record) + layout.delimiter;
            text += std::to_string(values[i]) + (last ? '\n' : layout.delimiter);
        } else {
            if (a == 0) text += layout.key ? "{\"Id\":" + std::to_string(record) + "," : "{";
            text += "\"Attr" + std::to_string(a + 1) + "\":" + std::to_string(values[i]) + (last ? "}\n" : ",");
        }
        if (last) ++record;
    }
    return text;
}

}  // namespace

TEST(Formats, BlocksFromAnyAttributeAndValuesOfEveryWidth)
{
    const std::vector<std::vector<uint32_t>> cardinalitySets = {
        {1},
        {9, 99, 999},
        {999999, 1000000, 5},                       // the widest values that fit a word, and the first that do not
        {2147483647, 1, 1000000000, 10000, 9999},   // ten digits
    };
    // Neighbours such as 9 and 10 or 9999 and 10000 sit on both sides of a change in the number of
    // digits.
    const uint32_t samples[] = {1, 9, 10, 99, 100, 9999, 10000, 10001, 999999, 1000000, 1000001, 1234567890, 2147483647};
    // Records numbered past 2^32, and the largest number a key can have.
    const uint64_t firstRecords[] = {1, 4294967301, 9223372036854775807 - 40};
    for (const formatEntry* format : formatRegistry()) {
        const std::string name = format->name;
        if (format->groups != nullptr) continue;  // not a writer of records
        // A format newly registered as a record writer fails here until expectedText can write it
        // too.
        if (name != "csv" && name != "jsonl") {
            ADD_FAILURE() << "no writer here for the format " << name;
            continue;
        }
        for (const auto& cards : cardinalitySets) {
            const size_t attributes = cards.size();
            const uint32_t widest = *std::max_element(cards.begin(), cards.end());
            // Values within each attribute's domain, every width there is.
            std::vector<uint32_t> values;
            // Makes 39 records. The sets have 1, 3 or 4 attributes, none sharing a factor with the
            // 13 samples, so each attribute meets every sample three times.
            for (size_t i = 0; values.size() < 3 * attributes * std::size(samples); ++i) {
                const uint32_t c = cards[values.size() % attributes];
                const uint32_t sample = samples[i % std::size(samples)];
                // A sample beyond the domain is replaced by c, so the largest value of each
                // attribute is written too.
                values.push_back(sample <= c ? sample : c);
            }
            for (const char delimiter : {',', '\t', '|'}) {
                if (delimiter != ',' && !format->takesDelimiter) continue;
                for (const bool key : {false, true}) {
                    const std::vector<std::string> names = defaultColumnNames(static_cast<uint32_t>(attributes));
                    const recordLayout layout{.cardinalities = cards, .delimiter = delimiter, .key = key, .names = names, .types = {}};
                    // One writer serves all the starts below, so anything it wrongly kept from an
                    // earlier block would show up as a difference.
                    std::unique_ptr<recordWriter> writer = format->makeWriter(layout);
                    for (size_t first = 0; first < attributes; ++first) {
                        // The start picks the record number: attribute 1 goes with record 1,
                        // attribute 2 with the one past 2^32 and attribute 3 with the largest.
                        const uint64_t firstRecord = firstRecords[first % std::size(firstRecords)];
                        SCOPED_TRACE(name + ", " + std::to_string(attributes) + " attributes up to " +
                                     std::to_string(widest) + ", from attribute " + std::to_string(first + 1) +
                                     " of record " + std::to_string(firstRecord) + ", separator " +
                                     std::to_string(delimiter) + (key ? ", with the key" : ""));
                        std::vector<uint32_t> block(values.begin(),
                                                    values.begin() + static_cast<std::ptrdiff_t>(values.size() - first));
                        // Values of attribute a at position i: keep them in range for this start.
                        for (size_t i = 0; i < block.size(); ++i) block[i] = std::min(block[i], cards[(first + i) % attributes]);
                        std::vector<char> out(
                            mostBytesOf(*format, static_cast<uint32_t>(attributes), widestCell(*format, names, widest),
                                        block.size(), key) +
                            8);
                        uint32_t numAttr = static_cast<uint32_t>(first);
                        uint64_t record = firstRecord;
                        const char* end = writer->formatBlock(record, numAttr, block.data(), block.size(), out.data());
                        // The cast gives both ends of the range the same pointer type, as the
                        // string constructor requires.
                        EXPECT_EQ(std::string(static_cast<const char*>(out.data()), end),
                                  expectedText(name, layout, block, first, firstRecord));
                        // The block is shorter by the attributes skipped at its start, so it ends
                        // with a whole record: numAttr comes back to 0 and record is 39 further
                        // on, within the 40 kept free below the largest key.
                        EXPECT_EQ(numAttr, (first + block.size()) % attributes);
                        EXPECT_EQ(record, firstRecord + (first + block.size()) / attributes);
                        // The 8 bytes added to the buffer must remain unused by the text, so the
                        // bound itself is tested and not just the buffer's size.
                        EXPECT_LE(static_cast<size_t>(end - out.data()) + 8, out.size()) << "beyond the bound of mostBytesOf";
                    }
                }
            }
        }
    }
}
