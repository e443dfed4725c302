// The chunk pipeline with a few writing threads: the others make chunks,
// and each writer copies the next chunk of its own into a buffer of its own
// while the other writes, then delivers it in its turn.
#pragma once

#include <cstdint>

#include "failure.h"
#include "pipeline/chunkPipeline.h"

// At least this many threads, of which the writers are two, before chunks
// go through writers: with fewer, those left to make them make them slower
// than a file takes them (at 7 threads as fast as every thread writing, at
// 6 a quarter slower).
constexpr unsigned leastThreadsForWriters = 8;

// As runChunks, on threads threads in all, of which writers (with none,
// runChunks itself) only deliver: chunk c goes through writer c % writers,
// which copies it out of the buffer it was made in, gives that buffer back
// and delivers the copy when the chunk before it is out. A file takes one
// core's writes faster than writes from many in turn, and from bytes that
// core holds in its own cache faster than from bytes another core made.
// The makers are threads 0 to threads - writers - 1. Where the writers'
// buffers or threads cannot be had, or the threads are too few, runs
// runChunks.
failure runChunksThroughWriters(chunkBuffers& buffers, unsigned threads, unsigned writers, uint64_t chunks,
                                const chunkMaker& make, const chunkDeliverer& deliver);
