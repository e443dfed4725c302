// The chunk pipeline in this process, with chunks of its own, every thread
// making and delivering or a few of them only delivering: every chunk
// delivered once and in order whatever the threads, and the first failure
// of making or delivering stops the run.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <new>
#include <stdexcept>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/chunkPipeline.h"
#include "pipeline/copyingWriters.h"

namespace {

// A chunk's bytes: its number, written out, which delivering checks.
failure numbered(uint64_t chunk, char* out, size_t& size)
{
    const std::string text = std::to_string(chunk) + ";";
    memcpy(out, text.data(), text.size());
    size = text.size();
    return {};
}

// runChunks, or the run through writers that only deliver (with fewer
// threads than leastThreadsForWriters, runChunks too).
struct pipelineRun {
    const char* name;
    unsigned writers;  // 0: runChunks itself
};

failure runPipeline(const pipelineRun& how, chunkBuffers& buffers, unsigned threads, uint64_t chunks,
                    const chunkMaker& make, const chunkDeliverer& deliver)
{
    if (how.writers == 0) return runChunks(buffers, threads, chunks, make, deliver);
    return runChunksThroughWriters(buffers, threads, how.writers, chunks, make, deliver);
}

class Pipeline : public testing::TestWithParam<pipelineRun> {};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Runs, Pipeline,
                         testing::Values(pipelineRun{"EveryThreadDelivers", 0}, pipelineRun{"TwoWriters", 2},
                                         pipelineRun{"ThreeWriters", 3}),
                         [](const testing::TestParamInfo<pipelineRun>& info) { return info.param.name; });

TEST_P(Pipeline, EveryChunkOnceAndInOrder)
{
    for (unsigned threads : {1u, 2u, 7u, 9u, 64u}) {
        for (uint64_t chunks : {uint64_t{0}, uint64_t{1}, uint64_t{5}, uint64_t{1000}}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(chunks) + " chunks");
            chunkBuffers buffers = allocateChunkBuffers(threads, 64);
            std::vector<std::atomic<int>> madeBy(chunks);
            const chunkMaker make = [&](unsigned thread, uint64_t chunk, char* out, size_t& size) {
                EXPECT_LT(thread, threads);
                madeBy[chunk] += 1;
                return numbered(chunk, out, size);
            };
            std::string delivered, expected;
            const chunkDeliverer deliver = [&](uint64_t chunk, const char* data, size_t size) {
                EXPECT_EQ(std::string(data, size), std::to_string(chunk) + ";");
                delivered.append(data, size);
                return failure{};
            };
            const failure outcome = runPipeline(GetParam(), buffers, threads, chunks, make, deliver);
            EXPECT_FALSE(outcome) << outcome.message;
            for (uint64_t chunk = 0; chunk < chunks; ++chunk) {
                expected += std::to_string(chunk) + ";";
                EXPECT_EQ(madeBy[chunk], 1) << "chunk " << chunk;
            }
            EXPECT_EQ(delivered, expected);
        }
    }
}

// After a failure nothing more is delivered: what went out is a prefix of
// the chunks, ending before the one that failed.
TEST_P(Pipeline, TheFirstFailureStopsTheRun)
{
    for (unsigned threads : {1u, 4u, 8u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        chunkBuffers buffers = allocateChunkBuffers(threads, 64);
        std::string delivered;
        const chunkDeliverer deliver = [&](uint64_t, const char* data, size_t size) {
            delivered.append(data, size);
            return failure{};
        };
        const chunkMaker failingAt300 = [&](unsigned, uint64_t chunk, char* out, size_t& size) {
            if (chunk == 300) return failWith(2, "chunk 300 cannot be made");
            return numbered(chunk, out, size);
        };
        failure outcome = runPipeline(GetParam(), buffers, threads, 100000, failingAt300, deliver);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.message, "chunk 300 cannot be made");
        std::string prefix;
        for (uint64_t chunk = 0; prefix.size() < delivered.size(); ++chunk) prefix += std::to_string(chunk) + ";";
        EXPECT_EQ(delivered, prefix);
        EXPECT_EQ(delivered.find("300;"), std::string::npos);

        delivered.clear();
        const chunkMaker make = [&](unsigned, uint64_t chunk, char* out, size_t& size) {
            return numbered(chunk, out, size);
        };
        const chunkDeliverer fullAt7 = [&](uint64_t chunk, const char* data, size_t size) {
            if (chunk == 7) return failWith(2, "the disk is full at chunk 7");
            delivered.append(data, size);
            return failure{};
        };
        outcome = runPipeline(GetParam(), buffers, threads, 100000, make, fullAt7);
        EXPECT_EQ(outcome.message, "the disk is full at chunk 7");
        EXPECT_EQ(delivered, "0;1;2;3;4;5;6;");
    }
}

