// uuid: a UUID that only v makes, of version 4's layout and variant bits, as
// "1b4e28ba-2fa1-41d2-883f-0016d3cca427". Its first 8 bytes come from a
// permutation of v, so they alone tell values apart and order them. Parquet:
// FIXED_LEN_BYTE_ARRAY(16), UUID.

#include <cstring>

#include "types/typeEntries.h"

namespace {

constexpr uint64_t low60 = (uint64_t{1} << 60) - 1;

// A bijection of [0, 2^60): odd multipliers and a shift to the right, all
// within 60 bits.
uint64_t mix60(uint64_t x)
{
    x = (x * 0xbf58476d1ce4e5b9) & low60;
    x ^= x >> 29;
    return (x * 0x94d049bb133111eb) & low60;
}

// The UUID's two halves, as big-endian numbers: the first from the 60 bits
// of v's permutation around the version's 4 bits, the second from the high
// bits of one more multiplication of them, under the variant's 2 bits.
void halvesOf(uint32_t v, uint64_t& high, uint64_t& low)
{
    const uint64_t mixed = mix60(v);
    high = (mixed >> 12) << 16 | 0x4000 | (mixed & 0xfff);
    const uint64_t more = mixed * 0xd6e8feb86659fd93;
    low = (more >> 2) | 0x8000000000000000;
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

// Made once as the program starts, rather than checked for at every cell.
const hexTable hexDigitsTable;



size_t widestText(const columnType&, uint32_t)
{
    return 36;
}

// The eight 16-bit pieces of the UUID of v, first to last, each four hex
// digits: those of halvesOf, taken straight from the numbers they are cut from.
inline void piecesOf(uint32_t v, uint32_t* pieces)
{
    const uint64_t mixed = mix60(v);
    pieces[0] = static_cast<uint32_t>(mixed >> 44);
    pieces[1] = static_cast<uint32_t>(mixed >> 28) & 0xffff;
    pieces[2] = static_cast<uint32_t>(mixed >> 12) & 0xffff;
    pieces[3] = (static_cast<uint32_t>(mixed) & 0xfff) | 0x4000;
    const uint64_t more = mixed * 0xd6e8feb86659fd93;
    pieces[4] = static_cast<uint32_t>(more >> 50) | 0x8000;
    pieces[5] = static_cast<uint32_t>(more >> 34) & 0xffff;
    pieces[6] = static_cast<uint32_t>(more >> 18) & 0xffff;
    pieces[7] = static_cast<uint32_t>(more >> 2) & 0xffff;
}

inline char* putUuid(uint32_t v, char* out)
{
    uint32_t pieces[8];
    piecesOf(v, pieces);
    const uint32_t* const digits = hexDigitsTable.digits;
    // 8-4-4-4-12 hex digits.
    memcpy(out, &digits[pieces[0]], 4);
    memcpy(out + 4, &digits[pieces[1]], 4);
    out[8] = '-';
    memcpy(out + 9, &digits[pieces[2]], 4);
    out[13] = '-';
    memcpy(out + 14, &digits[pieces[3]], 4);
    out[18] = '-';
    memcpy(out + 19, &digits[pieces[4]], 4);
    out[23] = '-';
    memcpy(out + 24, &digits[pieces[5]], 4);
    memcpy(out + 28, &digits[pieces[6]], 4);
    memcpy(out + 32, &digits[pieces[7]], 4);
    return out + 36;
}

char* writeText(const columnType&, uint32_t v, char* out)
{
    return putUuid(v, out);
}

char* writeTexts(const columnType&, const uint32_t* values, size_t count, char separator, const char* nullCell,
                 size_t nullBytes, char* out)
{
    for (size_t i = 0; i < count; ++i) {
        if (values[i] == 0) {
            memcpy(out, nullCell, 8);
            out += nullBytes;
            continue;
        }
        out = putUuid(values[i], out);
        *out++ = separator;
    }
    return out;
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
    .help = "a UUID of version 4's layout that only v makes",
    .widestText = widestText,
    .writeText = writeText,
    .writeTexts = writeTexts,
    .isString = true,
    .characters = "-0123456789abcdef",
    .storage = storage,
    .logical = logicalKind::uuid,
    .writeBytes = writeBytes,
    .orderKey = orderKey,
};
