// The chunk pipeline: threads, which chunk goes next, the turns in which each
// thread delivers the chunk it made, and how many threads take part.

#include "pipeline/chunkPipeline.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

namespace {

constexpr size_t pageBytes = 4096;
// How long the thread whose turn comes next waits awake, reading its turn's
// word, before it sleeps: longer than a chunk takes to reach the page cache
// or a pipe, so that in a steady run no turn waits for a thread to wake up.
constexpr auto awakeWait = std::chrono::microseconds(2000);
// A thread rests only when its chunk waited for its turn longer than this
// many deliveries: a margin against the jitter of making and delivering, so
// that threads do not rest and come back at every turn.
constexpr int64_t restWait = 3;
// Never fewer threads at work than this, of those there are.
constexpr unsigned leastWorking = 2;

// Chunk c is made and delivered by one thread, in its turn: the thread
// waits at the word of turn c % threads, on a cache line of its own, which
// goes through two steps for chunk c: the chunk before it is being
// delivered (near), it may be delivered (go). The chunks in hand, one a
// thread, are never more than the threads apart, so that no two share a
// word at once.
struct alignas(64) turnWord {
    std::atomic<uint32_t> word{0};
    std::atomic<uint32_t> sleeping{0};  // whether its thread sleeps on word
};

enum turnStep : uint32_t { near = 1, go = 2 };

// Only the low bits of the chunk number: the chunks that meet at one word
// are a thread count apart, and their values differ in 32 bits for any count.
uint32_t stepValue(uint64_t chunk, uint32_t step)
{
    return static_cast<uint32_t>(chunk * 4 + step);
}

// A word that no step has, set by a stop.
constexpr uint32_t stopped = 3;

struct pipelineState {
    const chunkMaker* make;
    const chunkDeliverer* deliver;
    const chunkBuffers* buffers;
    uint64_t chunks;
    std::atomic<uint64_t> nextToTake{0};
    std::unique_ptr<turnWord[]> turns;
    size_t turnCount = 0;
    // Threads that rest, holding no chunk, while the output takes the chunks
    // more slowly than the others make them: fewer cores making chunks
    // beside the one that writes, each chunk written soon after it was made.
    alignas(64) std::atomic<uint32_t> restWord{0};  // changes to wake resting threads
    std::atomic<unsigned> present{0};     // the threads started, once all are; none rests before
    std::atomic<unsigned> resting{0};
    std::atomic<unsigned> calls{0};       // resting threads called back to work
    // How long making a chunk takes, and delivering one, on average of late
    // (in nanoseconds, 0 until known): their ratio is how many threads the
    // output keeps busy.
    std::atomic<int64_t> makeNanos{0};
    std::atomic<int64_t> deliverNanos{0};
    std::atomic<bool> finished{false};    // every chunk taken
    std::atomic<bool> failed{false};
    std::mutex failureLock;  // over outcome and failure, taken only on a failure
    chunkOutcome outcome;
    // The first exception of any thread, thrown again by runChunks once
    // every thread has stopped, so that none reaches std::terminate.
    std::exception_ptr failure;
};

turnWord& turnOf(pipelineState& state, uint64_t chunk)
{
    return state.turns[chunk % state.turnCount];
}

// Whether the word shows chunk at step or past it.
bool reached(uint32_t word, uint64_t chunk, turnStep step)
{
    const uint32_t past = word - stepValue(chunk, 0);
    return past >= step && past <= go;
}

void sleepOn(std::atomic<uint32_t>& word, uint32_t seen)
{
    // Returns at once if the word no longer holds seen, or on any wake-up:
    // the caller looks again.
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
}

void wake(std::atomic<uint32_t>& word, int threads)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, threads, nullptr, nullptr, 0);
}

// Moves the word of chunk on to step, unless it is there or past it (or the
// run stopped), and wakes its thread if it sleeps. Sequentially consistent
// on both sides, against the sleeper's own order (sleeping set, then the
// word read): one of the two always sees the other.
void advance(pipelineState& state, uint64_t chunk, turnStep step)
{
    turnWord& turn = turnOf(state, chunk);
    const uint32_t before = stepValue(chunk - state.turnCount, go);
    uint32_t seen = turn.word.load();
    while (seen == before || (reached(seen, chunk, near) && !reached(seen, chunk, step))) {
        if (turn.word.compare_exchange_weak(seen, stepValue(chunk, step))) {
            if (turn.sleeping.load() != 0) wake(turn.word, INT_MAX);
            return;
        }
    }
}