// An exception on any thread stops them all and comes out of runChunks.
TEST_P(Pipeline, AnExceptionOnAnyThreadComesOutOfTheRun)
{
    for (unsigned threads : {4u, 8u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        chunkBuffers buffers = allocateChunkBuffers(threads, 64);
        const chunkMaker make = [&](unsigned, uint64_t chunk, char* out, size_t& size) {
            if (chunk == 50) throw std::bad_alloc();
            return numbered(chunk, out, size);
        };
        const chunkDeliverer deliver = [](uint64_t, const char*, size_t) { return failure{}; };
        EXPECT_THROW(runPipeline(GetParam(), buffers, threads, 100000, make, deliver), std::bad_alloc);
        const chunkDeliverer throwsAt9 = [](uint64_t chunk, const char*, size_t) {
            if (chunk == 9) throw std::runtime_error("chunk 9 written wrong");
            return failure{};
        };
        EXPECT_THROW(runPipeline(GetParam(), buffers, threads, 100000, make, throwsAt9), std::runtime_error);
    }
}

// An output far slower than making leaves most threads resting, called back
// when needed and woken at the end or at a failure; a chunk slow to make
// leaves the ones after it parked, delivered by the thread that delivers it.
// Every chunk still goes out once and in order, and a failure still stops
// the run.
TEST_P(Pipeline, SlowDeliveriesOrSlowChunksStillGoOutInOrder)
{
    struct slowCase {
        unsigned threads;
        unsigned deliverMicros;  // each delivery's time
        uint64_t slowEvery;      // every this many chunks one takes 2 ms to make (0: none)
        uint64_t failAt;         // the chunk whose delivery fails, or past the last
    };
    const slowCase cases[] = {
        {3, 100, 0, 1000}, {16, 100, 0, 1000}, {16, 100, 0, 150},
        {4, 0, 5, 1000},   {16, 0, 7, 1000},   {16, 0, 7, 150},
    };
    for (const slowCase& run : cases) {
        SCOPED_TRACE(std::to_string(run.threads) + " threads, deliveries of " + std::to_string(run.deliverMicros) +
                     " us, a slow chunk every " + std::to_string(run.slowEvery) + ", failing at " +
                     std::to_string(run.failAt));
        chunkBuffers buffers = allocateChunkBuffers(run.threads, 64);
        const uint64_t chunks = 300;
        std::vector<std::atomic<int>> madeBy(chunks);
        const chunkMaker make = [&](unsigned, uint64_t chunk, char* out, size_t& size) {
            madeBy[chunk] += 1;
            if (run.slowEvery != 0 && chunk % run.slowEvery == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return numbered(chunk, out, size);
        };
        std::string delivered, expected;
        const chunkDeliverer deliver = [&](uint64_t chunk, const char* data, size_t size) {
            if (chunk == run.failAt) return failWith(2, "no room");
            if (run.deliverMicros != 0) std::this_thread::sleep_for(std::chrono::microseconds(run.deliverMicros));
            EXPECT_EQ(std::string(data, size), std::to_string(chunk) + ";");
            delivered.append(data, size);
            return failure{};
        };
        const failure outcome = runPipeline(GetParam(), buffers, run.threads, chunks, make, deliver);
        EXPECT_EQ(outcome.message, run.failAt < chunks ? "no room" : "");
        for (uint64_t chunk = 0; chunk < std::min(chunks, run.failAt); ++chunk) {
            expected += std::to_string(chunk) + ";";
            EXPECT_EQ(madeBy[chunk], 1) << "chunk " << chunk;
        }
        EXPECT_EQ(delivered, expected);
    }
}
