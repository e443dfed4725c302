// The chunk pipeline: threads, which chunk goes next, the turns in which each
// thread delivers the chunk it made, and how many threads take part.

#include "pipeline/chunkPipeline.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

#include "pipeline/firstFailure.h"
#include "pipeline/futexWord.h"

namespace {

// Beyond one buffer per thread, enough spare ones that a thread whose chunk
// waits behind a slower one can go on with the next, within this much memory.
constexpr size_t spareBytes = size_t{32} << 20;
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

// Chunk c is made and, as a rule, delivered by one thread, in its turn: the
// thread waits at the word of chunk c % buffers, on a cache line of its own,
// which goes through the steps for chunk c: the chunk before it is being
// delivered (near), its thread waits awake (awake), it may be delivered
// (go). The thread that delivers the chunk before it delivers it too where
// its own thread is not awake (taken, then done), or where that thread left
// it (parked) to go on with the next chunk in a spare buffer rather than
// wait for its turn. The chunks in hand, each holding a buffer,
// are never more than the buffers apart, so that no two share a word at once.
struct alignas(64) turnWord {
    std::atomic<uint32_t> word{0};
    // The threads that sleep on word: its chunk's, and for a moment the one
    // of the chunk a round earlier, woken as its chunk was delivered.
    std::atomic<uint32_t> sleeping{0};
    std::atomic<uint64_t> made{0};      // the chunk last made here, plus 1
    const char* madeData = nullptr;     // and its bytes, for another thread to deliver
    size_t madeSize = 0;
};

enum turnStep : uint32_t { near = 1, awake = 2, go = 3, parked = 4, taken = 5, done = 6 };

// Only the low bits of the chunk number: the chunks that meet at one word
// are a buffer count apart, and their values differ in 32 bits for any count.
uint32_t stepValue(uint64_t chunk, uint32_t step)
{
    return static_cast<uint32_t>(chunk * 8 + step);
}

// A word that no step has, set by a stop.
constexpr uint32_t stopped = 0;

struct pipelineState {
    const chunkMaker* make;
    const chunkDeliverer* deliver;
    const chunkBuffers* buffers;
    uint64_t chunks;
    std::atomic<uint64_t> nextToTake{0};
    std::unique_ptr<turnWord[]> turns;
    size_t turnCount = 0;
    std::mutex spareLock;
    std::vector<char*> spares;  // the buffers that no chunk holds, beyond the threads' own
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
    firstFailure first;
};

turnWord& turnOf(pipelineState& state, uint64_t chunk)
{
    return state.turns[chunk % state.turnCount];
}

// Whether the word holds what the chunk a round earlier left, delivered by
// its own thread or by another: the chunk before this one is not being
// delivered yet.
bool isBefore(const pipelineState& state, uint64_t chunk, uint32_t word)
{
    return word == stepValue(chunk - state.turnCount, go) || word == stepValue(chunk - state.turnCount, done);
}

void wakeSleeper(turnWord& turn)
{
    if (turn.sleeping.load() != 0) wake(turn.word, INT_MAX);
}

// Tells the thread of chunk that the chunk before it is being delivered,
// unless it is past that (sequentially consistent on both sides, against
// the sleeper's own order: sleeping set, then the word read).
void announceNear(pipelineState& state, uint64_t chunk)
{
    turnWord& turn = turnOf(state, chunk);
    uint32_t seen = turn.word.load();
    while (isBefore(state, chunk, seen))
        if (turn.word.compare_exchange_weak(seen, stepValue(chunk, near))) return wakeSleeper(turn);
}

// Who delivers a chunk once the chunk before it is out.
enum class nextTurn { ownThread, parkedHere, takenHere, stopped };

// Passes the turn to chunk, the one after the chunk just delivered: to its
// thread where it is awake or its chunk not made yet, else to the caller,
// which then delivers it (its bytes in *data, *size).
nextTurn passTurn(pipelineState& state, uint64_t chunk, const char** data, size_t* size)
{
    turnWord& turn = turnOf(state, chunk);
    uint32_t seen = turn.word.load();
    for (;;) {
        uint32_t step = go;
        nextTurn next = nextTurn::ownThread;
        if (seen == stepValue(chunk, parked)) {
            next = nextTurn::parkedHere;
        } else if (isBefore(state, chunk, seen) || seen == stepValue(chunk, near)) {
            if (turn.made.load() == chunk + 1) {
                step = taken;
                next = nextTurn::takenHere;
            }
        } else if (seen != stepValue(chunk, awake)) {
            return nextTurn::stopped;
        }
        if (!turn.word.compare_exchange_weak(seen, stepValue(chunk, step))) continue;
        if (next == nextTurn::ownThread) {
            wakeSleeper(turn);
        } else {
            *data = turn.madeData;
            *size = turn.madeSize;
        }
        return next;
    }
}

// Sleeps until the word no longer holds seen; the caller looks again. The
// word is read before the failure flag: a stop changes every word after
// setting the flag, so a word read stale cannot be slept on.
void sleepWhile(pipelineState& state, turnWord& turn, uint32_t seen)
{
    turn.sleeping.fetch_add(1);
    if (turn.word.load() == seen && !state.first.failed.load()) sleepOn(turn.word, seen);
    turn.sleeping.fetch_sub(1);
}

enum class turnOutcome { deliverIt, deliveredByAnother, stopped };

// Waits, awake, up to awakeWait, while the word shows chunk's thread awake;
// then, unless the word has moved on, no longer awake. What it holds then.
uint32_t waitAwake(pipelineState& state, turnWord& turn, uint64_t chunk)
{
    const uint32_t awakeHere = stepValue(chunk, awake);
    const auto giveUp = std::chrono::steady_clock::now() + awakeWait;
    for (unsigned looks = 1;; ++looks) {
        const uint32_t seen = turn.word.load();
        if (seen != awakeHere || state.first.failed.load()) return seen;
        relax();
        if (looks % 64 == 0 && std::chrono::steady_clock::now() > giveUp) break;
    }
    uint32_t seen = awakeHere;
    if (turn.word.compare_exchange_strong(seen, stepValue(chunk, near))) return stepValue(chunk, near);
    return seen;
}

// Waits until chunk may be delivered by its own thread, or another has
// delivered it: asleep until the chunk before it is being delivered, then
// awake, up to awakeWait, so that the turn passes without a wake-up.
turnOutcome awaitTurn(pipelineState& state, uint64_t chunk)
{
    turnWord& turn = turnOf(state, chunk);
    bool wokeLong = false;  // awake for awakeWait already: sleeps from now on
    for (;;) {
        uint32_t seen = turn.word.load();
        if (state.first.failed.load()) return turnOutcome::stopped;
        if (seen == stepValue(chunk, go)) return turnOutcome::deliverIt;
        // Delivered by another, the word perhaps on to a later chunk's steps
        // already (a thread slow to wake may find it so).
        if (seen == stepValue(chunk, done) || static_cast<int32_t>(seen - stepValue(chunk, 0)) >= 8)
            return turnOutcome::deliveredByAnother;
        if (seen == stepValue(chunk, near) && !wokeLong) {
            // Else the word moved on: looked at again.
            if (turn.word.compare_exchange_strong(seen, stepValue(chunk, awake)))
                wokeLong = waitAwake(state, turn, chunk) == stepValue(chunk, near);
            continue;
        }
        sleepWhile(state, turn, seen);
    }
}

// Wakes every resting thread for good: the run is over, or stops.
void endRest(pipelineState& state)
{
    state.restWord.fetch_add(1);
    wake(state.restWord, INT_MAX);
}

// Stops the run: no chunk is delivered after this, and every waiting thread
// wakes to find it so. Called with the first failure's lock held.
void stop(pipelineState& state)
{
    state.first.failed.store(true);
    for (size_t i = 0; i < state.turnCount; ++i) {
        state.turns[i].word.store(stopped);
        wake(state.turns[i].word, INT_MAX);
    }
    endRest(state);
}

void stopWith(pipelineState& state, failure why)
{
    stopWith(state.first, std::move(why), [&] { stop(state); });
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
    if (making == 0 || delivering == 0) return UINT_MAX;
    const int64_t needed = std::max<int64_t>((making + delivering - 1) / delivering + 2, leastWorking);
    return needed >= UINT_MAX ? UINT_MAX : static_cast<unsigned>(needed);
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
        if (state.finished.load() || state.first.failed.load()) break;
        unsigned calls = state.calls.load();
        if (calls > 0 && state.calls.compare_exchange_strong(calls, calls - 1)) break;
        sleepOn(state.restWord, seen);
    }
    state.resting.fetch_sub(1);
}

