// The chunk pipeline through a few writing threads: the makers' buffers
// handed to the writers in slots, each writer's copy of its chunk, and the
// turn that the writers pass on, one chunk after another.

#include "pipeline/copyingWriters.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "pipeline/firstFailure.h"
#include "pipeline/futexWord.h"

namespace {

constexpr size_t pageBytes = 4096;
// How long a thread waits awake for its word to change before it sleeps:
// longer than a chunk takes to be written, so that in a steady run neither
// writer waits for a wake-up.
constexpr auto awakeWait = std::chrono::microseconds(2000);
// A sleeping thread looks again at least this often, so that a stop ends
// every wait, whatever word it waits on.
constexpr long mostSleepNanos = 20'000'000;

// Where chunk c passes from its maker to its writer: slot c % slotCount,
// whose word reads freeFor(c) until the chunk is made and madeAt(c) until
// its writer has copied it. Chunks that meet at a slot are slotCount apart:
// the low bits of their numbers tell them apart.
struct alignas(64) chunkSlot {
    std::atomic<uint32_t> word{0};
    std::atomic<uint32_t> sleeping{0};
    char* buffer = nullptr;
    size_t size = 0;
};

uint32_t freeFor(uint64_t chunk)
{
    return static_cast<uint32_t>(chunk * 2);
}

uint32_t madeAt(uint64_t chunk)
{
    return static_cast<uint32_t>(chunk * 2 + 1);
}

// The low bits of the chunk that may be delivered next.
struct alignas(64) turnWord {
    std::atomic<uint32_t> word{0};
    std::atomic<uint32_t> sleeping{0};
};

struct writersState {
    const chunkMaker* make = nullptr;
    const chunkDeliverer* deliver = nullptr;
    uint64_t chunks = 0;
    unsigned writers = 0;
    std::vector<char*> copies;  // a buffer a writer
    std::unique_ptr<chunkSlot[]> slots;
    size_t slotCount = 0;
    turnWord turn;
    alignas(64) std::atomic<uint64_t> nextToTake{0};
    // The buffers that no chunk holds, which makers wait for.
    std::mutex freeLock;
    std::condition_variable bufferFreed;
    std::vector<char*> freeBuffers;
    std::atomic<bool> allTaken{false};
    firstFailure first;
};

chunkSlot& slotOf(writersState& state, uint64_t chunk)
{
    return state.slots[chunk % state.slotCount];
}

// Sets the word, and wakes those that sleep on it (sequentially consistent
// on both sides, against the sleeper's order: sleeping counted, then the
// word read).
void setWord(std::atomic<uint32_t>& word, const std::atomic<uint32_t>& sleeping, uint32_t value)
{
    word.store(value);
    if (sleeping.load() != 0) wake(word, INT_MAX);
}

// Waits until the word reads want: awake up to awakeWait, then asleep.
// False when the run stops first.
bool waitFor(const writersState& state, std::atomic<uint32_t>& word, std::atomic<uint32_t>& sleeping, uint32_t want)
{
    const auto giveUp = std::chrono::steady_clock::now() + awakeWait;
    for (unsigned looks = 1;; ++looks) {
        if (word.load() == want) return true;
        if (state.first.failed.load()) return false;
        if (looks % 64 == 0 && std::chrono::steady_clock::now() > giveUp) break;
        relax();
    }
    for (;;) {
        sleeping.fetch_add(1);
        const uint32_t seen = word.load();
        const timespec most{0, mostSleepNanos};
        if (seen != want && !state.first.failed.load()) sleepOn(word, seen, &most);
        sleeping.fetch_sub(1);
        if (word.load() == want) return true;
        if (state.first.failed.load()) return false;
    }
}

// Wakes every maker that waits for a buffer, to look again: the lock,
// taken between their look and their wait, keeps the wake-up from coming
// between the two.
void wakeMakers(writersState& state)
{
    {
        const std::lock_guard<std::mutex> guard(state.freeLock);
    }
    state.bufferFreed.notify_all();
}

// Stops the run: every waiting thread finds it so, at once or within mostSleepNanos.
void stop(writersState& state)
{
    state.first.failed.store(true);
    wakeMakers(state);
    for (size_t i = 0; i < state.slotCount; ++i) wake(state.slots[i].word, INT_MAX);
    wake(state.turn.word, INT_MAX);
}

void stopWith(writersState& state, failure why)
{
    stopWith(state.first, std::move(why), [&] { stop(state); });
}

// A free buffer for the next chunk; none once every chunk is taken or the run stops.
char* takeBuffer(writersState& state)
{
    std::unique_lock<std::mutex> lock(state.freeLock);
    state.bufferFreed.wait(lock, [&] {
        return !state.freeBuffers.empty() || state.allTaken.load() || state.first.failed.load();
    });
    if (state.allTaken.load() || state.first.failed.load()) return nullptr;
    char* buffer = state.freeBuffers.back();
    state.freeBuffers.pop_back();
    return buffer;
}

void giveBuffer(writersState& state, char* buffer)
{
    {
        const std::lock_guard<std::mutex> guard(state.freeLock);
        state.freeBuffers.push_back(buffer);
    }
    state.bufferFreed.notify_one();
}

void endTaking(writersState& state)
{
    state.allTaken.store(true);
    wakeMakers(state);
}

// A maker: takes a free buffer, then the next chunk, makes it there and
// hands it to its writer's slot, until every chunk is taken or the run stops.
void makeChunks(writersState& state, unsigned thread)
{
    for (;;) {
        char* buffer = takeBuffer(state);
        if (buffer == nullptr) return;
        const uint64_t chunk = state.nextToTake.fetch_add(1);
        if (chunk >= state.chunks) {
            endTaking(state);
            return;
        }
        size_t size = 0;
        if (failure made = (*state.make)(thread, chunk, buffer, size)) {
            stopWith(state, std::move(made));
            return;
        }
        chunkSlot& slot = slotOf(state, chunk);
        if (!waitFor(state, slot.word, slot.sleeping, freeFor(chunk))) return;
        slot.buffer = buffer;
        slot.size = size;
        setWord(slot.word, slot.sleeping, madeAt(chunk));
    }
}

// A writer: chunks writer, writer + writers, ..., each copied into the
// writer's own buffer as soon as it is made (while the other writer
// delivers), its buffer given back, then delivered in its turn.
void writeChunks(writersState& state, unsigned writer)
{
    char* copy = state.copies[writer];
    for (uint64_t chunk = writer; chunk < state.chunks; chunk += state.writers) {
        chunkSlot& slot = slotOf(state, chunk);
        if (!waitFor(state, slot.word, slot.sleeping, madeAt(chunk))) return;
        char* buffer = slot.buffer;
        const size_t size = slot.size;
        memcpy(copy, buffer, size);
        setWord(slot.word, slot.sleeping, freeFor(chunk + state.slotCount));
        giveBuffer(state, buffer);
        if (!waitFor(state, state.turn.word, state.turn.sleeping, static_cast<uint32_t>(chunk))) return;
        if (failure delivered = (*state.deliver)(chunk, copy, size)) {
            stopWith(state, std::move(delivered));
            return;
        }
        setWord(state.turn.word, state.turn.sleeping, static_cast<uint32_t>(chunk + 1));
    }
}

// Runs part on this thread; its exception, the first of any thread, stops the run.
template <typename work>
void caught(writersState& state, const work& part)
{
    runCaught(state.first, part, [&] { stop(state); });
}

struct joinedAtEnd {
    std::vector<std::thread> threads;
    void join()
    {
        for (std::thread& thread : threads) thread.join();
        threads.clear();
    }
    ~joinedAtEnd() { join(); }
};

}  // namespace