// Sleeps until chunk reaches step; false when the run stops first. The word
// is read before the failure flag: a stop changes every word after setting
// the flag, so a word read stale cannot be slept on.
bool sleepUntil(pipelineState& state, uint64_t chunk, turnStep step)
{
    turnWord& turn = turnOf(state, chunk);
    for (;;) {
        const uint32_t seen = turn.word.load();
        if (state.failed.load()) return false;
        if (reached(seen, chunk, step)) return true;
        turn.sleeping.store(1);
        if (turn.word.load() == seen && !state.failed.load()) sleepOn(turn.word, seen);
        turn.sleeping.store(0);
    }
}

void relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Waits until chunk may be delivered: asleep until the chunk before it is
// being delivered, then awake, up to awakeWait, so that the turn passes
// without a wake-up. False when the run stops first.
bool awaitTurn(pipelineState& state, uint64_t chunk)
{
    if (!sleepUntil(state, chunk, near)) return false;
    turnWord& turn = turnOf(state, chunk);
    const auto giveUp = std::chrono::steady_clock::now() + awakeWait;
    for (unsigned looks = 1;; ++looks) {
        const uint32_t seen = turn.word.load();
        if (state.failed.load()) return false;
        if (reached(seen, chunk, go)) return true;
        relax();
        if (looks % 64 == 0 && std::chrono::steady_clock::now() > giveUp) break;
    }
    return sleepUntil(state, chunk, go);
}

// Wakes every resting thread for good: the run is over, or stops.
void endRest(pipelineState& state)
{
    state.restWord.fetch_add(1);
    wake(state.restWord, INT_MAX);
}

// Stops the run: no chunk is delivered after this, and every waiting thread
// wakes to find it so. Called with failureLock held.
void stop(pipelineState& state)
{
    state.failed.store(true);
    for (size_t i = 0; i < state.turnCount; ++i) {
        state.turns[i].word.store(stopped);
        wake(state.turns[i].word, INT_MAX);
    }
    endRest(state);
}

void failWith(pipelineState& state, int writeError, const char* makeError)
{
    std::lock_guard<std::mutex> guard(state.failureLock);
    if (state.failed.load()) return;
    state.outcome.writeError = writeError;
    state.outcome.makeError = makeError;
    stop(state);
}

int64_t nanosSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
}

// Adds a new time to an average that weighs the last eight or so most.
void average(std::atomic<int64_t>& mean, int64_t nanos)
{
    const int64_t before = mean.load(std::memory_order_relaxed);
    mean.store(before == 0 ? std::max<int64_t>(nanos, 1) : before + (nanos - before) / 8, std::memory_order_relaxed);
}

// The threads that keep the output busy: a thread's round is making its
// chunk, being awake through the turn before its own and delivering, so
// that as many threads as making takes deliveries, and two, deliver one
// chunk after another. All of them until both times are known.
unsigned threadsNeeded(const pipelineState& state)
{
    const int64_t making = state.makeNanos.load(std::memory_order_relaxed);
    const int64_t delivering = state.deliverNanos.load(std::memory_order_relaxed);
    const unsigned all = static_cast<unsigned>(state.turnCount);
    if (making == 0 || delivering == 0) return all;
    const int64_t needed = std::max<int64_t>((making + delivering - 1) / delivering + 2, leastWorking);
    return needed >= all ? all : static_cast<unsigned>(needed);
}

// Calls one resting thread back to work, if one rests.
void callBack(pipelineState& state)
{
    if (state.resting.load() == 0) return;
    state.calls.fetch_add(1);
    state.restWord.fetch_add(1);
    wake(state.restWord, 1);
}

// Rests the thread, unless that would leave fewer than working at work,
// until it is called back, or every chunk is taken, or the run stops. A
// call is taken by one thread only.
void rest(pipelineState& state, unsigned working)
{
    const unsigned present = state.present.load();
    unsigned before = state.resting.load();
    do {
        if (present <= before + working) return;
    } while (!state.resting.compare_exchange_weak(before, before + 1));
    for (;;) {
        const uint32_t seen = state.restWord.load();
        if (state.finished.load() || state.failed.load()) break;
        unsigned calls = state.calls.load();
        if (calls > 0 && state.calls.compare_exchange_strong(calls, calls - 1)) break;
        sleepOn(state.restWord, seen);
    }
    state.resting.fetch_sub(1);
}

// Delivers chunk, whose turn has come, and passes the turn on. The thread
// of the chunk after next is woken once this one is out, to be awake while
// the next one is delivered: the wake-up, a system call that takes as long
// as a tenth of a chunk's delivery, never stands between two deliveries.
bool deliverInTurn(pipelineState& state, uint64_t chunk, const char* data, size_t size)
{
    const auto start = std::chrono::steady_clock::now();
    const int error = (*state.deliver)(chunk, data, size);
    average(state.deliverNanos, nanosSince(start));
    if (error != 0) {
        failWith(state, error, nullptr);
        return false;
    }
    if (chunk + 1 < state.chunks) advance(state, chunk + 1, go);
    if (chunk + 2 < state.chunks && state.turnCount > 1) advance(state, chunk + 2, near);
    return true;
}

