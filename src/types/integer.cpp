// int[:OFFSET]: v + OFFSET, a signed 64-bit integer; plain int (OFFSET 0)
// is the digits of v, as without --type. Parquet: INT32 where the range
// fits, else INT64.

#include <charconv>
#include <cstdint>
#include <limits>

#include "types/typeEntries.h"

namespace {

std::string readOffset(std::string_view text, columnType& type)
{
    // start keeps its initial 0, which makes this plain int.
    if (text.empty()) return "";
    const char* const malformed = "OFFSET of int:OFFSET is a whole number, as -1000 or 5000000000";
    // from_chars takes a minus but no plus, so the plus is cut off here; "+-5" must then be
    // refused by hand, or it would read as -5.
    const bool plus = text[0] == '+';
    const std::string_view digits = plus ? text.substr(1) : text;
    if (digits.empty() || (plus && digits[0] == '-')) return malformed;
    int64_t offset = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), offset);
    if (error == std::errc::result_out_of_range)
        return "OFFSET of int:OFFSET is from " + std::to_string(std::numeric_limits<int64_t>::min()) + " to " +
               std::to_string(std::numeric_limits<int64_t>::max());
    // A number followed by anything else, as "12x", stops from_chars early and is refused.
    if (error != std::errc() || end != digits.data() + digits.size()) return malformed;
    type.start = offset;
    return "";
}

std::string checkRange(const columnType& type, uint32_t c)
{
    // c is moved to the other side because start + c itself could overflow.
    if (type.start > std::numeric_limits<int64_t>::max() - int64_t{c})
        return "c + OFFSET passes 2^63 - 1, the largest 64-bit integer";
    return "";
}

// Its digits and its sign.
size_t digitsOf(int64_t n)
{
    // Negated as unsigned, since -n would overflow for the smallest int64_t.
    const uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    return (n < 0 ? 1 : 0) + decimalDigits(magnitude);
}

size_t widestText(const columnType& type, uint32_t c)
{
    // Lengths shrink towards zero and grow after it, so one of the two ends is widest: OFFSET
    // -1000 with c = 1005 runs from -999 to 5, so 4.
    return std::max(digitsOf(type.start + 1), digitsOf(type.start + c));
}

char* writeText(const columnType& type, uint32_t v, char* out)
{
    // A 64-bit integer takes at most 20 characters with its sign, so 24 always suffice.
    return std::to_chars(out, out + 24, type.start + v).ptr;
}

storedAs storage(const columnType& type, uint32_t c)
{
    // Both ends must fit, so the same OFFSET can change storage with c: at OFFSET 0, c =
    // 3000000000 needs INT64.
    const bool fits = type.start + 1 >= std::numeric_limits<int32_t>::min() &&
                      type.start + c <= std::numeric_limits<int32_t>::max();
    return fits ? storedAs::int32 : storedAs::int64;
}

int64_t storedNumber(const columnType& type, uint32_t v)
{
    return type.start + v;
}

}  // namespace

const typeEntry intType = {
    .name = "int",
    .parameters = "[:OFFSET]",
    .help = "v + OFFSET, a 64-bit integer; OFFSET 0 by default, the value itself",
    .readParameters = readOffset,
    .checkRange = checkRange,
    .widestText = widestText,
    .writeText = writeText,
    .characters = "-0123456789",
    .storage = storage,
    .logical = logicalKind::integer,
    .storedNumber = storedNumber,
};
