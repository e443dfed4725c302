// The decoders of --verify's Parquet reader on small inputs made here by
// encoders of the tests' own: the RLE/bit-packed hybrid at odd widths and
// counts, DELTA_BINARY_PACKED across negative deltas and 64-bit wraps, and
// bytes that cannot hold what they claim, refused.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "verify/parquetValues.h"

namespace {

// Bits appended from the lowest of each byte on, as Parquet packs them.
struct bitWriter {
    std::vector<unsigned char> bytes;
    uint64_t bit = 0;
    void put(uint64_t value, unsigned width)
    {
        for (unsigned b = 0; b < width; ++b, ++bit) {
            if (bit % 8 == 0) bytes.push_back(0);
            if ((value >> b) & 1) bytes.back() |= static_cast<unsigned char>(1u << (bit % 8));
        }
    }
    void varint(uint64_t value)
    {
        while (value >= 0x80) {
            bytes.push_back(static_cast<unsigned char>((value & 0x7f) | 0x80));
            value >>= 7;
        }
        bytes.push_back(static_cast<unsigned char>(value));
        bit = bytes.size() * 8;
    }
    void align() { bit = bytes.size() * 8; }
};

// A run of the hybrid: repeated (count copies of one value) or bit-packed (the values, in groups of 8).
struct hybridRun {
    bool packed;
    std::vector<uint32_t> values;
};

std::vector<unsigned char> encodeHybrid(const std::vector<hybridRun>& runs, unsigned width)
{
    bitWriter out;
    for (const hybridRun& run : runs) {
        if (!run.packed) {
            out.varint(uint64_t{run.values.size()} << 1);
            for (unsigned b = 0; b < (width + 7) / 8; ++b) out.bytes.push_back(static_cast<unsigned char>(run.values[0] >> (8 * b)));
            out.align();
            continue;
        }
        const size_t groups = (run.values.size() + 7) / 8;
        out.varint(groups << 1 | 1);
        for (size_t i = 0; i < groups * 8; ++i) out.put(i < run.values.size() ? run.values[i] : 0, width);
        out.align();
    }
    return out.bytes;
}

uint64_t zigzagOf(int64_t v)
{
    return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
}

// DELTA_BINARY_PACKED in blocks of 128 values, 4 miniblocks of 32.
std::vector<unsigned char> encodeDeltas(const std::vector<int64_t>& values)
{
    bitWriter out;
    out.varint(128);
    out.varint(4);
    out.varint(values.size());
    out.varint(zigzagOf(values.empty() ? 0 : values[0]));
    for (size_t start = 1; start < values.size(); start += 128) {
        std::vector<uint64_t> deltas;
        for (size_t i = start; i < values.size() && i < start + 128; ++i)
            deltas.push_back(static_cast<uint64_t>(values[i]) - static_cast<uint64_t>(values[i - 1]));
        int64_t least = std::numeric_limits<int64_t>::max();
        for (uint64_t d : deltas) least = std::min(least, static_cast<int64_t>(d));
        out.varint(zigzagOf(least));
        unsigned widths[4] = {};
        for (size_t m = 0; m < 4; ++m)
            for (size_t i = m * 32; i < deltas.size() && i < m * 32 + 32; ++i)
                while (widths[m] < 64 && ((deltas[i] - static_cast<uint64_t>(least)) >> widths[m]) != 0) ++widths[m];
        for (unsigned width : widths) out.bytes.push_back(static_cast<unsigned char>(width));
        out.align();
        for (size_t m = 0; m * 32 < deltas.size(); ++m) {
            for (size_t i = m * 32; i < m * 32 + 32; ++i)
                out.put(i < deltas.size() ? deltas[i] - static_cast<uint64_t>(least) : 0, widths[m]);
            out.align();
        }
    }
    return out.bytes;
}

}  // namespace

