// The record formats of --to, each in a file of its own, and their registry:
// how a block of values becomes bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

// One run's writer of records, shared read-only by the threads.
struct recordWriter {
    virtual ~recordWriter() = default;
    // Writes the text of count cells (at most a block) from out on and
    // returns its end; the first cell is of attribute index *numAttr, which
    // is left at the attribute after the last cell. May write up to 8 bytes
    // past the end it returns.
    virtual char* formatBlock(uint32_t& numAttr, const uint32_t* values, size_t count, char* out) const = 0;
};

struct formatEntry {
    const char* name;                       // as --to names it
    const char* title;                      // as the summary names it: "CSV"
    std::span<const char* const> suffixes;  // of a file name that asks for it when --to is not given
    // Whether the format has a header line, which --header places in the parts.
    bool hasHeader;
    // Whether parts joined byte after byte (cat) are the file of a single run.
    bool partsJoin;
    // The header (a line), "" when the format has none.
    std::string (*header)(uint32_t numberOfAttributes);
    // The most bytes of one cell, its separator included, when no value
    // exceeds widestValue; and what a record adds to its cells.
    size_t (*widestCell)(uint32_t numberOfAttributes, uint32_t widestValue);
    size_t recordBytes;
    // The writer for these cardinalities. Throws std::bad_alloc.
    std::unique_ptr<recordWriter> (*makeWriter)(std::span<const uint32_t> cardinalities);
};

extern const formatEntry csvFormat;
extern const formatEntry jsonLinesFormat;

// Every format, the default (CSV) first.
std::span<const formatEntry* const> formatRegistry();

// The format that --to names; null when none has that name.
const formatEntry* formatNamed(std::string_view name);

// "csv or jsonl", as a message lists the choices of --to.
std::string formatChoices();

// The widest record in bytes.
inline size_t widestRecord(const formatEntry& format, uint32_t numberOfAttributes, uint32_t widestValue)
{
    return size_t{numberOfAttributes} * format.widestCell(numberOfAttributes, widestValue) + format.recordBytes;
}

// The most bytes that cells consecutive cells take, wherever they start.
inline size_t mostBytesOf(const formatEntry& format, uint32_t numberOfAttributes, uint32_t widestValue, uint64_t cells)
{
    // cells consecutive cells touch at most cells / numberOfAttributes + 2 records.
    const uint64_t records = format.recordBytes == 0 ? 0 : cells / numberOfAttributes + 2;
    return static_cast<size_t>(cells * format.widestCell(numberOfAttributes, widestValue) + records * format.recordBytes);
}
