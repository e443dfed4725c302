// The RLE/bit-packed hybrid of dictionary indices, and the PLAIN identity
// dictionary, written for a whole page at a time.

#include "formats/parquet/encodings.h"

#include <array>
#include <cstring>
#include <utility>

namespace {

char* putVarint(uint64_t value, char* out)
{
    while (value >= 0x80) {
        *out++ = static_cast<char>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    *out++ = static_cast<char>(value);
    return out;
}

// Eight indices of W bits (the values less one), W bytes, the first value
// in the lowest bits; W is a constant, so shifts and words are known.
template <unsigned W, size_t step = 1>
inline void packEight(const uint32_t* values, char* out, size_t stride = step)
{
    uint64_t words[4] = {0, 0, 0, 0};
#pragma GCC unroll 8
    for (unsigned i = 0; i < 8; ++i) {
        const unsigned bit = i * W;
        const uint64_t index = values[i * stride] - 1;
        words[bit / 64] |= index << (bit % 64);
        if (bit % 64 + W > 64) words[bit / 64 + 1] |= index >> (64 - bit % 64);
    }
    std::memcpy(out, words, W);  // both targets are little-endian
}

// One bit-packed run of all the values: its header (the count of groups of
// 8, as a varint), then the groups. A run per page rather than runs of a few
// hundred values: at 1 bit a value, a header byte every 63 bytes would cost
// 1.6 % of the page.
template <unsigned W>
char* packRun(const uint32_t* values, size_t count, char* out)
{
    out = putVarint((uint64_t{(count + 7) / 8} << 1) | 1, out);
    const size_t whole = count / 8;
    for (size_t g = 0; g < whole; ++g, out += W) packEight<W>(values + 8 * g, out);
    if (whole * 8 < count) {
        uint32_t last[8] = {1, 1, 1, 1, 1, 1, 1, 1};
        std::memcpy(last, values + 8 * whole, (count - 8 * whole) * sizeof(uint32_t));
        packEight<W>(last, out);
        out += W;
    }
    return out;
}

// The groups of 8 of count values read every stride-th.
template <unsigned W>
char* packGroups(const uint32_t* values, size_t stride, size_t count, char* out)
{
    const size_t whole = count / 8;
    for (size_t g = 0; g < whole; ++g, out += W) packEight<W, 0>(values + 8 * g * stride, out, stride);
    if (whole * 8 < count) {
        uint32_t last[8] = {1, 1, 1, 1, 1, 1, 1, 1};
        for (size_t i = 8 * whole; i < count; ++i) last[i - 8 * whole] = values[i * stride];
        packEight<W>(last, out);
        out += W;
    }
    return out;
}

using packer = char* (*)(const uint32_t*, size_t, char*);
using stridedPacker = char* (*)(const uint32_t*, size_t, size_t, char*);

template <unsigned... W>
constexpr auto packers(std::integer_sequence<unsigned, W...>)
{
    return std::array<packer, sizeof...(W)>{packRun<W + 1>...};
}

template <unsigned... W>
constexpr auto stridedPackers(std::integer_sequence<unsigned, W...>)
{
    return std::array<stridedPacker, sizeof...(W)>{packGroups<W + 1>...};
}

// The packers of each bit width 1 to 32.
constexpr auto packerOf = packers(std::make_integer_sequence<unsigned, 32>{});
constexpr auto stridedPackerOf = stridedPackers(std::make_integer_sequence<unsigned, 32>{});

size_t varintBytes(uint64_t value)
{
    size_t bytes = 1;
    while (value >= 0x80) {
        value >>= 7;
        ++bytes;
    }
    return bytes;
}

}  // namespace

size_t hybridBytes(size_t count, unsigned bits)
{
    if (bits == 0) return 1 + (count == 0 ? 0 : varintBytes(uint64_t{count} << 1));
    const uint64_t groups = (count + 7) / 8;
    return 1 + varintBytes((groups << 1) | 1) + static_cast<size_t>(groups) * bits;
}

char* writeDictionaryIndices(const uint32_t* values, size_t count, unsigned bits, char* out)
{
    *out++ = static_cast<char>(bits);
    // One repeated run of index 0, whose value takes no bytes.
    if (bits == 0) return count == 0 ? out : putVarint(uint64_t{count} << 1, out);
    return packerOf[bits - 1](values, count, out);
}

char* packStrided(const uint32_t* values, size_t stride, size_t count, unsigned bits, char* out)
{
    return stridedPackerOf[bits - 1](values, stride, count, out);
}

char* writeIndicesPrefix(size_t count, unsigned bits, char* out)
{
    *out++ = static_cast<char>(bits);
    if (bits == 0) return count == 0 ? out : putVarint(uint64_t{count} << 1, out);
    return putVarint((uint64_t{(count + 7) / 8} << 1) | 1, out);
}

char* writeIdentityDictionary(uint32_t c, char* out)
{
    for (uint32_t value = 1; value <= c; ++value) {
        std::memcpy(out, &value, 4);
        out += 4;
    }
    return out;
}
