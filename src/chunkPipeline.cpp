#include "chunkPipeline.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// Beyond one buffer per thread, enough spare ones that a thread whose chunk
// waits behind a slower one can go on with the next, within this much memory.
constexpr size_t spareBytes = size_t{32} << 20;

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
    int error = 0;
    // The first exception of any thread, thrown again by runChunks once
    // every thread has stopped, so that none reaches std::terminate.
    std::exception_ptr failure;
};

void stop(pipelineState& state, int error)
{
    state.error = error;
    state.bufferFreed.notify_all();
}

// Delivers the chunks that are ready, in order, until the next one is not.
// Called with the lock held, by the one thread that set delivering.
void deliverReady(pipelineState& state, std::unique_lock<std::mutex>& guard)
{
    const size_t slots = state.waiting.size();
    while (state.error == 0) {
        finishedChunk& next = state.waiting[state.nextInOrder % slots];
        if (!next.ready) break;
        finishedChunk chunk = next;
        next.ready = false;
        guard.unlock();
        int error = (*state.deliver)(state.nextInOrder, chunk.data, chunk.size);
        guard.lock();
        state.freeBuffers.push_back(chunk.data);
        if (error != 0) {
            stop(state, error);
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
            return !state.freeBuffers.empty() || state.error != 0 || state.nextToTake >= state.chunks;
        });
        if (state.error != 0 || state.nextToTake >= state.chunks) return;
        char* buffer = state.freeBuffers.back();
        state.freeBuffers.pop_back();
        const uint64_t chunk = state.nextToTake++;
        // Threads still waiting for a buffer have nothing left to take.
        if (state.nextToTake == state.chunks) state.bufferFreed.notify_all();
        guard.unlock();

        const size_t size = (*state.make)(thread, chunk, buffer);

        guard.lock();
        // After a failure nothing more is delivered.
        if (state.error != 0) return;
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
        if (!state.failure) state.failure = std::current_exception();
        stop(state, ECANCELED);
    }
}

}  // namespace

chunkPool allocateChunkPool(unsigned threads, size_t bufferBytes)
{
    chunkPool pool;
    pool.bufferBytes = bufferBytes;
    const size_t spare = std::min<size_t>(threads, std::max<size_t>(2, spareBytes / std::max<size_t>(bufferBytes, 1)));
    const size_t count = threads + spare;
    pool.buffers.reserve(count);
    for (size_t i = 0; i < count; ++i) pool.buffers.emplace_back(new char[bufferBytes]);
    return pool;
}

int runChunks(chunkPool& pool, unsigned threads, uint64_t chunks, const chunkMaker& make,
              const chunkDeliverer& deliver)
{
    pipelineState state;
    state.make = &make;
    state.deliver = &deliver;
    state.chunks = chunks;
    for (auto& buffer : pool.buffers) state.freeBuffers.push_back(buffer.get());
    // Taken from the back: the first chunks go into the first buffers.
    std::reverse(state.freeBuffers.begin(), state.freeBuffers.end());
    state.waiting.resize(pool.buffers.size());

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
    if (state.failure) std::rethrow_exception(state.failure);
    return state.error;
}
