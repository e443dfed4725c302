// CSV records: values joined by commas, one line per record; header Attr1..AttrN.

#include <algorithm>
#include <charconv>

#include "formats/recordFormat.h"
#include "formats/valueText.h"

namespace {

struct csvWriter : recordWriter {
    uint32_t numberOfAttributes = 0;
    valueTexts values;

    // The comma after the last value of a record becomes its newline.
    template <bool wide>
    char* formatValues(uint32_t& numAttr, const uint32_t* cell, size_t block, char* text) const
    {
        const uint64_t* const texts = values.texts.data();
        const uint64_t* const lowTexts = values.lowTexts.data();
        for (size_t done = 0; done < block;) {
            size_t run = std::min<size_t>(block - done, numberOfAttributes - numAttr);
#pragma GCC unroll 4
            for (size_t k = 0; k < run; ++k) text = putValue<wide>(texts, lowTexts, cell[done + k], text);
            done += run;
            numAttr += static_cast<uint32_t>(run);
            if (numAttr == numberOfAttributes) {
                text[-1] = '\n';
                numAttr = 0;
            }
        }
        return text;
    }

    char* formatBlock(uint32_t& numAttr, const uint32_t* cells, size_t count, char* out) const override
    {
        if (!values.lowTexts.empty()) return formatValues<true>(numAttr, cells, count, out);
        return formatValues<false>(numAttr, cells, count, out);
    }
};

std::string header(uint32_t numberOfAttributes)
{
    std::string line;
    char digits[16];
    for (uint32_t numAttr = 1; numAttr <= numberOfAttributes; ++numAttr) {
        line += "Attr";
        line.append(digits, std::to_chars(digits, digits + sizeof digits, numAttr).ptr);
        line += numAttr < numberOfAttributes ? ',' : '\n';
    }
    return line;
}

size_t widestCell(uint32_t, uint32_t widestValue)
{
    return valueTextBytes(widestValue);
}

std::unique_ptr<recordWriter> makeWriter(std::span<const uint32_t> cardinalities)
{
    auto writer = std::make_unique<csvWriter>();
    writer->numberOfAttributes = static_cast<uint32_t>(cardinalities.size());
    writer->values = makeValueTexts(*std::max_element(cardinalities.begin(), cardinalities.end()));
    return writer;
}

constexpr const char* suffixes[] = {".csv"};

}  // namespace

const formatEntry csvFormat = {"csv", "CSV", suffixes, true, true, header, widestCell, 0, makeWriter};