char* takeSpare(pipelineState& state)
{
    std::lock_guard<std::mutex> guard(state.spareLock);
    if (state.spares.empty()) return nullptr;
    char* spare = state.spares.back();
    state.spares.pop_back();
    return spare;
}

void giveSpare(pipelineState& state, char* buffer)
{
    std::lock_guard<std::mutex> guard(state.spareLock);
    state.spares.push_back(buffer);
}

// Delivers chunk, whose turn has come, then every chunk after it that is
// parked or whose thread is not awake, and passes the turn on. The thread of
// the chunk after the one being delivered is woken as it begins, to be
// awake when its turn comes: the wake-up, a system call that takes as long
// as a tenth of a chunk's delivery, stands between two deliveries only
// where a chunk is taken from its thread.
bool deliverInTurn(pipelineState& state, uint64_t chunk, const char* data, size_t size)
{
    for (nextTurn how = nextTurn::ownThread;;) {
        const auto start = std::chrono::steady_clock::now();
        failure delivered = (*state.deliver)(chunk, data, size);
        average(state.deliverNanos, nanosSince(start));
        if (delivered) {
            stopWith(state, std::move(delivered));
            return false;
        }
        if (how == nextTurn::parkedHere) giveSpare(state, const_cast<char*>(data));
        if (how == nextTurn::takenHere) {
            // Its thread may have its buffer back.
            turnWord& turn = turnOf(state, chunk);
            uint32_t takenHere = stepValue(chunk, taken);
            if (turn.word.compare_exchange_strong(takenHere, stepValue(chunk, done))) wakeSleeper(turn);
        }
        if (++chunk >= state.chunks) return true;
        how = passTurn(state, chunk, &data, &size);
        if (how == nextTurn::stopped) return false;
        if (chunk + 1 < state.chunks && state.turnCount > 1) announceNear(state, chunk + 1);
        if (how == nextTurn::ownThread) return true;
    }
}