failure runChunksThroughWriters(chunkBuffers& buffers, unsigned threads, unsigned writers, uint64_t chunks,
                                const chunkMaker& make, const chunkDeliverer& deliver)
{
    if (writers == 0 || threads < std::max(leastThreadsForWriters, writers + 1) || buffers.buffers.empty())
        return runChunks(buffers, threads, chunks, make, deliver);
    const unsigned makers = threads - writers;
    std::vector<std::unique_ptr<char, freeWithFree>> copies;
    const size_t copyBytes = std::max<size_t>((buffers.bufferBytes + pageBytes - 1) / pageBytes * pageBytes, pageBytes);
    for (unsigned i = 0; i < writers; ++i) {
        copies.emplace_back(static_cast<char*>(aligned_alloc(pageBytes, copyBytes)));
        if (!copies.back()) return runChunks(buffers, threads, chunks, make, deliver);
    }

    writersState state;
    state.make = &make;
    state.deliver = &deliver;
    state.chunks = chunks;
    state.writers = writers;
    for (const auto& copy : copies) state.copies.push_back(copy.get());
    // As many buffers as keep every maker busy and a chunk ready for each
    // writer: more would hold chunks longer, not write them sooner.
    const size_t held = std::min<size_t>(buffers.buffers.size(), size_t{makers} + 2 * writers);
    state.freeBuffers.assign(buffers.buffers.begin(), buffers.buffers.begin() + static_cast<ptrdiff_t>(held));
    state.slotCount = held + writers;
    state.slots.reset(new chunkSlot[state.slotCount]);
    for (size_t i = 0; i < state.slotCount; ++i) state.slots[i].word.store(freeFor(i));

    joinedAtEnd helpers;
    unsigned started = 0;
    try {
        for (unsigned writer = 1; writer < writers; ++writer)
            helpers.threads.emplace_back([&state, writer] { caught(state, [&] { writeChunks(state, writer); }); });
        for (; started < makers; ++started)
            helpers.threads.emplace_back([&state, started] { caught(state, [&] { makeChunks(state, started); }); });
    } catch (const std::exception&) {
        // Fewer makers than asked for (the system gave no more, or no
        // memory for them) share the chunks. Without every writer, or
        // without a maker, nothing has been made yet, and the run goes as
        // it would without writers.
        if (started == 0) {
            stop(state);
            helpers.join();
            return runChunks(buffers, threads, chunks, make, deliver);
        }
    }
    caught(state, [&] { writeChunks(state, 0); });
    helpers.join();
    return outcomeOf(state.first);
}
