// The run: everything it needs made before the output is touched; then each
// chunk drawn, formatted and (with a compressor) compressed by one thread,
// the chunks written in order, the output finished.

#include "run.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "pipeline/chunkPipeline.h"
#include "pipeline/copyingWriters.h"
#include "progress.h"
#include "sampling/missing.h"
#include "sampling/sampler.h"

namespace {

// What every thread reads, and what each thread has of its own.
struct runTables {
    cellSampler sampler;
    missingCells missing;
    std::unique_ptr<recordWriter> writer;
    uint64_t firstRecord = 0;  // of the run, counted from 0 in the whole dataset
    uint64_t firstCell = 0;    // of the run, counted from 0 in the whole dataset
    // With roll-ups, the cells of a span (whole records, at least a block's
    // worth or one record) and each thread's room for its values.
    size_t spanCells = 0;
    std::vector<std::unique_ptr<uint32_t[]>> spans;
    // Each thread's copy of the stream and where it stands, relative to the
    // run's first cell.
    std::vector<numberSource> sources;
    std::vector<uint64_t> positions;
    // With a compressor, each thread's chunk text before compression, and its compressor.
    std::vector<std::unique_ptr<char[]>> texts;
    std::vector<std::unique_ptr<pieceCompressor>> compressors;
    // A format written in groups of records: its writer.
    std::unique_ptr<groupWriter> groups;
};

// Draws the cells [first, first + count) of the run and hands their values
// to take(values, cells), in blocks of at most most cells (up to drawBlock),
// the missing cells' values 0. With roll-ups the run's chunks are whole
// records, drawn a span of whole records at a time so that each roll-up
// finds the value it is made from, and the blocks are cut from the spans.
template <typename blockTaker>
void drawBlocks(const runTables& tables, numberSource& source, unsigned thread, uint64_t first, uint64_t count,
                size_t most, blockTaker&& take)
{
    const size_t attributes = tables.sampler.attributes;
    const bool missing = !tables.missing.thresholds.empty();
    size_t numAttr = static_cast<size_t>(first % attributes);
    uint64_t cell = tables.firstCell + first;
    uint32_t numbers[drawBlock];
    if (tables.sampler.rollups.empty()) {
        uint32_t values[drawBlock];
        while (count > 0) {
            const size_t block = count < most ? static_cast<size_t>(count) : most;
            drawNumbers(source, numbers, block);
            sampleBlock(tables.sampler, cell, numAttr, numbers, values, block);
            if (missing) markMissing(tables.missing, cell, numAttr, values, block);
            take(values, block);
            numAttr = (numAttr + block) % attributes;
            cell += block;
            count -= block;
        }
        return;
    }
    uint32_t* const values = tables.spans[thread].get();
    // Blocks of whole records are spans of their own: every block but the last holds most cells.
    const size_t spanCells = most % attributes == 0 ? most : tables.spanCells;
    while (count > 0) {
        const size_t span = count < spanCells ? static_cast<size_t>(count) : spanCells;
        for (size_t done = 0; done < span;) {
            const size_t block = std::min(span - done, drawBlock);
            drawNumbers(source, numbers, block);
            sampleBlock(tables.sampler, cell + done, numAttr, numbers, values + done, block);
            numAttr = (numAttr + block) % attributes;
            done += block;
        }
        fillRollups(tables.sampler, values, span / attributes);
        for (size_t done = 0; done < span;) {
            const size_t block = std::min(span - done, most);
            if (missing) markMissing(tables.missing, cell + done, (cell + done) % attributes, values + done, block);
            take(values + done, block);
            done += block;
        }
        cell += span;
        count -= span;
    }
}

// Hands the values of the cells [first, first + count) of the run, a group
// of whole records, to the group writer of thread, in the blocks it takes best.
void drawGroup(const runTables& tables, numberSource& source, unsigned thread, uint64_t first, uint64_t count)
{
    const size_t best = tables.groups->blockCells();
    uint64_t done = 0;
    drawBlocks(tables, source, thread, first, count, best != 0 ? best : drawBlock, [&](const uint32_t* values, size_t block) {
        tables.groups->takeValues(thread, done, values, block);
        done += block;
    });
}

// Draws the cells [first, first + count) of the run and writes their text to
// out; returns the length of the text. The values live only block by block:
// two passes over each, the values first, then their text. Kept apart, the
// two loops run far faster than one that does both.
size_t produceCells(const runTables& tables, numberSource& source, unsigned thread, uint64_t first, uint64_t count,
                    char* out)
{
    const size_t attributes = tables.sampler.attributes;
    uint32_t numAttr = static_cast<uint32_t>(first % attributes);
    // The number of the record, from 1 in the whole dataset, for --key.
    uint64_t record = tables.firstRecord + first / attributes + 1;
    char* text = out;
    drawBlocks(tables, source, thread, first, count, drawBlock, [&](const uint32_t* values, size_t block) {
        text = tables.writer->formatBlock(record, numAttr, values, block, text);
    });
    return static_cast<size_t>(text - out);
}

// Everything the run needs, allocated before the output is touched. Throws
// std::bad_alloc.
void makeTables(const runPlan& plan, unsigned threads, runTables& tables, bool valuesOnly)
{
    tables.sampler = makeCellSampler({plan.cardinalities, plan.distributions, plan.numberOfRecords, plan.asked.seed});
    tables.missing = makeMissingCells(plan.missing, plan.asked.seed, drawBlock);
    tables.firstCell = plan.firstCell;
    if (!tables.sampler.rollups.empty()) {
        const size_t attributes = plan.numberOfAttributes;
        tables.spanCells = std::max<size_t>(drawBlock / attributes, 1) * attributes;
        for (unsigned thread = 0; thread < threads; ++thread) tables.spans.emplace_back(new uint32_t[tables.spanCells]);
    }
    tables.sources.resize(threads);
    tables.positions.resize(threads);
    if (valuesOnly) return;
    size_t largestPiece = plan.textBytes;
    if (plan.format->groups != nullptr) {
        groupSettings settings = groupSettingsOf(plan);
        settings.threads = threads;
        settings.mostBlockCells = drawBlock;
        tables.groups = plan.format->groups->makeWriter(settings);
        largestPiece = tables.groups->largestPiece();
    } else {
        tables.writer = plan.format->makeWriter(recordLayoutOf(plan));
        tables.firstRecord = plan.firstRecord;
    }
    if (plan.compressor == nullptr) return;
    for (unsigned thread = 0; thread < threads; ++thread) {
        if (tables.groups == nullptr) tables.texts.emplace_back(new char[plan.textBytes]);
        tables.compressors.push_back(plan.compressor->make(plan.compressLevel, largestPiece));
        if (tables.compressors.back() == nullptr) throw std::bad_alloc();
    }
}

// A piece that could not be compressed, for reason: the run ends without a
// dataset.
failure cannotCompress(const runPlan& plan, const char* reason)
{
    return failWith(2, "Cannot compress the file: " + plan.output.name + ": " + reason);
}

// The header, a piece of its own, made ready (compressed) before the output
// is touched. A part with neither header nor records still gets one, empty,
// so that a compressed part is a valid compressed file. Throws std::bad_alloc.
failure packHeader(const runPlan& plan, runTables& tables, std::string& header)
{
    if (tables.groups != nullptr) {
        header = tables.groups->prologue();
        return {};
    }
    if (plan.header && plan.format->header != nullptr) header = plan.format->header(plan.numberOfAttributes, recordLayoutOf(plan));
    if (tables.compressors.empty() || (header.empty() && plan.chunks != 0)) return {};
    std::string packed(plan.compressor->bound(header.size()), '\0');
    const char* failed = nullptr;
    const size_t length = tables.compressors[0]->compress(header.data(), header.size(), packed.data(), packed.size(), &failed);
    if (length == 0) return cannotCompress(plan, failed);
    packed.resize(length);
    header.swap(packed);
    return {};
}

void startNumbers(const runPlan& plan, numberOrigin numbers, runTables& tables)
{
    if (numbers == numberOrigin::libcRand) {
        // One stream, drawn in order from one thread; a part skips the draws before it.
        tables.sources[0].libc = true;
        srand(plan.asked.seed);
        for (uint64_t skipped = 0; skipped < plan.firstCell; ++skipped) rand();
        return;
    }
    randomStream start = seedStream(plan.asked.seed);
    jumpStream(start, plan.firstCell);
    for (numberSource& source : tables.sources) source = {false, start};
}

// The first piece of the output: the header, or with none the first chunk.
// Where the output can be written at an offset it is written last, over room
// kept for it at the start: what a killed run leaves then begins with a mark
// that CSV readers and decompressors refuse (see reserveFirstPiece) rather
// than with a dataset's header. Without a header the first chunk waits in a
// buffer of its own until the end.
struct firstPiece {
    std::string header;            // made ready before the output is touched
    std::unique_ptr<char[]> chunk; // room for the first chunk, when there is no header
    size_t chunkSize = 0;
    bool last = false;             // written last, into the room kept for it
};

// Where the output stands (the room kept for the first piece included), and
// where each group of a format written in groups begins, for its epilogue.
struct outputOffsets {
    uint64_t at = 0;
    std::vector<uint64_t> groups;
};

// One run, as writeDataset hands it from step to step.
struct runState {
    const runPlan& plan;
    const unsigned threads;
    runTables tables;
    chunkBuffers buffers;
    firstPiece first;
    outputOffsets offsets;
    datasetOutput output;
    progressLine progress;
    // Whether the run's values are handed on as they are drawn, nothing
    // formatted: to values, in the chunks of records of valueStarts.
    bool valuesOnly = false;
    valueSink* values = nullptr;
    const valueChunks* valueStarts = nullptr;
    runState(const runPlan& runsPlan, unsigned runsThreads) : plan(runsPlan), threads(runsThreads) {}
};

// A debug build's check that the text of a chunk, and the bytes that a
// writer may write past its end, kept within the room planned for it: a
// plan short of some cell's text has had the writers write past their
// buffers.
void checkPlannedText([[maybe_unused]] const runPlan& plan, [[maybe_unused]] uint64_t chunk,
                      [[maybe_unused]] size_t textBytes)
{
#ifndef NDEBUG
    if (textBytes + sizeof(uint64_t) <= plan.textBytes) return;
    fprintf(stderr,
            "tarnwell: the text of chunk %llu, %zu bytes and up to %zu written past them, passed the %zu bytes "
            "planned for a chunk of %s\n",
            static_cast<unsigned long long>(chunk), textBytes, sizeof(uint64_t), plan.textBytes, plan.format->name);
    abort();
#endif
}

// Draws the cells [first, first + count) of the run, whole records of
// chunk `chunk`, and hands their values to sink block after block, each
// block whole records where a record fits in one.
void compareChunk(const runTables& tables, numberSource& source, unsigned thread, uint64_t chunk, uint64_t first,
                  uint64_t count, valueSink& sink)
{
    const size_t attributes = tables.sampler.attributes;
    const size_t most = attributes <= drawBlock ? drawBlock / attributes * attributes : drawBlock;
    uint64_t cell = first;
    drawBlocks(tables, source, thread, first, count, most, [&](const uint32_t* values, size_t block) {
        sink.compare(thread, chunk, cell, values, block);
        cell += block;
    });
    sink.finish(thread, chunk);
}

// The cells of chunk `chunk` of a run of values alone.
chunkCellSpan valueCellsOf(const runState& run, uint64_t chunk)
{
    const valueChunks& chunks = *run.valueStarts;
    const uint64_t attributes = run.plan.numberOfAttributes;
    const uint64_t first = chunks.start(chunk);
    return {first * attributes, (chunks.start(chunk + 1) - first) * attributes};
}

// The run's per-chunk transform: chunk n holds the cells [n chunkCells,
// (n + 1) chunkCells) of the run, as text, compressed where the run
// compresses; or, for a format written in groups, a slab of a group.
failure makeChunk(runState& run, unsigned thread, uint64_t chunk, char* out, size_t& size)
{
    const runPlan& plan = run.plan;
    runTables& tables = run.tables;
    numberSource& source = tables.sources[thread];
    // Values alone come in chunks of their sink's, whatever groups the format has.
    const chunkCellSpan cells = run.valuesOnly ? valueCellsOf(run, chunk) : chunkCellsOf(plan, chunk);
    const uint64_t first = cells.first;
    const uint64_t cellsHere = cells.count;
    // The libc stream is drawn by one thread, chunk after chunk, so it stands where it should.
    if (!source.libc) jumpStream(source.stream, first - tables.positions[thread]);
    tables.positions[thread] = first + cellsHere;
    const char* failed = nullptr;
    if (run.valuesOnly) {
        compareChunk(tables, source, thread, chunk, first, cellsHere, *run.values);
        size = 0;
    } else if (tables.groups != nullptr) {
        const uint64_t records = cellsHere / plan.numberOfAttributes;
        tables.groups->beginGroup(thread, chunk, records, out);
        drawGroup(tables, source, thread, first, cellsHere);
        pieceCompressor* compressor = tables.compressors.empty() ? nullptr : tables.compressors[thread].get();
        size = tables.groups->encodeGroup(thread, chunk, records, compressor, out, &failed);
    } else if (tables.compressors.empty()) {
        size = produceCells(tables, source, thread, first, cellsHere, out);
        checkPlannedText(plan, chunk, size);
    } else {
        char* text = tables.texts[thread].get();
        const size_t textBytes = produceCells(tables, source, thread, first, cellsHere, text);
        checkPlannedText(plan, chunk, textBytes);
        size = tables.compressors[thread]->compress(text, textBytes, out, run.buffers.bufferBytes, &failed);
    }
    return failed == nullptr ? failure{} : cannotCompress(plan, failed);
}

// Every byte of the output is counted here, as it is written or its room
// kept: where the output stands, and the bytes the progress line shows.
void advanceOutput(runState& run, size_t size)
{
    run.offsets.at += size;
    run.progress.bytesWritten = run.offsets.at;
}

failure writeCounted(runState& run, const char* data, size_t size)
{
    if (failure failed = writeOutput(run.output, data, size)) return failed;
    advanceOutput(run, size);
    return {};
}

// The room for the first piece, counted as it is kept: the first piece,
// written into it at the end, adds nothing.
failure reserveCounted(runState& run, size_t size)
{
    if (failure failed = reserveFirstPiece(run.output, size)) return failed;
    advanceOutput(run, size);
    return {};
}

// Before the first chunk: the header, or, where the first piece goes last,
// the room kept for it.
failure placeHeader(runState& run)
{
    const std::string& header = run.first.header;
    if (!run.first.last) return writeCounted(run, header.data(), header.size());
    return header.empty() ? failure{} : reserveCounted(run, header.size());
}

// Without a header, where the first piece goes last: the first chunk is that
// piece, kept until the end, its room kept in the output.
failure keepFirstChunk(runState& run, const char* data, size_t size)
{
    memcpy(run.first.chunk.get(), data, size);
    run.first.chunkSize = size;
    return reserveCounted(run, size);
}

// A chunk of a format written in groups, handed to its writer: where it
// ends a group, the group's pieces to put(group, pieces), where the group
// begins recorded first.
template <typename piecesPutter>
failure deliverSlab(runState& run, uint64_t chunk, const char* data, size_t size, piecesPutter&& put)
{
    uint64_t group = 0;
    const std::span<const groupPiece> pieces = run.tables.groups->takeSlab(chunk, data, size, group);
    if (pieces.empty()) return {};
    run.offsets.groups[group] = run.offsets.at;
    return put(group, pieces);
}

// A group's pieces written where the output stands, gathered into large
// writes, and counted.
failure writeGroupPieces(runState& run, std::span<const groupPiece> pieces)
{
    if (failure failed = writeOutputRanges(run.output, pieces)) return failed;
    size_t bytes = 0;
    for (const groupPiece& piece : pieces) bytes += piece.size;
    advanceOutput(run, bytes);
    return {};
}

// Delivers chunk `chunk` to the output. The header goes out with the first
// chunk (or its room is kept then), so that nothing is written before the
// pipeline has set itself up.
failure deliverChunk(runState& run, uint64_t chunk, const char* data, size_t size)
{
    const runPlan& plan = run.plan;
    if (chunk == 0)
        if (failure failed = placeHeader(run)) return failed;
    if (run.tables.groups != nullptr) {
        if (failure failed = deliverSlab(run, chunk, data, size, [&](uint64_t, std::span<const groupPiece> pieces) {
                return writeGroupPieces(run, pieces);
            }))
            return failed;
        run.progress.cellsWritten += chunkCellsOf(plan, chunk).count;
        return {};
    }
    if (chunk == 0 && run.first.last && run.first.header.empty()) {
        if (failure failed = keepFirstChunk(run, data, size)) return failed;
        size = 0;
    }
    if (failure failed = writeCounted(run, data, size)) return failed;
    run.progress.cellsWritten += chunkCellsOf(plan, chunk).count;
    return {};
}

// After the chunks: with none, the header alone; the epilogue of a format
// written in groups; last of all the first piece, into the room kept for it.
failure writeAfterChunks(runState& run)
{
    const std::string& header = run.first.header;
    if (run.plan.chunks == 0)
        if (failure failed = writeCounted(run, header.data(), header.size())) return failed;
    if (run.tables.groups != nullptr) {
        const std::string footer = run.tables.groups->epilogue(run.offsets.groups);
        if (failure failed = writeCounted(run, footer.data(), footer.size())) return failed;
    }
    if (!run.first.last) return {};
    return header.empty() ? writeFirstPiece(run.output, run.first.chunk.get(), run.first.chunkSize)
                          : writeFirstPiece(run.output, header.data(), header.size());
}

// The threads that only write, where chunks go straight into a file: two,
// one copying its next chunk while the other writes. Where a compressor
// makes the chunks, or a pipe takes them, the making or the reader is the
// limit, and every thread makes; a format written in groups holds on to
// the buffers its chunks were made in. The writers wait awake for their
// turns, and need cores of their own: with more threads than cores (15 on
// 2), a run through them took 1.4 times as long.
unsigned fileWriters(const runState& run)
{
    const bool straightToFile = run.output.how != datasetOutput::way::stream && run.plan.compressor == nullptr &&
                                run.tables.groups == nullptr;
    return straightToFile && run.threads <= run.plan.cores ? 2 : 0;
}

// The output open: writing begins, the chunks are made and written, then
// what follows them.
failure writeChunks(runState& run)
{
    const runPlan& plan = run.plan;
    if (failure cannot = beginOutput(run.output)) return cannot;
    if (!plan.asked.quiet || plan.asked.progressSeconds != 0)
        startProgress(run.progress, plan.cells, plan.numberOfAttributes, plan.asked.progressSeconds);
    const chunkMaker make = [&run](unsigned thread, uint64_t chunk, char* out, size_t& size) {
        return makeChunk(run, thread, chunk, out, size);
    };
    const chunkDeliverer deliver = [&run](uint64_t chunk, const char* data, size_t size) {
        return deliverChunk(run, chunk, data, size);
    };
    if (failure failed = runChunksThroughWriters(run.buffers, run.threads, fileWriters(run), plan.chunks, make, deliver))
        return failed;
    return writeAfterChunks(run);
}

// writeChunks, its exceptions (of whichever thread) turned into the run's failure.
failure writeChunksCaught(runState& run)
{
    try {
        return writeChunks(run);
    } catch (const std::bad_alloc&) {
        // Should anything still allocate and fail, on whichever thread.
        return failWith(2, cannotAllocateData);
    } catch (const thrownFailure& thrown) {
        return thrown.failed;
    } catch (const std::exception& broken) {
        // A writer that finds its own bytes wrong: no dataset rather than a damaged one.
        return failWith(2, "Cannot write the file: " + run.output.name + ": " + broken.what());
    }
}

size_t chunkBufferBytes(const runPlan& plan, const runTables& tables)
{
    if (tables.groups != nullptr) return tables.groups->mostGroupBytes();
    return plan.compressor == nullptr ? plan.textBytes : plan.compressor->bound(plan.textBytes);
}

// Everything the run needs, made before the output is touched: what fails
// here leaves nothing to undo.
failure prepareRun(runState& run)
{
    const runPlan& plan = run.plan;
    try {
        makeTables(plan, run.threads, run.tables, run.valuesOnly);
        if (run.tables.groups != nullptr)
            run.offsets.groups.resize(static_cast<size_t>((plan.endRecord - plan.firstRecord + plan.groupRecords - 1) /
                                                          plan.groupRecords));
        // Values alone leave nothing in their chunks: they are compared as they are drawn.
        const size_t bufferBytes = run.valuesOnly ? 1 : chunkBufferBytes(plan, run.tables);
        run.buffers = allocateChunkBuffers(run.threads, bufferBytes,
                                           run.tables.groups != nullptr ? run.tables.groups->heldSlabBytes() : 0);
        if (run.tables.groups != nullptr) run.tables.groups->holdFor(run.buffers.buffers.size());
        if (run.valuesOnly) return {};
        if (failure cannot = packHeader(plan, run.tables, run.first.header)) return cannot;
        if (run.first.header.empty() && plan.chunks != 0) run.first.chunk.reset(new char[run.buffers.bufferBytes]);
    } catch (const std::bad_alloc&) {
        return failWith(2, cannotAllocateData);
    } catch (const thrownFailure& thrown) {
        // A sampler whose tables cannot be built.
        return thrown.failed;
    }
    return {};
}

// A run that hands its pieces to a sink: the header with the first chunk,
// the chunks in order, then what follows them, each counted as written.
failure streamChunks(runState& run, datasetSink& sink)
{
    const runPlan& plan = run.plan;
    if (!plan.asked.quiet || plan.asked.progressSeconds != 0)
        startProgress(run.progress, plan.cells, plan.numberOfAttributes, plan.asked.progressSeconds);
    const auto take = [&](datasetSink::piece kind, uint64_t chunk, const char* data, size_t size) {
        if (failure failed = sink.take(kind, chunk, data, size)) return failed;
        advanceOutput(run, size);
        return failure{};
    };
    const std::string& header = run.first.header;
    const chunkMaker make = [&run](unsigned thread, uint64_t chunk, char* out, size_t& size) {
        return makeChunk(run, thread, chunk, out, size);
    };
    // A format written in groups hands over its groups, each in pieces
    // that bear the group's number.
    const chunkDeliverer deliver = [&](uint64_t chunk, const char* data, size_t size) {
        if (chunk == 0)
            if (failure failed = take(datasetSink::piece::header, 0, header.data(), header.size())) return failed;
        if (run.tables.groups != nullptr) {
            const auto takeAll = [&](uint64_t group, std::span<const groupPiece> pieces) {
                for (const groupPiece& piece : pieces)
                    if (failure failed = take(datasetSink::piece::chunk, group, piece.data, piece.size)) return failed;
                return failure{};
            };
            if (failure failed = deliverSlab(run, chunk, data, size, takeAll)) return failed;
        } else if (failure failed = take(datasetSink::piece::chunk, chunk, data, size)) {
            return failed;
        }
        run.progress.cellsWritten += chunkCellsOf(plan, chunk).count;
        return failure{};
    };
    if (failure failed = runChunks(run.buffers, run.threads, plan.chunks, make, deliver)) return failed;
    if (plan.chunks == 0)
        if (failure failed = take(datasetSink::piece::header, 0, header.data(), header.size())) return failed;
    if (run.tables.groups == nullptr) return {};
    const std::string footer = run.tables.groups->epilogue(run.offsets.groups);
    return take(datasetSink::piece::epilogue, 0, footer.data(), footer.size());
}

}  // namespace

