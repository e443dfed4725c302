// uuid: a UUID that only v makes, of version 4's layout and variant bits, as
// "1b4e28ba-2fa1-41d2-883f-0016d3cca427". Its first 8 bytes come from a
// permutation of v, so they alone tell values apart and order them. Parquet:
// FIXED_LEN_BYTE_ARRAY(16), UUID.

#include <cstring>

#include "types/scramble.h"
#include "types/typeEntries.h"

namespace {

constexpr uint64_t low60 = (uint64_t{1} << 60) - 1;

// A bijection of [0, 2^60): odd multipliers and shifts to the right, all
// within 60 bits.
uint64_t mix60(uint64_t x)
{
    x = (x ^ 0x0a5c3e1f27b4d96) & low60;
    x = (x * 0xbf58476d1ce4e5b9) & low60;
    x ^= x >> 31;
    x = (x * 0x94d049bb133111eb) & low60;
    return x ^ (x >> 29);
}

// The UUID's two halves, as big-endian numbers.
void halvesOf(uint32_t v, uint64_t& high, uint64_t& low)
{
    const uint64_t mixed = mix60(v);
    high = (mixed >> 12) << 16 | 0x4000 | (mixed & 0xfff);
    low = (mix64(uint64_t{v} + 0x7575696400000000) & 0x3fffffffffffffff) | 0x8000000000000000;
}

// The four hex digits of each 16-bit number, in the order they are written.
struct hexTable {
    uint32_t digits[1 << 16];
    hexTable()
    {
        const char* const hex = "0123456789abcdef";
        for (uint32_t n = 0; n < (1 << 16); ++n) {
            const char text[4] = {hex[n >> 12], hex[n >> 8 & 15], hex[n >> 4 & 15], hex[n & 15]};
            memcpy(&digits[n], text, 4);
        }
    }
};

const hexTable& hexDigits()
{
    static const hexTable table;
    return table;
}

size_t widestText(const columnType&, uint32_t)
{
    return 36;
}

char* writeText(const columnType&, uint32_t v, char* out)
{
    uint64_t high = 0;
    uint64_t low = 0;
    halvesOf(v, high, low);
    const uint32_t* const digits = hexDigits().digits;
    // 8-4-4-4-12 hex digits.
    const uint32_t pieces[8] = {digits[high >> 48],        digits[high >> 32 & 0xffff], digits[high >> 16 & 0xffff],
                                digits[high & 0xffff],     digits[low >> 48],           digits[low >> 32 & 0xffff],
                                digits[low >> 16 & 0xffff], digits[low & 0xffff]};
    memcpy(out, &pieces[0], 4);
    memcpy(out + 4, &pieces[1], 4);
    out[8] = '-';
    memcpy(out + 9, &pieces[2], 4);
    out[13] = '-';
    memcpy(out + 14, &pieces[3], 4);
    out[18] = '-';
    memcpy(out + 19, &pieces[4], 4);
    out[23] = '-';
    memcpy(out + 24, &pieces[5], 4);
    memcpy(out + 28, &pieces[6], 4);
    memcpy(out + 32, &pieces[7], 4);
    return out + 36;
}

void writeBytes(const columnType&, uint32_t v, unsigned char* out)
{
    uint64_t high = 0;
    uint64_t low = 0;
    halvesOf(v, high, low);
    for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<unsigned char>(high >> (56 - 8 * i));
        out[8 + i] = static_cast<unsigned char>(low >> (56 - 8 * i));
    }
}

storedAs storage(const columnType&, uint32_t)
{
    return storedAs::fixed16;
}

// The first 8 bytes as a big-endian number, which no two values share (mix60
// is a bijection, and its bits all stand in them).
uint64_t orderKey(const columnType&, uint32_t v)
{
    uint64_t high = 0;
    uint64_t low = 0;
    halvesOf(v, high, low);
    return high;
}

}  // namespace

const typeEntry uuidType = {
    .name = "uuid",
    .help = "a UUID (version 4's layout) that only v makes",
    .widestText = widestText,
    .writeText = writeText,
    .isString = true,
    .characters = "-0123456789abcdef",
    .storage = storage,
    .logical = logicalKind::uuid,
    .writeBytes = writeBytes,
    .orderKey = orderKey,
};
