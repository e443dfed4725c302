// DELTA_BINARY_PACKED of a column's values: blocks of 1024 differences, each
// block its least difference (zigzag varint), the bit widths of its 4
// miniblocks and their packed differences less the least.

#include "formats/parquet/deltaValues.h"

#include <algorithm>
#include <array>
#include <utility>
#include <cstring>

#include "formats/parquet/varint.h"

namespace {

constexpr size_t blockValues = 1024;
constexpr size_t miniblocks = 4;
constexpr size_t miniblockValues = blockValues / miniblocks;

// The page's head: block size, miniblocks, count and first value (zigzag).
constexpr size_t mostHeadBytes = 3 * mostVarintBytes + 5;
// A block's own: its least difference (zigzag, below 2^32) and 4 widths.
constexpr size_t blockHeadBytes = 5 + miniblocks;

// The bits of the differences less their least: at most 2c - 2.
unsigned differenceBits(uint32_t c)
{
    const uint64_t most = c > 0 ? 2 * uint64_t{c} - 2 : 0;
    unsigned bits = 0;
    while (bits < 32 && (uint64_t{1} << bits) <= most) ++bits;
    return bits;
}

// The bits that number takes: 0 for 0.
unsigned bitLength(uint32_t number)
{
    return number == 0 ? 0 : 32 - static_cast<unsigned>(__builtin_clz(number));
}

// Packs 64 numbers of width bits (a constant, so that every shift and word
// is known where it is compiled), the lowest bit first: bits words.
template <unsigned bits>
void packSixtyFour(const uint32_t* numbers, char* out)
{
    uint64_t words[bits] = {};
#pragma GCC unroll 64
    for (unsigned i = 0; i < 64; ++i) {
        const unsigned bit = i * bits;
        const uint64_t number = numbers[i];
        words[bit / 64] |= number << (bit % 64);
        if (bit % 64 + bits > 64) words[bit / 64 + 1] |= number >> (64 - bit % 64);
    }
    std::memcpy(out, words, sizeof words);
}

template <unsigned bits>
char* packWidth(const uint32_t* numbers, char* out)
{
    for (size_t i = 0; i < miniblockValues; i += 64, out += 8 * bits) packSixtyFour<bits>(numbers + i, out);
    return out;
}

template <size_t... widths>
constexpr auto packersOf(std::index_sequence<widths...>)
{
    return std::array<char* (*)(const uint32_t*, char*), sizeof...(widths)>{packWidth<widths + 1>...};
}

// The packer of each width from 1 to 32 bits.
constexpr auto packers = packersOf(std::make_index_sequence<32>());

// Packs miniblockValues numbers of width bits, the lowest bit first, at out
// (bits * miniblockValues / 8 bytes, whole as miniblockValues is a multiple
// of 64). Returns the end.
char* packMiniblock(const uint32_t* numbers, unsigned bits, char* out)
{
    return bits == 0 ? out : packers[bits - 1](numbers, out);
}

// The here differences of a block (values[i + 1] - values[i]), less their
// least, at differences, a short block filled with 0s past them; and the
// bits that each miniblock's take, ORed into widest. Returns the least. With
// AVX2 where the processor has it, the same numbers either way.
__attribute__((target_clones("avx2", "default"))) int32_t blockDifferences(const uint32_t* values, size_t here,
                                                                           uint32_t* __restrict differences,
                                                                           uint32_t* widest)
{
    // Values below 2^31: their differences fit int32, and less the least
    // they fit uint32.
    int32_t least = INT32_MAX;
    for (size_t i = 0; i < here; ++i) {
        const int32_t difference = static_cast<int32_t>(values[i + 1] - values[i]);
        differences[i] = static_cast<uint32_t>(difference);
        least = std::min(least, difference);
    }
    std::fill(differences + here, differences + blockValues, static_cast<uint32_t>(least));
    for (size_t m = 0; m < miniblocks; ++m) {
        uint32_t* const numbers = differences + m * miniblockValues;
        uint32_t any = 0;
        for (size_t i = 0; i < miniblockValues; ++i) {
            numbers[i] -= static_cast<uint32_t>(least);
            any |= numbers[i];
        }
        widest[m] = any;
    }
    return least;
}

}  // namespace

size_t mostDeltaBytes(size_t count, uint32_t c)
{
    const size_t blocks = count <= 1 ? 0 : (count - 1 + blockValues - 1) / blockValues;
    return mostHeadBytes + blocks * (blockHeadBytes + blockValues / 8 * differenceBits(c));
}

uint64_t expectedDeltaBytes(uint64_t count, uint32_t c)
{
    const uint64_t blocks = count <= 1 ? 0 : (count - 1 + blockValues - 1) / blockValues;
    return mostHeadBytes + blocks * (blockHeadBytes - 2 + blockValues / 8 * differenceBits(c));
}

char* writeDeltaValues(const uint32_t* values, size_t count, char* out)
{
    out = putVarint(blockValues, out);
    out = putVarint(miniblocks, out);
    out = putVarint(count, out);
    out = putVarint(zigzag(count > 0 ? int64_t{values[0]} : 0), out);
    uint32_t differences[blockValues];
    for (size_t first = 1; first < count; first += blockValues) {
        const size_t here = std::min(blockValues, count - first);
        uint32_t widest[miniblocks] = {};
        const int32_t least = blockDifferences(values + first - 1, here, differences, widest);
        out = putVarint(zigzag(least), out);
        unsigned widths[miniblocks];
        const size_t used = (here + miniblockValues - 1) / miniblockValues;
        for (size_t m = 0; m < miniblocks; ++m) {
            widths[m] = m < used ? bitLength(widest[m]) : 0;
            *out++ = static_cast<char>(widths[m]);
        }
        // The miniblocks that no difference reaches are left out.
        for (size_t m = 0; m < used; ++m) out = packMiniblock(differences + m * miniblockValues, widths[m], out);
    }
    return out;
}

bool deltaPays(uint32_t c, uint64_t groupRecords, uint64_t dictionaryBytes)
{
    const uint64_t delta = expectedDeltaBytes(groupRecords, c);
    return delta < dictionaryBytes && delta < 4 * groupRecords;
}