failure writeDataset(const runPlan& plan, numberOrigin numbers, const runNotices& notices)
{
    runState run(plan, numbers == numberOrigin::libcRand ? 1 : plan.threads);
    if (failure cannot = prepareRun(run)) return cannot;
    startNumbers(plan, numbers, run.tables);
    if (failure cannot = openOutput(plan.output, plan.asked.sync, run.output)) return cannot;
    // Told before the old bytes go: a run that fails from here on cannot give them back.
    if (run.output.how == datasetOutput::way::inPlace && notices.writtenInPlace) notices.writtenInPlace(run.output.name);
    run.first.last = run.output.seekable && plan.chunks != 0;
    failure failed = writeChunksCaught(run);
    stopProgress(run.progress);
    if (failed) {
        abandonOutput(run.output);
        return failed;
    }
    failure finished = finishOutput(run.output);
    if (!finished) finishProgress(run.progress);
    return finished;
}

namespace {

// Streams a prepared run's chunks (stream(run)), its progress line shown
// meanwhile; a failed allocation or a thrown failure is the run's failure.
template <typename streamer>
failure streamPrepared(runState& run, const streamer& stream)
{
    failure failed;
    try {
        failed = stream(run);
    } catch (const std::bad_alloc&) {
        failed = failWith(2, cannotAllocateData);
    } catch (const thrownFailure& thrown) {
        failed = thrown.failed;
    }
    stopProgress(run.progress);
    if (!failed) finishProgress(run.progress);
    return failed;
}

}  // namespace

