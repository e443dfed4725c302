// date[:START]: START + (v - 1) days, as "2024-02-29"; START 2000-01-01 by
// default. Parquet: INT32, the days from 1970-01-01, as DATE.

#include "types/civilDate.h"
#include "types/typeEntries.h"

namespace {

// 2000-01-01: a leap year's first day, so that February 29 comes early.
constexpr int64_t defaultStart = 10957;

std::string readStart(std::string_view text, columnType& type)
{
    // Set before the text is looked at, so that an empty text keeps the default.
    type.start = defaultStart;
    if (text.empty()) return "";
    if (!readDate(text, type.start)) return "START of date:START is a date YYYY-MM-DD from 0001-01-01 to 9999-12-31";
    return "";
}

std::string checkRange(const columnType& type, uint32_t c)
{
    // Dates only grow with v, so testing the last is enough. For c = 1 that is START itself, so
    // 9999-12-31 is accepted there.
    if (type.start + (int64_t{c} - 1) > lastDay)
        return "its last date, START + " + std::to_string(c - 1) + " days, passes 9999-12-31";
    return "";
}

size_t widestText(const columnType&, uint32_t)
{
    // A fixed width, since the range check keeps the year within four digits.
    return 10;
}

char* writeText(const columnType& type, uint32_t v, char* out)
{
    // v counts from 1: with the default start, v = 60 is day 10957 + 59 = 11016, shown as
    // 2000-02-29.
    return putDate(type.start + (int64_t{v} - 1), out);
}

storedAs storage(const columnType&, uint32_t)
{
    // The last day allowed, 9999-12-31, is day 2932896, well within 32 bits.
    return storedAs::int32;
}

int64_t storedNumber(const columnType& type, uint32_t v)
{
    return type.start + (int64_t{v} - 1);
}

}  // namespace

const typeEntry dateType = {
    .name = "date",
    .parameters = "[:START]",
    .help = "START + v - 1 days, as 2024-02-29; START YYYY-MM-DD, 2000-01-01 by default",
    .readParameters = readStart,
    .checkRange = checkRange,
    .widestText = widestText,
    .writeText = writeText,
    .isString = true,
    .characters = "-0123456789",
    .storage = storage,
    .logical = logicalKind::date,
    .storedNumber = storedNumber,
};