// Leaves chunk, made in buffer, for the thread that delivers the chunk
// before it, where making the chunks is slower than delivering them (every
// thread needed) and a spare buffer is there for the next chunk: the thread
// goes on at once rather than wait for its turn, behind chunks not made yet
// or the delivery going on. Then *buffer is the spare. Where the output is
// the slower side, waiting costs nothing, and the thread delivers its own.
bool park(pipelineState& state, uint64_t chunk, char** buffer)
{
    turnWord& turn = turnOf(state, chunk);
    uint32_t before = turn.word.load();
    const bool waits = isBefore(state, chunk, before) || before == stepValue(chunk, near);
    if (chunk == 0 || !waits || threadsNeeded(state) < state.present.load()) return false;
    char* spare = takeSpare(state);
    if (spare == nullptr) return false;
    if (!turn.word.compare_exchange_strong(before, stepValue(chunk, parked))) {
        giveSpare(state, spare);
        return false;
    }
    *buffer = spare;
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

// A buffer that no chunk will use again gives its pages back at once, on its
// own thread, while the last chunks are delivered, rather than all at once
// as the run ends (at 15 threads, 2 ms of a run's last 4).
void letGo(char* buffer, size_t bytes)
{
    madvise(buffer, (bytes + pageBytes - 1) / pageBytes * pageBytes, MADV_DONTNEED);
}

// Takes the next chunk, makes it in the thread's own buffer, waits for its
// turn and delivers it, until there are no more chunks or the run stops.
void makeChunks(pipelineState& state, unsigned thread)
{
    char* buffer = state.buffers->buffers[thread];
    for (;;) {
        const uint64_t chunk = state.nextToTake.fetch_add(1);
        if (chunk >= state.chunks) {
            state.finished.store(true);
            endRest(state);
            letGo(buffer, state.buffers->bufferBytes);
            return;
        }
        size_t size = 0;
        const auto start = std::chrono::steady_clock::now();
        failure made = (*state.make)(thread, chunk, buffer, size);
        average(state.makeNanos, nanosSince(start));
        if (made) {
            stopWith(state, std::move(made));
            return;
        }
        turnWord& turn = turnOf(state, chunk);
        turn.madeData = buffer;
        turn.madeSize = size;
        turn.made.store(chunk + 1);
        if (park(state, chunk, &buffer)) continue;
        const bool late = chunk != 0 && turn.word.load() == stepValue(chunk, go);
        const auto ready = std::chrono::steady_clock::now();
        const turnOutcome outcome = awaitTurn(state, chunk);
        if (outcome == turnOutcome::stopped) return;
        const int64_t waited = nanosSince(ready);
        if (outcome == turnOutcome::deliverIt && !deliverInTurn(state, chunk, buffer, size)) return;
        balanceThreads(state, late, waited);
    }
}

void makeChunksCaught(pipelineState& state, unsigned thread)
{
    runCaught(state.first, [&] { makeChunks(state, thread); }, [&] { stop(state); });
}

}  // namespace

void freeWithFree::operator()(char* block) const
{
    free(block);
}

chunkBuffers allocateChunkBuffers(unsigned threads, size_t bufferBytes, size_t heldBytes)
{
    chunkBuffers made;
    made.bufferBytes = bufferBytes;
    threads = std::max(threads, 1u);
    const size_t chunkBytes = std::max<size_t>({bufferBytes, heldBytes, 1});
    const size_t spare = std::min<size_t>(threads, std::max<size_t>(2, spareBytes / chunkBytes));
    const size_t count = threads + (threads > 1 ? spare : 0);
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

failure runChunks(chunkBuffers& buffers, unsigned threads, uint64_t chunks, const chunkMaker& make,
                  const chunkDeliverer& deliver)
{
    pipelineState state;
    state.make = &make;
    state.deliver = &deliver;
    state.buffers = &buffers;
    state.chunks = chunks;
    const size_t count = buffers.buffers.size();
    threads = std::max(1u, std::min(threads, static_cast<unsigned>(count)));
    state.spares.assign(buffers.buffers.begin() + threads, buffers.buffers.end());
    // Chunk 0 may go at once and chunk 1 is next; the other words hold what
    // a chunk a round earlier left.
    state.turnCount = count;
    state.turns.reset(new turnWord[count]);
    for (size_t i = 0; i < count; ++i)
        state.turns[i].word.store(i == 0 ? stepValue(0, go) : i == 1 ? stepValue(1, near) : stepValue(i - count, go));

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
    return outcomeOf(state.first);
}
