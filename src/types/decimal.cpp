// decimal:S: v / 10^S with exactly S decimals, as "12.34" (S from 1 to 9).
// Parquet: DECIMAL on INT32 or INT64, the unscaled v.

#include <charconv>

#include "types/typeEntries.h"

namespace {

std::string readScale(std::string_view text, columnType& type)
{
    if (text.size() != 1 || text[0] < '1' || text[0] > '9') return "S of decimal:S, its decimals, is from 1 to 9";
    type.digits = static_cast<uint32_t>(text[0] - '0');
    return "";
}

// Its digits, at least one before the point.
size_t widestText(const columnType& type, uint32_t c)
{
    return std::max<size_t>(decimalDigits(c), type.digits + 1) + 1;
}

char* writeText(const columnType& type, uint32_t v, char* out)
{
    char digits[16];
    const size_t length = static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, v).ptr - digits);
    const size_t scale = type.digits;
    // Zeros where v has no more digits than the decimals: 5 at 2 is 0.05.
    const size_t whole = length > scale ? length - scale : 0;
    if (whole == 0) *out++ = '0';
    for (size_t i = 0; i < whole; ++i) *out++ = digits[i];
    *out++ = '.';
    for (size_t i = length; i < scale; ++i) *out++ = '0';
    for (size_t i = whole; i < length; ++i) *out++ = digits[i];
    return out;
}

storedAs storage(const columnType& type, uint32_t c)
{
    // DECIMAL's precision at most 9 on INT32.
    return std::max<size_t>(decimalDigits(c), type.digits) <= 9 ? storedAs::int32 : storedAs::int64;
}

int64_t storedNumber(const columnType&, uint32_t v)
{
    return v;
}

}  // namespace

const typeEntry decimalType = {
    .name = "decimal",
    .parameters = ":S",
    .help = "v / 10^S with S decimals, as 12.34; S from 1 to 9",
    .parameterNeeded = true,
    .readParameters = readScale,
    .widestText = widestText,
    .writeText = writeText,
    .characters = ".0123456789",
    .storage = storage,
    .logical = logicalKind::decimal,
    .storedNumber = storedNumber,
};