failure streamDataset(const runPlan& plan, numberOrigin numbers, datasetSink& sink)
{
    runState run(plan, numbers == numberOrigin::libcRand ? 1 : plan.threads);
    if (failure cannot = prepareRun(run)) return cannot;
    startNumbers(plan, numbers, run.tables);
    return streamPrepared(run, [&](runState& prepared) { return streamChunks(prepared, sink); });
}

namespace {

// The chunks of values of a run, and their values to their sink.
failure streamValueChunks(runState& run)
{
    const runPlan& plan = run.plan;
    if (!plan.asked.quiet || plan.asked.progressSeconds != 0)
        startProgress(run.progress, plan.cells, plan.numberOfAttributes, plan.asked.progressSeconds);
    const chunkMaker make = [&run](unsigned thread, uint64_t chunk, char* out, size_t& size) {
        return makeChunk(run, thread, chunk, out, size);
    };
    const chunkDeliverer deliver = [&](uint64_t chunk, const char*, size_t) {
        const valueChunks& chunks = *run.valueStarts;
        const uint64_t first = chunks.start(chunk);
        if (failure failed = run.values->take(chunk, first, chunks.start(chunk + 1) - first)) return failed;
        run.progress.cellsWritten += valueCellsOf(run, chunk).count;
        return failure{};
    };
    return runChunks(run.buffers, run.threads, plan.chunks, make, deliver);
}

}  // namespace

