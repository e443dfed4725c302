// The stream of numbers that every cell takes one of: glibc's generator,
// reproduced so that it can jump ahead, or this process's own rand().
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// The additive feedback generator that glibc's rand() uses after srand():
// words w[i] = w[i-3] + w[i-31] (mod 2^32), each output being w[i] >> 1.
// Being linear, the stream can be moved ahead by n outputs in O(log n) steps,
// so that disjoint parts of one stream can be drawn by several threads.

constexpr int streamLag = 31;

struct randomStream {
    uint32_t window[streamLag];  // the 31 most recent words, oldest first
};

// The stream that srand(seed) starts, positioned at its first output.
randomStream seedStream(uint32_t seed);

// Moves the stream ahead by n outputs.
void jumpStream(randomStream& stream, uint64_t n);

// Writes the next n outputs to out.
void drawStream(randomStream& stream, uint32_t* out, size_t n);

// Whether this process's rand() after srand(seed) gives the same outputs as
// the stream above, over the first draws outputs. Leaves rand() reseeded.
bool streamMatchesLibc(uint32_t seed, int draws);

// Where the numbers of a run come from: this process's rand(), drawn in
// order by one thread, or copies of the generator above, each moved ahead to
// the cells it draws.
enum class numberOrigin { libcRand, jumpAhead };

struct numberSource {
    bool libc = false;
    randomStream stream{};
};

inline void drawNumbers(numberSource& source, uint32_t* out, size_t n)
{
    if (source.libc) {
        for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint32_t>(rand());
    } else {
        drawStream(source.stream, out, n);
    }
}
