// The jump-ahead copy of rand()'s generator, checked against this process's
// own rand() after srand(seed).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "randomStream.h"

namespace {

const uint32_t seeds[] = {0, 1, 2, 7, 12345, 987654321, 2147483647u, 2147483648u, 3000000000u, 4294967295u};

// The next count outputs of rand(), which the caller has seeded.
std::vector<uint32_t> libcDraws(size_t count)
{
    std::vector<uint32_t> out(count);
    for (uint32_t& word : out) word = static_cast<uint32_t>(rand());
    return out;
}

std::vector<uint32_t> streamDraws(randomStream& stream, size_t count)
{
    std::vector<uint32_t> out(count);
    drawStream(stream, out.data(), count);
    return out;
}

}  // namespace

TEST(RandomStream, SeededStreamIsRandOfThatSeed)
{
    for (uint32_t seed : seeds) {
        SCOPED_TRACE(seed);
        srand(seed);
        std::vector<uint32_t> expected = libcDraws(5000);
        randomStream stream = seedStream(seed);
        EXPECT_EQ(streamDraws(stream, expected.size()), expected);
    }
}

// drawStream works through an internal block; pieces of every size around it
// must continue the stream exactly where the last piece stopped.
TEST(RandomStream, DrawingInPiecesContinuesTheStream)
{
    const size_t pieces[] = {1, 2, 30, 31, 32, 1023, 1024, 1025, 2048, 3001, 1};
    srand(99);
    randomStream stream = seedStream(99);
    size_t drawn = 0;
    for (size_t piece : pieces) {
        SCOPED_TRACE("piece of " + std::to_string(piece) + " after " + std::to_string(drawn));
        EXPECT_EQ(streamDraws(stream, piece), libcDraws(piece));
        drawn += piece;
    }
}

TEST(RandomStream, JumpEqualsDrawing)
{
    // 0, small, around the 31-word window and its doubling, and far ahead.
    const uint64_t jumps[] = {0, 1, 2, 3, 4, 27, 28, 29, 30, 31, 32, 33, 61, 62, 63, 64, 1000, 1024, 65537, 10000000};
    for (uint32_t seed : {1u, 4294967295u}) {
        for (uint64_t n : jumps) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", jump " + std::to_string(n));
            srand(seed);
            for (uint64_t i = 0; i < n; ++i) rand();
            std::vector<uint32_t> expected = libcDraws(100);  // more than the window, so every word is checked
            randomStream stream = seedStream(seed);
            jumpStream(stream, n);
            EXPECT_EQ(streamDraws(stream, expected.size()), expected);
        }
    }
}

// Distances beyond 32 bits cannot be drawn by hand; they must agree with the
// same distance covered by shorter jumps (a distance cut to 32 bits would not).
TEST(RandomStream, LongJumpEqualsShorterJumps)
{
    const uint64_t billion = 1000000000;
    struct { uint64_t whole; std::vector<uint64_t> parts; } cases[] = {
        {3 * billion + 7, {billion, billion, billion, 7}},
        {(uint64_t{1} << 32) + 5, {uint64_t{1} << 31, uint64_t{1} << 31, 5}},
        {(uint64_t{1} << 40) + 3, {uint64_t{1} << 39, 1, uint64_t{1} << 39, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.whole);
        randomStream once = seedStream(5);
        jumpStream(once, c.whole);
        randomStream steps = seedStream(5);
        for (uint64_t part : c.parts) jumpStream(steps, part);
        EXPECT_EQ(streamDraws(once, 64), streamDraws(steps, 64));
    }
}

TEST(RandomStream, MatchesThisLibcAndLeavesRandReseeded)
{
    for (uint32_t seed : seeds) {
        SCOPED_TRACE(seed);
        EXPECT_TRUE(streamMatchesLibc(seed, 4096));
        std::vector<uint32_t> after = libcDraws(10);
        srand(seed);
        EXPECT_EQ(after, libcDraws(10));
    }
}
