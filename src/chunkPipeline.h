#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compress.h"

// The chunks of a run are made by several threads at once and reach the
// output one at a time, in order. A thread takes the next chunk number, makes
// the chunk into a buffer of the pool and hands it over; whichever thread finds
// the next chunk to deliver ready delivers it, and every ready chunk after it,
// so a write is always in flight while there is something to write. With a
// compressor, the thread that made a chunk also compresses it, into a piece of
// its own (a zstd frame, a gzip member), and the pieces are delivered in order.

// Makes chunk `chunk` into out (at most textBytes) on thread `thread`
// (0 to threads - 1) and returns its size.
using chunkMaker = std::function<size_t(unsigned thread, uint64_t chunk, char* out)>;

// Delivers chunk `chunk`, of size bytes, to the output; returns 0 or an
// error number, which stops the run.
using chunkDeliverer = std::function<int(uint64_t chunk, const char* data, size_t size)>;

struct freeWithFree {
    void operator()(char* block) const;
};

// The buffers of one run, and its compressors, made before anything is written.
struct chunkPool {
    size_t textBytes = 0;    // the most text that one chunk takes
    size_t bufferBytes = 0;  // room for one chunk as delivered: its text, or its compressed piece
    // The buffers, one after another in one block of huge pages where the
    // system gives them: the thread that writes reads through fewer pages.
    std::unique_ptr<char, freeWithFree> arena;
    std::vector<char*> buffers;
    // With compression, one per thread: the text of its chunk, and its compressor.
    std::vector<std::unique_ptr<char[]>> texts;
    std::vector<pieceCompressor> compressors;
};

// As many buffers as threads need to keep busy while earlier chunks wait
// for the output, and with kind zstd or gzip a compressor at level for each
// thread. Throws std::bad_alloc when they cannot be allocated.
chunkPool allocateChunkPool(unsigned threads, size_t textBytes, compression kind = compression::none,
                            int level = 0);

// Makes a piece that is not a chunk (the header line) into what is delivered:
// compressed by the first thread's compressor when the pool has compressors,
// else left as it is. False, with *reason set, when it cannot be compressed;
// throws std::bad_alloc when memory runs out.
bool packPiece(chunkPool& pool, std::string& piece, const char** reason);

// How a run of chunks ended: nothing set when every chunk was delivered.
struct chunkOutcome {
    int writeError = 0;                   // the first error number that delivering gave
    const char* compressError = nullptr;  // why a chunk could not be compressed
};

// Makes (and compresses) and delivers chunks 0 to chunks - 1 on the calling
// thread and threads - 1 helpers (fewer when the system gives fewer). The
// first failure stops the run. An exception on any thread stops them all
// and is thrown again here.
chunkOutcome runChunks(chunkPool& pool, unsigned threads, uint64_t chunks, const chunkMaker& make,
                       const chunkDeliverer& deliver);
