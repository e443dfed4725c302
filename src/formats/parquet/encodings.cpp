// The RLE/bit-packed hybrid of dictionary indices and of definition levels,
// the PLAIN identity dictionary, and consecutive numbers in
// DELTA_BINARY_PACKED, written for a whole page at a time.

#include "formats/parquet/encodings.h"

#include <array>
#include <cstring>
#include <utility>

#include "formats/parquet/varint.h"

namespace {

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

// A delta block: 128 values per block, in 4 miniblocks of 32.
constexpr size_t deltaBlock = 128;
constexpr size_t deltaMiniblocks = 4;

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

char* writeDefinitionLevels(const uint8_t* defined, size_t count, char* out)
{
    char* const start = out;
    out += 4;
    const size_t groups = (count + 7) / 8;
    const size_t whole = count / 8;  // the groups of 8 values each
    const unsigned shortBits = static_cast<unsigned>(count % 8);
    auto packed = [&](size_t from, size_t to) {
        if (from == to) return;
        out = putVarint((uint64_t{to - from} << 1) | 1, out);
        std::memcpy(out, defined + from, to - from);
        out += to - from;
    };
    // Runs are looked for 8 groups at a time: a window of 64 values all NULL
    // or all there, grown both ways by whole groups (and the short last
    // group where it is of the same kind), is a repeated run; the rest is
    // bit-packed. Where NULLs are scattered, a window is one comparison.
    size_t pending = 0;  // the first group not yet written
    for (size_t g = 0; g + 8 <= whole;) {
        uint64_t window;
        std::memcpy(&window, defined + g, 8);
        if (window != 0 && window != ~uint64_t{0}) {
            g += 8;
            continue;
        }
        const uint8_t same = static_cast<uint8_t>(window);
        size_t from = g;
        while (from > pending && defined[from - 1] == same) --from;
        size_t to = g + 8;
        while (to < whole && defined[to] == same) ++to;
        uint64_t values = 8 * uint64_t{to - from};
        if (to == whole && shortBits != 0 && defined[to] == (same == 0 ? 0 : (1u << shortBits) - 1)) {
            ++to;
            values += shortBits;
        }
        packed(pending, from);
        out = putVarint(values << 1, out);
        *out++ = static_cast<char>(same & 1);
        pending = g = to;
    }
    packed(pending, groups);
    const uint32_t length = static_cast<uint32_t>(out - start - 4);
    std::memcpy(start, &length, 4);
    return out;
}

size_t consecutiveDeltaBytes(uint64_t first, size_t count)
{
    const size_t blocks = count == 0 ? 0 : (count - 1 + deltaBlock - 1) / deltaBlock;
    return varintBytes(deltaBlock) + varintBytes(deltaMiniblocks) + varintBytes(count) +
           varintBytes(zigzag(static_cast<int64_t>(first))) + blocks * (1 + deltaMiniblocks);
}

char* writeConsecutiveDelta(uint64_t first, size_t count, char* out)
{
    out = putVarint(deltaBlock, out);
    out = putVarint(deltaMiniblocks, out);
    out = putVarint(count, out);
    out = putVarint(zigzag(static_cast<int64_t>(first)), out);  // zigzag, as are the least deltas
    // Each block: the least delta, 1 (zigzag 2), and its miniblocks' bit
    // widths, all 0, so no miniblock has bytes.
    const size_t blocks = count == 0 ? 0 : (count - 1 + deltaBlock - 1) / deltaBlock;
    for (size_t b = 0; b < blocks; ++b) {
        const char block[1 + deltaMiniblocks] = {2, 0, 0, 0, 0};
        std::memcpy(out, block, sizeof block);
        out += sizeof block;
    }
    return out;
}
