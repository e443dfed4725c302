// The exact integer steps of the new distributions, checked in this process
// against 128-bit arithmetic: sorted's floor(i c / R) and its first records
// for R up to 2^63 - 1, the thresholds that weights:FILE puts on the stream
// for totals up to 2^64 - 1; and the items' names, which read back as they
// were.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "distributions/distribution.h"
#include "distributions/sorted.h"
#include "distributions/weights.h"

namespace {

#if defined(__SIZEOF_INT128__)
using wide = unsigned __int128;
#endif

// Integer results are compared with the same formulas evaluated in 128 bits, since products such
// as i * c outgrow 64 bits at these sizes. The sorted and threshold tests are skipped where the
// compiler has no such type, while the item test runs everywhere. The sorted test checks the two
// directions against each other's definition, record to index and index to first record, using one
// prepared column for each pair of R and c. The item test reads a text, takes its name and reads
// that again.
TEST(SortedIndex, FloorOfICOverRForRecordCountsUpTo2To63)
{
#if !defined(__SIZEOF_INT128__)
    GTEST_SKIP() << "no 128-bit integers on this target to check against";
#else
    const uint64_t counts[] = {1, 2, 3, 999, 1000003, (uint64_t{1} << 32) + 15, (uint64_t{1} << 62) + 1,
                               (uint64_t{1} << 63) - 1};
    const uint32_t cardinalities[] = {1, 2, 7, 1000, 46341, 2147483647};
    for (const uint64_t r : counts) {
        for (const uint32_t c : cardinalities) {
            SCOPED_TRACE("R " + std::to_string(r) + ", c " + std::to_string(c));
            const sortedColumn column = sortedColumnOf(c, r);
            std::vector<uint64_t> records{0, r - 1, r / 2, r / 3, r - 1 - r / 7};
            // Around the first records of a few values, where the value changes.
            for (const uint64_t v : {uint64_t{1}, uint64_t{c / 2}, uint64_t{c - 1}}) {
                // The first record of v is v * R / c rounded up. With R = 999, c = 7 and v = 1
                // that is 143: record 142 gives 994 / 999 = 0 and record 143 gives 1001 / 999 = 1.
                const uint64_t start = static_cast<uint64_t>((wide{v} * r + c - 1) / c);
                // For c = 1 some v are 0, so start - 1 wraps to the largest 64-bit number; the
                // test against r drops it along with records past the end.
                for (const uint64_t near : {start - 1, start, start + 1})
                    if (near < r) records.push_back(near);
            }
            for (const uint64_t i : records) {
                const uint64_t expected = static_cast<uint64_t>(wide{i} * c / r);
                ASSERT_EQ(sortedIndex(column, i), expected) << "record " << i;
                // The next index may equal c, one past the last, and its first record is then R
                // itself, the end of the column.
                for (const uint64_t v : {expected, expected + 1})
                    ASSERT_EQ(sortedFirstRecord(column, v), static_cast<uint64_t>((wide{v} * r + c - 1) / c)) << "value " << v;
            }
        }
    }
#endif
}

TEST(WeightThresholds, CeilingOfTheRunningTotalsOver2To31ForTotalsUpTo2To64)
{
#if !defined(__SIZEOF_INT128__)
    GTEST_SKIP() << "no 128-bit integers on this target to check against";
#else
    const uint64_t totals[] = {1, 3, 1000, uint64_t{1} << 31, (uint64_t{1} << 33) + 1, 0x123456789abcdefull,
                               uint64_t{1} << 63, (uint64_t{1} << 63) + 12345, UINT64_MAX};
    for (const uint64_t total : totals) {
        for (const uint64_t running : {uint64_t{0}, uint64_t{1}, total / 3, total / 2 + 1, total - 1, total}) {
            if (running > total) continue;
            // A running total of 0 gives 0 and the full total gives 2^31. In between it rounds up:
            // 1 of 3 gives 715827883.
            const uint64_t expected = static_cast<uint64_t>(((wide{running} << 31) + total - 1) / total);
            EXPECT_EQ(streamThreshold(running, total), expected) << running << " of " << total;
        }
    }
#endif
}

TEST(MoreDistributionItems, NamesReadBackAsTheyWere)
{
    const struct {
        const char* item;
        const char* name;
    } cases[] = {
        {"sorted", "sorted"},
        {"cycle", "cycle"},
        {"normal:500:100", "normal:500:100"},
        {"normal:-0.500:0001.000", "normal:-0.5:1"},
        {"normal:2147483647:0.001", "normal:2147483647:0.001"},
        {"geometric:0.250000000", "geometric:0.25"},
        {"geometric:0.000000001", "geometric:0.000000001"},
        {"follow:3:1", "follow:3:1"},
        {"follow:12:0.5", "follow:12:0.5"},
        {"follow:1:0", "follow:1:0"},
        {"weights:dir/w.txt", "weights:dir/w.txt"},
        {"weights:a=b:c", "weights:a=b:c"},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.item);
        distributionList list;
        ASSERT_EQ(readDistributionList(one.item, 5, list), "");
        EXPECT_EQ(distributionName(distributionOf(list, 2)), one.name);
        distributionList again;
        ASSERT_EQ(readDistributionList(one.name, 5, again), "");
        // Comparing the parsed items, not just their names, shows that dropping surplus zeros, as
        // from -0.500 to -0.5, loses nothing.
        EXPECT_EQ(distributionOf(again, 2), distributionOf(list, 2));
    }
}

}  // namespace
