// The types of --type, each in a file of its own, and their registry: how the
// value v (1..c) that a cell drew is shown. A type never changes the value,
// only its text (and its Parquet column): each text is a function of the
// type's parameters and v alone, so the same type gives the same text in
// every table, whatever its seed, part or cardinality.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/attributeList.h"

struct typeEntry;
extern const typeEntry intType;

// The lines of a label file, read once for the attributes that name it.
struct labelLines {
    std::string bytes;             // the labels one after the other, without their line ends
    std::vector<uint64_t> starts;  // label v (from 1) is bytes [starts[v - 1], starts[v])
    uint64_t fileBytes = 0;        // of the whole file
    uint32_t crc32 = 0;            // of the whole file, as gzip and zlib.crc32 compute it
    uint64_t lines = 0;            // of the whole file
    // Where the widest of the labels so far grows, line by line: (v, the
    // length of label v), so that the widest of the first c is one search.
    std::vector<std::pair<uint64_t, size_t>> widening;

    size_t widestOf(uint32_t c) const
    {
        const auto past = std::upper_bound(widening.begin(), widening.end(), uint64_t{c},
                                           [](uint64_t line, const auto& step) { return line < step.first; });
        return past == widening.begin() ? 0 : std::prev(past)->second;
    }

    std::string_view label(uint32_t v) const
    {
        return std::string_view(bytes).substr(static_cast<size_t>(starts[v - 1]),
                                              static_cast<size_t>(starts[v] - starts[v - 1]));
    }
};

// One attribute's type, and its parameters as its entry reads them.
struct columnType {
    const typeEntry* entry = &intType;
    std::string parameters;  // as the item wrote them after the colon; "" without
    // int: OFFSET. date: START's day, from 1970-01-01. timestamp: START in
    // units (see fraction).
    int64_t start = 0;
    int64_t step = 0;       // timestamp: STEP in units
    uint32_t digits = 0;    // decimal: S. text: W. timestamp: the unit's decimals of a second (3, 6 or 9)
    std::string file;       // label: FILE
    std::shared_ptr<const labelLines> labels;  // label: read by the plan, for the attribute's cardinality

    bool operator==(const columnType& other) const
    {
        return entry == other.entry && parameters == other.parameters;
    }
};

// How a type's values are held in a Parquet file.
enum class storedAs {
    int32,     // the number (storedNumber), little-endian
    int64,
    byteArray, // the text (writeText), its length before it
    fixed16,   // 16 bytes (writeBytes)
};

// Which logical type a Parquet reader is told.
enum class logicalKind {
    integer,    // a plain integer (INT32 or INT64)
    date,       // DATE: days from 1970-01-01
    timestamp,  // TIMESTAMP, not adjusted to UTC, in the unit of digits (MILLIS, MICROS, NANOS)
    decimal,    // DECIMAL(precision, digits), the unscaled number
    string,     // STRING, UTF-8
    uuid,       // UUID
};

// Every fact of one type, given by name ({.name = "date", ...}).
struct typeEntry {
    const char* name = nullptr;        // as an item names it: "date" of date:START
    const char* parameters = nullptr;  // as --help writes them: "[:START]"; null: none
    const char* help = nullptr;        // for --help: what the text of v is
    bool parameterNeeded = false;
    // Reads the text after "name:" (the whole parameter text; "" where the
    // item has no colon); "" or why it is refused.
    std::string (*readParameters)(std::string_view text, columnType& type) = nullptr;
    // For an attribute of cardinality c: "" or why the type cannot show its
    // values (the range passes year 9999, 26^W < c...).
    std::string (*checkRange)(const columnType& type, uint32_t c) = nullptr;
    // For a type that reads a file: reads it for an attribute of cardinality
    // c into type.labels; "" or the one-line message that says why it
    // cannot. Throws std::bad_alloc.
    std::string (*readFile)(columnType& type, uint32_t c) = nullptr;
    // The most bytes of the text of a value of 1..c.
    size_t (*widestText)(const columnType& type, uint32_t c) = nullptr;
    // Writes the text of v (1..c) at out, at most widestText bytes (and up to
    // 16 more past them, which it may spoil); returns its end.
    char* (*writeText)(const columnType& type, uint32_t v, char* out) = nullptr;
    // Optionally, the texts of count values one after the other, each
    // followed by separator, a 0 (NULL) by nullCell alone (nullBytes, at most
    // 8): what writeText writes, without a call per cell.
    char* (*writeTexts)(const columnType& type, const uint32_t* values, size_t count, char separator,
                        const char* nullCell, size_t nullBytes, char* out) = nullptr;
    // Whether the text is a string (quoted in JSON) rather than a number.
    bool isString = false;
    // Every byte that the text of any value may hold; null: any (a label's).
    // CSV quotes every value of a column whose texts may hold the delimiter.
    const char* characters = nullptr;
    // As Parquet holds it.
    storedAs (*storage)(const columnType& type, uint32_t c) = nullptr;
    logicalKind logical = logicalKind::integer;
    // The number held for v, for int32 and int64 storage.
    int64_t (*storedNumber)(const columnType& type, uint32_t v) = nullptr;
    // The 16 bytes held for v, for fixed16 storage.
    void (*writeBytes)(const columnType& type, uint32_t v, unsigned char* out) = nullptr;
    // For byteArray and fixed16 storage: a number that orders the held bytes
    // of the values (unsigned, byte after byte): v's come before w's where
    // orderKey(v) < orderKey(w); equal numbers leave it to the bytes. Null:
    // the bytes alone order them (a label's, whose order is the file's).
    uint64_t (*orderKey)(const columnType& type, uint32_t v) = nullptr;
};

// Every type, the default (int, today's digits) first.
std::span<const typeEntry* const> typeRegistry();

// As an item writes it: "int", "date:2024-01-01", "label:names.txt".
std::string typeName(const columnType& type);

// Whether the type shows v as the plain digits of v, as without --type.
bool isPlain(const columnType& type);

// The types of all attributes, as a --type list gives them: one for every
// attribute that no later item names, and the named ones.
using typeList = attributeList<columnType>;

// Reads a --type list (comma-separated items, each T or A=T, later items
// winning). numberOfAttributes bounds A; 0 leaves A unbounded. Returns "" or
// the one-line message that names the first bad item.
std::string readTypeList(const char* text, uint32_t numberOfAttributes, typeList& list);

// The type of the attribute of index attribute (from 0).
columnType typeOf(const typeList& list, uint32_t attribute);

// Whether every attribute is shown as without --type.
bool allPlain(const typeList& list);

// "int[:OFFSET], date[:START], ... or uuid", as a message lists the types.
std::string typeChoices();

// The decimal digits of v.
inline size_t decimalDigits(uint64_t v)
{
    size_t digits = 1;
    while (v >= 10) {
        v /= 10;
        ++digits;
    }
    return digits;
}
