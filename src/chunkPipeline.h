#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The chunks of a run are made by several threads at once and reach the
// output one at a time, in order. A thread takes the next chunk number, makes
// the chunk into a buffer of the pool and hands it over; whichever thread finds
// the next chunk to deliver ready delivers it, and every ready chunk after it,
// so a write is always in flight while there is something to write.

// Makes chunk `chunk` into out (at most bufferBytes) on thread `thread`
// (0 to threads - 1) and returns its size.
using chunkMaker = std::function<size_t(unsigned thread, uint64_t chunk, char* out)>;

// Delivers chunk `chunk`, of size bytes, to the output; returns 0 or an
// error number, which stops the run.
using chunkDeliverer = std::function<int(uint64_t chunk, const char* data, size_t size)>;

// The buffers of one run, allocated before anything is written.
struct chunkPool {
    size_t bufferBytes = 0;
    std::vector<std::unique_ptr<char[]>> buffers;
};

// As many buffers as threads need to keep busy while earlier chunks wait
// for the output. Throws std::bad_alloc when they cannot be allocated.
chunkPool allocateChunkPool(unsigned threads, size_t bufferBytes);

// Makes and delivers chunks 0 to chunks - 1 on the calling thread and
// threads - 1 helpers (fewer when the system gives fewer). Returns 0, or the
// first error that delivering gave. An exception on any thread stops them
// all and is thrown again here.
int runChunks(chunkPool& pool, unsigned threads, uint64_t chunks, const chunkMaker& make,
              const chunkDeliverer& deliver);