void valueChunks::add(uint64_t first, uint64_t step)
{
    stretches.push_back({first, step, 0});
}

void valueChunks::close(uint64_t runRecords)
{
    records = runRecords;
    chunks = 0;
    for (size_t i = 0; i < stretches.size(); ++i) {
        stretches[i].chunksBefore = chunks;
        const uint64_t end = i + 1 < stretches.size() ? stretches[i + 1].first : records;
        const uint64_t span = end - stretches[i].first;
        chunks += span / stretches[i].step + (span % stretches[i].step != 0);
    }
}

uint64_t valueChunks::start(uint64_t chunk) const
{
    if (chunk >= chunks) return records;
    const auto after = std::upper_bound(stretches.begin(), stretches.end(), chunk,
                                        [](uint64_t n, const stretch& one) { return n < one.chunksBefore; });
    const stretch& in = *(after - 1);
    return in.first + (chunk - in.chunksBefore) * in.step;
}

failure streamValues(const runPlan& plan, numberOrigin numbers, valueSink& sink, const valueChunks& chunks)
{
    runPlan values = plan;
    values.compressor = nullptr;
    values.chunks = chunks.chunks;
    values.chunkCells = 0;
    runState run(values, numbers == numberOrigin::libcRand ? 1 : values.threads);
    run.valuesOnly = true;
    run.values = &sink;
    run.valueStarts = &chunks;
    if (failure cannot = prepareRun(run)) return cannot;
    startNumbers(values, numbers, run.tables);
    return streamPrepared(run, [&](runState& prepared) { return streamValueChunks(prepared); });
}
