// The chunks of a run, made by several threads at once and delivered one at
// a time, in order. A thread takes the next chunk number, makes the chunk in
// a buffer of its own and, as a rule, delivers it itself when its turn
// comes, the data still in its core's cache; the thread whose turn is next
// waits awake, so that one delivery follows another without a wake-up
// between, and the thread that delivers goes on with the next chunk where its
// thread is not awake. Where making is the slower side, a thread leaves its
// chunk to be delivered with the one before it and goes on in a spare
// buffer; where the output is, the threads beyond those that keep it busy
// rest. What a chunk is, and where it goes, is the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "failure.h"

// Makes chunk `chunk` into out (room for bufferBytes) on thread `thread`
// (0 to threads - 1) and sets size to its bytes; a failure, returned when it
// cannot be made, stops the run.
using chunkMaker = std::function<failure(unsigned thread, uint64_t chunk, char* out, size_t& size)>;

// Delivers chunk `chunk`, of size bytes; a failure stops the run.
using chunkDeliverer = std::function<failure(uint64_t chunk, const char* data, size_t size)>;

struct freeWithFree {
    void operator()(char* block) const;
};

// The buffers that made chunks wait in until their turn, made before anything is written.
struct chunkBuffers {
    size_t bufferBytes = 0;
    // One after another in one block: one a thread, then the spares.
    std::unique_ptr<char, freeWithFree> arena;
    std::vector<char*> buffers;
};

// One buffer of bufferBytes for each thread, the chunk it makes waiting there
// for its turn, and spares (up to 32 MiB of them, at most one a thread) for
// threads that go on while their chunks wait; a chunk whose bytes stand
// elsewhere while it waits counts as heldBytes there (where larger). Throws
// std::bad_alloc when they cannot be allocated.
chunkBuffers allocateChunkBuffers(unsigned threads, size_t bufferBytes, size_t heldBytes = 0);

// Makes and delivers chunks 0 to chunks - 1 on the calling thread and
// threads - 1 helpers (fewer when the system gives fewer, or buffers were
// allocated for fewer); the deliverer is called on any of them, one call
// after another. The first failure
// of making or delivering stops the run and is returned; nothing when every
// chunk was delivered. An exception on any thread stops them all and is
// thrown again here.
failure runChunks(chunkBuffers& buffers, unsigned threads, uint64_t chunks, const chunkMaker& make,
                  const chunkDeliverer& deliver);
