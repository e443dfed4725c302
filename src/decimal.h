// Decimal numbers as the options, the domain file and the distribution items
// write them: one rule for a digit, one reader of a run of digits.
#pragma once

#include <cstdint>
#include <string_view>

inline bool isDecimalDigit(int ch)
{
    return ch >= '0' && ch <= '9';
}

// value with one more decimal digit, held at limit + 1 once it passes limit
// (limit below UINT64_MAX), so that a run of digits of any length is read
// without overflow.
inline uint64_t withDigit(uint64_t value, int digit, uint64_t limit)
{
    const uint64_t added = static_cast<uint64_t>(digit - '0');
    if (value > limit / 10) return limit + 1;
    value *= 10;
    return added > limit - value ? limit + 1 : value + added;
}

// The number that text writes in decimal digits alone: false when text is
// empty, holds anything else, or the number exceeds limit.
inline bool readDigits(std::string_view text, uint64_t limit, uint64_t& value)
{
    if (text.empty() || limit == UINT64_MAX) return false;
    uint64_t read = 0;
    for (char ch : text) {
        if (!isDecimalDigit(ch)) return false;
        read = withDigit(read, ch, limit);
    }
    if (read > limit) return false;
    value = read;
    return true;
}