// Every width from 1 to 32, runs of both kinds, counts that end within a
// group of 8: decoded as encoded, and a count short of the runs stops early.
TEST(ParquetDecoders, HybridRunsOfEveryWidth)
{
    for (unsigned width = 1; width <= 32; ++width) {
        SCOPED_TRACE(width);
        const uint32_t top = width == 32 ? UINT32_MAX : (uint32_t{1} << width) - 1;
        std::vector<uint32_t> packed;
        for (uint32_t i = 0; i < 37; ++i) packed.push_back((i * 2654435761u) & top);
        packed[5] = top;
        const std::vector<hybridRun> runs{{false, std::vector<uint32_t>(10, top)}, {true, packed}, {false, {0, 0, 0}}};
        const std::vector<unsigned char> bytes = encodeHybrid(runs, width);
        std::vector<uint32_t> expected(10, top);
        expected.insert(expected.end(), packed.begin(), packed.end());
        expected.insert(expected.end(), 3, 0);
        std::vector<uint32_t> got(expected.size());
        ASSERT_EQ(decodeHybrid(bytes.data(), bytes.size(), width, got.size(), got.data()), "");
        EXPECT_EQ(got, expected);
        std::vector<uint32_t> some(20);
        ASSERT_EQ(decodeHybrid(bytes.data(), bytes.size(), width, some.size(), some.data()), "");
        EXPECT_EQ(some, std::vector<uint32_t>(expected.begin(), expected.begin() + 20));
    }
}

// Negative deltas, deltas that wrap 64 bits, one value, and a count that
// ends within a miniblock.
TEST(ParquetDecoders, DeltasAcrossNegativeAndWrappingSteps)
{
    std::vector<int64_t> falling;
    for (int64_t i = 0; i < 300; ++i) falling.push_back(1000 - 7 * i + (i % 5 == 0 ? 3 * i : 0));
    const std::vector<std::vector<int64_t>> cases{
        {42},
        {5, 4, 3, -100, 7, 7, 7},
        falling,
        {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(), 0, -1,
         std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()},
    };
    for (const std::vector<int64_t>& values : cases) {
        SCOPED_TRACE(values.size());
        const std::vector<unsigned char> bytes = encodeDeltas(values);
        std::vector<int64_t> got(values.size());
        size_t used = 0;
        ASSERT_EQ(decodeDeltas(bytes.data(), bytes.size(), got.size(), got.data(), &used), "");
        EXPECT_EQ(got, values);
        EXPECT_EQ(used, bytes.size());
    }
}

// Bytes that cannot hold what they claim: each refused with its reason, nothing read past them.
TEST(ParquetDecoders, ShortOrWrongBytesAreRefused)
{
    std::vector<uint32_t> out(64);
    const std::vector<unsigned char> packed = encodeHybrid({{true, std::vector<uint32_t>(16, 5)}}, 3);
    const std::vector<unsigned char> cut(packed.begin(), packed.end() - 2);
    const std::vector<unsigned char> unending{0xff, 0xff};
    const std::vector<unsigned char> emptyRun{0x00, 0x01};
    const std::vector<unsigned char> wideValue{0x08, 0x09};
    EXPECT_EQ(decodeHybrid(cut.data(), cut.size(), 3, 16, out.data()), "a bit-packed run passes the end of its bytes");
    EXPECT_EQ(decodeHybrid(packed.data(), packed.size(), 3, 17, out.data()), "its runs end before their values");
    EXPECT_EQ(decodeHybrid(unending.data(), unending.size(), 3, 1, out.data()), "its runs end before their values");
    EXPECT_EQ(decodeHybrid(emptyRun.data(), emptyRun.size(), 3, 1, out.data()), "a repeated run of no values");
    EXPECT_EQ(decodeHybrid(wideValue.data(), wideValue.size(), 3, 1, out.data()), "a repeated value wider than its bit width");
    EXPECT_EQ(decodeHybrid(packed.data(), packed.size(), 33, 1, out.data()), "a bit width of 33 in runs of 32-bit values");

    std::vector<int64_t> values(200);
    const std::vector<unsigned char> deltas = encodeDeltas(std::vector<int64_t>(200, -3));
    EXPECT_EQ(decodeDeltas(deltas.data(), deltas.size(), 199, values.data()), "its deltas hold 200 values where 199 are due");
    EXPECT_NE(decodeDeltas(deltas.data(), 6, 200, values.data()), "");
    std::vector<unsigned char> shaped = deltas;
    shaped[0] = 100;  // a block of 100 values, no multiple of 128
    EXPECT_EQ(decodeDeltas(shaped.data(), shaped.size(), 200, values.data()), "its deltas' blocks are of a shape out of range");
}
