// text:W: W lowercase letters that only v makes, from a keyed permutation
// of the strings of W letters (so distinct values never share a string and
// neighbouring values look unrelated); refused where 26^W < c. Parquet:
// BYTE_ARRAY, STRING.

#include "decimal.h"
#include "types/scramble.h"
#include "types/typeEntries.h"

namespace {

constexpr uint32_t widestWidth = 256;
// 26^13 is the most letters that one permutation covers (under 2^62).
constexpr unsigned permutedLetters = 13;

std::string readWidth(std::string_view text, columnType& type)
{
    uint64_t width = 0;
    if (!readDigits(text, widestWidth, width) || width == 0)
        return "W of text:W, its letters, is from 1 to " + std::to_string(widestWidth);
    type.digits = static_cast<uint32_t>(width);
    return "";
}

uint64_t power26(unsigned letters)
{
    uint64_t power = 1;
    for (unsigned i = 0; i < letters; ++i) power *= 26;
    return power;
}

std::string checkRange(const columnType& type, uint32_t c)
{
    if (type.digits < permutedLetters && power26(type.digits) < c)
        return "26^" + std::to_string(type.digits) + " strings of " + std::to_string(type.digits) +
               " letters are fewer than the cardinality " + std::to_string(c);
    return "";
}

size_t widestText(const columnType& type, uint32_t)
{
    return type.digits;
}

// Writes count letters of n, the last one its lowest base-26 digit.
void putLetters(uint64_t n, unsigned count, char* out)
{
    for (unsigned i = count; i > 0; --i) {
        out[i - 1] = static_cast<char>('a' + n % 26);
        n /= 26;
    }
}

char* writeText(const columnType& type, uint32_t v, char* out)
{
    const unsigned width = type.digits;
    const unsigned permuted = std::min(width, permutedLetters);
    const keyedPermutation permutation(power26(permuted), 0x746578740000 + width);
    // Letters past the permuted ones come first, from v's mix: the permuted
    // ones alone tell values apart.
    for (unsigned done = 0; done < width - permuted; done += permutedLetters) {
        const unsigned letters = std::min(permutedLetters, width - permuted - done);
        putLetters(mix64(uint64_t{v} << 16 | done), letters, out + done);
    }
    putLetters(permutation(uint64_t{v} - 1), permuted, out + (width - permuted));
    return out + width;
}

storedAs storage(const columnType&, uint32_t)
{
    return storedAs::byteArray;
}

// The first letters (13 at most) as a base-26 number: their order is the
// texts' order as far as they go. Up to 13 letters, that is the permuted
// number, which no two values share.
uint64_t orderKey(const columnType& type, uint32_t v)
{
    const unsigned width = type.digits;
    if (width <= permutedLetters) return keyedPermutation(power26(width), 0x746578740000 + width)(uint64_t{v} - 1);
    char text[widestWidth + 16];
    writeText(type, v, text);
    uint64_t key = 0;
    for (unsigned i = 0; i < permutedLetters; ++i) key = key * 26 + static_cast<uint64_t>(text[i] - 'a');
    return key;
}

}  // namespace

const typeEntry textType = {
    .name = "text",
    .parameters = ":W",
    .help = "W lowercase letters that only v makes, 26^W at least c",
    .parameterNeeded = true,
    .readParameters = readWidth,
    .checkRange = checkRange,
    .widestText = widestText,
    .writeText = writeText,
    .isString = true,
    .characters = "abcdefghijklmnopqrstuvwxyz",
    .storage = storage,
    .logical = logicalKind::string,
    .orderKey = orderKey,
};
