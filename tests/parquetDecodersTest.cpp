// The decoders of --verify's Parquet reader on small inputs made here by
// encoders of the tests' own: the RLE/bit-packed hybrid at odd widths and
// counts, dictionary indices read a window at a time, DELTA_BINARY_PACKED
// across negative deltas and 64-bit wraps, and bytes that cannot hold what
// they claim, refused.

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

namespace {

// A dictionary of entries numbers (10 + 3 i), its counts as a page reads them, and a page reading runs into it.
struct dictionaryPage {
    std::vector<int64_t> numbers;
    std::vector<uint32_t> counts;
    std::vector<unsigned char> bytes;
    decodedPage page;

    dictionaryPage(const std::vector<hybridRun>& runs, unsigned width, size_t entries, size_t count)
        : bytes(encodeHybrid(runs, width))
    {
        for (size_t i = 0; i < entries; ++i) numbers.push_back(10 + 3 * static_cast<int64_t>(i));
        for (int64_t number : numbers) counts.push_back(static_cast<uint32_t>(number));
        EXPECT_EQ(startIndices(page, bytes.data(), bytes.size(), width, count, numbers.data(), counts.data(), entries), "");
    }
    // Indices [from, from + count) read a few at a time, as many as indicesAt hands at once.
    std::vector<uint32_t> read(size_t from, size_t count, size_t most)
    {
        std::vector<uint32_t> got;
        while (got.size() < count) {
            size_t wanted = std::min(most, count - got.size());
            const uint32_t* at = page.indicesAt(from + got.size(), wanted);
            if (wanted == 0) break;
            got.insert(got.end(), at, at + wanted);
        }
        return got;
    }
};

}  // namespace

// Indices into a dictionary, unpacked a window at a time as they are read:
// at every width from 1 to 32, read in steps that cross windows and runs,
// forward, back and from the middle, as the runs hold them; the numbers
// they stand for.
TEST(ParquetDecoders, DictionaryIndicesAWindowAtATime)
{
    for (unsigned width = 1; width <= 32; ++width) {
        SCOPED_TRACE(width);
        const size_t entries = width < 11 ? size_t{1} << width : 1500;
        std::vector<uint32_t> packed;
        for (uint32_t i = 0; i < 1301; ++i) packed.push_back(static_cast<uint32_t>((i * 2654435761u) % entries));
        packed[700] = static_cast<uint32_t>(entries - 1);
        const std::vector<hybridRun> runs{{false, std::vector<uint32_t>(300, static_cast<uint32_t>(entries - 1))},
                                          {true, packed},
                                          {false, std::vector<uint32_t>(5, 0)}};
        std::vector<uint32_t> expected(300, static_cast<uint32_t>(entries - 1));
        expected.insert(expected.end(), packed.begin(), packed.end());
        expected.insert(expected.end(), 5, 0);
        dictionaryPage one(runs, width, entries, expected.size());
        for (size_t most : {size_t{1}, size_t{7}, size_t{100}, size_t{5000}})
            EXPECT_EQ(one.read(0, expected.size(), most), expected) << most;
        EXPECT_EQ(one.read(650, 400, 33), std::vector<uint32_t>(expected.begin() + 650, expected.begin() + 1050));
        EXPECT_EQ(one.read(299, 3, 1), std::vector<uint32_t>(expected.begin() + 299, expected.begin() + 302));
        EXPECT_EQ(one.page.number(1599), one.numbers[expected[1599]]);
        EXPECT_EQ(one.page.number(12), one.numbers[expected[12]]);
        EXPECT_FALSE(one.page.pastEntries);

        dictionaryPage fresh(runs, width, entries, expected.size());
        EXPECT_EQ(fresh.read(0, 10, 10), std::vector<uint32_t>(expected.begin(), expected.begin() + 10));
        EXPECT_TRUE(fresh.page.restBelowEntries());
        EXPECT_EQ(fresh.page.checkedTo, expected.size());
    }
}

// An index past the dictionary's entries: the window that holds it hands
// none, or the rest of the page checked from where its reading stopped,
// whichever finds it; the runs' own faults, as decodeHybrid says them, when
// the page is read.
TEST(ParquetDecoders, AnIndexPastTheDictionaryIsFound)
{
    for (unsigned width : {3u, 10u, 17u, 32u}) {
        SCOPED_TRACE(width);
        const size_t entries = (size_t{1} << std::min(width, 11u)) - 1;
        std::vector<uint32_t> packed(2000, 1);
        packed[1500] = static_cast<uint32_t>(entries);
        const std::vector<hybridRun> runs{{false, std::vector<uint32_t>(40, 2)}, {true, packed}};
        dictionaryPage read(runs, width, entries, 2040);
        constexpr size_t window = decodedPage::windowValues;
        EXPECT_EQ(read.read(0, 2040, 64).size(), 40 + 1500 / window * window)
            << "the reading stops at the window that holds the index";
        EXPECT_TRUE(read.page.pastEntries);
        size_t wanted = 5;
        read.page.indicesAt(0, wanted);
        EXPECT_EQ(wanted, 0u);
        EXPECT_EQ(read.page.number(3), 0);

        dictionaryPage checked(runs, width, entries, 2040);
        EXPECT_EQ(checked.read(0, 100, 100).size(), 100u);
        EXPECT_FALSE(checked.page.restBelowEntries());
        EXPECT_TRUE(checked.page.pastEntries);

        dictionaryPage before(runs, width, entries, 1500);
        EXPECT_TRUE(before.page.restBelowEntries()) << "its count ends before the index";
    }
    decodedPage page;
    const std::vector<unsigned char> cut = encodeHybrid({{true, std::vector<uint32_t>(16, 5)}}, 3);
    const int64_t numbers[8] = {};
    const uint32_t counts[8] = {};
    EXPECT_EQ(startIndices(page, cut.data(), cut.size() - 2, 3, 16, numbers, counts, 8),
              "a bit-packed run passes the end of its bytes");
    EXPECT_EQ(startIndices(page, cut.data(), cut.size(), 3, 17, numbers, counts, 8), "its runs end before their values");
    EXPECT_EQ(startIndices(page, cut.data(), cut.size(), 33, 1, numbers, counts, 8),
              "a bit width of 33 in runs of 32-bit values");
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
