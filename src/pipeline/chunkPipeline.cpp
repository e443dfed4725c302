// The chunk pipeline: threads, which chunk goes next, and the order of delivery.

#include "pipeline/chunkPipeline.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace {

// Beyond one buffer per thread, enough spare ones that a thread whose chunk
// waits behind a slower one can go on with the next, within this much memory.
constexpr size_t spareBytes = size_t{32} << 20;
constexpr size_t pageBytes = 4096;
constexpr size_t hugePageBytes = size_t{2} << 20;

struct finishedChunk {
    char* data = nullptr;
    size_t size = 0;
    bool ready = false;
};

struct pipelineState {
    const chunkMaker* make;
    const chunkDeliverer* deliver;
    uint64_t chunks;
    std::mutex lock;
    std::condition_variable bufferFreed;
    std::vector<char*> freeBuffers;
    // Chunk n waits at n % size until it is delivered: the chunks in hand,
    // each holding a buffer, are never more than the buffers apart.
    std::vector<finishedChunk> waiting;
    uint64_t nextToTake = 0;
    uint64_t nextInOrder = 0;  // the next chunk to deliver
    bool delivering = false;
    bool failed = false;
    failure outcome;  // the first failure, which stopped the run
    // The first exception of any thread, thrown again by runChunks once
    // every thread has stopped, so that none reaches std::terminate.
    std::exception_ptr thrown;
};

void stop(pipelineState& state)
{
    state.failed = true;
    state.bufferFreed.notify_all();
}

// Delivers the chunks that are ready, in order, until the next one is not.
// Called with the lock held, by the one thread that set delivering.
void deliverReady(pipelineState& state, std::unique_lock<std::mutex>& guard)
{
    const size_t slots = state.waiting.size();
    while (!state.failed) {
        finishedChunk& next = state.waiting[state.nextInOrder % slots];
        if (!next.ready) break;
        finishedChunk chunk = next;
        next.ready = false;
        guard.unlock();
        failure failed = (*state.deliver)(state.nextInOrder, chunk.data, chunk.size);
        guard.lock();
        state.freeBuffers.push_back(chunk.data);
        if (failed) {
            if (!state.failed) state.outcome = std::move(failed);
            stop(state);
            break;
        }
        ++state.nextInOrder;
        state.bufferFreed.notify_one();
    }
    state.delivering = false;
}

void makeChunks(pipelineState& state, unsigned thread)
{
    std::unique_lock<std::mutex> guard(state.lock);
    for (;;) {
        state.bufferFreed.wait(guard, [&] {
            return !state.freeBuffers.empty() || state.failed || state.nextToTake >= state.chunks;
        });
        if (state.failed || state.nextToTake >= state.chunks) return;
        char* buffer = state.freeBuffers.back();
        state.freeBuffers.pop_back();
        const uint64_t chunk = state.nextToTake++;
        // Threads still waiting for a buffer have nothing left to take.
        if (state.nextToTake == state.chunks) state.bufferFreed.notify_all();
        guard.unlock();

        size_t size = 0;
        failure failed = (*state.make)(thread, chunk, buffer, size);

        guard.lock();
        if (failed && !state.failed) {
            state.outcome = std::move(failed);
            stop(state);
        }
        // After a failure nothing more is delivered.
        if (state.failed) return;
        state.waiting[chunk % state.waiting.size()] = {buffer, size, true};
        if (!state.delivering && chunk == state.nextInOrder) {
            state.delivering = true;
            deliverReady(state, guard);
        }
    }
}

void makeChunksCaught(pipelineState& state, unsigned thread)
{
    try {
        makeChunks(state, thread);
    } catch (...) {
        std::lock_guard<std::mutex> guard(state.lock);
        if (!state.thrown) state.thrown = std::current_exception();
        stop(state);
    }
}

}  // namespace

void freeWithFree::operator()(char* block) const
{
    free(block);
}

chunkBuffers allocateChunkBuffers(unsigned threads, size_t bufferBytes)
{
    chunkBuffers made;
    made.bufferBytes = bufferBytes;
    const size_t spare = std::min<size_t>(threads, std::max<size_t>(2, spareBytes / std::max<size_t>(bufferBytes, 1)));
    const size_t count = threads + spare;
    const size_t stride = (bufferBytes + pageBytes - 1) / pageBytes * pageBytes;
    const size_t arenaBytes = (count * stride + hugePageBytes - 1) / hugePageBytes * hugePageBytes;
    made.arena.reset(static_cast<char*>(aligned_alloc(hugePageBytes, arenaBytes)));
    if (!made.arena) throw std::bad_alloc();
    // Only a hint: without it the buffers work as well, a little slower.
    madvise(made.arena.get(), arenaBytes, MADV_HUGEPAGE);
    made.buffers.reserve(count);
    for (size_t i = 0; i < count; ++i) made.buffers.push_back(made.arena.get() + i * stride);
    return made;
}

failure runChunks(chunkBuffers& buffers, unsigned threads, uint64_t chunks, const chunkMaker& make,
                  const chunkDeliverer& deliver)
{
    pipelineState state;
    state.make = &make;
    state.deliver = &deliver;
    state.chunks = chunks;
    state.freeBuffers = buffers.buffers;
    // Taken from the back: the first chunks go into the first buffers.
    std::reverse(state.freeBuffers.begin(), state.freeBuffers.end());
    state.waiting.resize(buffers.buffers.size());

    std::vector<std::thread> helpers;
    try {
        helpers.reserve(threads);
        for (unsigned thread = 1; thread < threads; ++thread)
            helpers.emplace_back(makeChunksCaught, std::ref(state), thread);
    } catch (const std::exception&) {
        // Fewer threads than asked for (the system gave no more, or no
        // memory for them) share the same chunks.
    }
    makeChunksCaught(state, 0);
    for (std::thread& helper : helpers) helper.join();
    if (state.thrown) std::rethrow_exception(state.thrown);
    return std::move(state.outcome);
}