// After a thread's turn: it rests while more threads are at work than the
// output keeps busy and its chunk waited long for its turn, and calls a
// resting one back when fewer are at work, or when its own chunk came late,
// the output waiting for it.
void balanceThreads(pipelineState& state, bool late, int64_t waitedNanos)
{
    const unsigned present = state.present.load();
    if (present == 0) return;
    const unsigned needed = std::min(threadsNeeded(state), present);
    const unsigned working = present - state.resting.load();
    if (late || working < needed) {
        callBack(state);
    } else if (working > needed && waitedNanos > restWait * state.deliverNanos.load(std::memory_order_relaxed)) {
        rest(state, needed);
    }
}

// Takes the next chunk, makes it in the thread's own buffer, waits for its
// turn and delivers it, until there are no more chunks or the run stops.
void makeChunks(pipelineState& state, unsigned thread)
{
    char* const buffer = state.buffers->buffers[thread];
    for (;;) {
        const uint64_t chunk = state.nextToTake.fetch_add(1);
        if (chunk >= state.chunks) {
            state.finished.store(true);
            endRest(state);
            return;
        }
        const char* reason = nullptr;
        const auto start = std::chrono::steady_clock::now();
        const size_t size = (*state.make)(thread, chunk, buffer, &reason);
        average(state.makeNanos, nanosSince(start));
        if (reason != nullptr) {
            failWith(state, 0, reason);
            return;
        }
        const bool late = chunk != 0 && reached(turnOf(state, chunk).word.load(), chunk, go);
        const auto ready = std::chrono::steady_clock::now();
        if (!awaitTurn(state, chunk)) return;
        const int64_t waited = nanosSince(ready);
        if (!deliverInTurn(state, chunk, buffer, size)) return;
        balanceThreads(state, late, waited);
    }
}

void makeChunksCaught(pipelineState& state, unsigned thread)
{
    try {
        makeChunks(state, thread);
    } catch (...) {
        std::lock_guard<std::mutex> guard(state.failureLock);
        if (!state.failure) state.failure = std::current_exception();
        if (!state.failed.load()) stop(state);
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
    const size_t count = std::max(threads, 1u);
    const size_t stride = (bufferBytes + pageBytes - 1) / pageBytes * pageBytes;
    // Small pages: each thread's first chunk faults in its own buffer's
    // pages beside the others'. Huge pages, on a virtual machine whose host
    // backs each anew, cost up to 7 ms apiece, one thread waiting for another.
    made.arena.reset(static_cast<char*>(aligned_alloc(pageBytes, std::max<size_t>(count * stride, pageBytes))));
    if (!made.arena) throw std::bad_alloc();
    made.buffers.reserve(count);
    for (size_t i = 0; i < count; ++i) made.buffers.push_back(made.arena.get() + i * stride);
    return made;
}

chunkOutcome runChunks(chunkBuffers& buffers, unsigned threads, uint64_t chunks, const chunkMaker& make,
                       const chunkDeliverer& deliver)
{
    pipelineState state;
    state.make = &make;
    state.deliver = &deliver;
    state.buffers = &buffers;
    state.chunks = chunks;
    threads = std::max(1u, std::min(threads, static_cast<unsigned>(buffers.buffers.size())));
    // Chunk 0 may go at once and chunk 1 is next; the other words hold what
    // a chunk a round earlier left.
    state.turnCount = threads;
    state.turns.reset(new turnWord[threads]);
    for (size_t i = 0; i < threads; ++i)
        state.turns[i].word.store(i == 0 ? stepValue(0, go) : i == 1 ? stepValue(1, near) : stepValue(i - threads, go));

    std::vector<std::thread> helpers;
    try {
        helpers.reserve(threads);
        for (unsigned thread = 1; thread < threads; ++thread)
            helpers.emplace_back(makeChunksCaught, std::ref(state), thread);
    } catch (const std::exception&) {
        // Fewer threads than asked for (the system gave no more, or no
        // memory for them) share the same chunks.
    }
    state.present.store(static_cast<unsigned>(helpers.size()) + 1);
    makeChunksCaught(state, 0);
    for (std::thread& helper : helpers) helper.join();
    if (state.failure) std::rethrow_exception(state.failure);
    return state.outcome;
}
