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
    // A format written in groups of records: its writer, and where each
    // group begins in the file.
    std::unique_ptr<groupWriter> groups;
    std::vector<uint64_t> groupOffsets;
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

// The run's per-chunk transform: chunk n holds the cells [n chunkCells,
// (n + 1) chunkCells) of the run, as text, compressed where the run compresses.
size_t makeChunk(const runPlan& plan, runTables& tables, unsigned thread, uint64_t chunk, char* out, size_t room,
                 const char** failed)
{
    numberSource& source = tables.sources[thread];
    const uint64_t first = chunk * plan.chunkCells;
    const uint64_t cellsHere = std::min(plan.chunkCells, plan.cells - first);
    // The libc stream is drawn by one thread, chunk after chunk, so it stands where it should.
    if (!source.libc) jumpStream(source.stream, first - tables.positions[thread]);
    tables.positions[thread] = first + cellsHere;
    if (tables.groups != nullptr) {
        tables.groups->beginGroup(thread, chunk, cellsHere / plan.numberOfAttributes, out);
        drawGroup(tables, source, thread, first, cellsHere);
        pieceCompressor* compressor = tables.compressors.empty() ? nullptr : tables.compressors[thread].get();
        return tables.groups->encodeGroup(thread, chunk, cellsHere / plan.numberOfAttributes, compressor, out, failed);
    }
    if (tables.compressors.empty()) return produceCells(tables, source, thread, first, cellsHere, out);
    char* text = tables.texts[thread].get();
    const size_t size = produceCells(tables, source, thread, first, cellsHere, text);
    return tables.compressors[thread]->compress(text, size, out, room, failed);
}

recordLayout layoutOf(const runPlan& plan)
{
    return {plan.cardinalities, plan.asked.delimiter, plan.asked.key};
}

// Everything the run needs, allocated before the output is touched. Throws
// std::bad_alloc.
void makeTables(const runPlan& plan, unsigned threads, runTables& tables)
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
    size_t largestPiece = plan.textBytes;
    if (plan.format->groups != nullptr) {
        groupSettings settings = groupSettingsOf(plan);
        settings.threads = threads;
        settings.mostBlockCells = drawBlock;
        tables.groups = plan.format->groups->makeWriter(settings);
        tables.groupOffsets.resize(static_cast<size_t>(plan.chunks));
        largestPiece = tables.groups->largestPiece();
    } else {
        tables.writer = plan.format->makeWriter(layoutOf(plan));
        tables.firstRecord = plan.firstRecord;
    }
    if (plan.compressor == nullptr) return;
    for (unsigned thread = 0; thread < threads; ++thread) {
        if (tables.groups == nullptr) tables.texts.emplace_back(new char[plan.textBytes]);
        tables.compressors.push_back(plan.compressor->make(plan.compressLevel, largestPiece));
        if (tables.compressors.back() == nullptr) throw std::bad_alloc();
    }
}

// The header, a piece of its own, made ready (compressed) before the output
// is touched. A part with neither header nor records still gets one, empty,
// so that a compressed part is a valid compressed file. Throws std::bad_alloc.
bool packHeader(const runPlan& plan, runTables& tables, std::string& header, const char** failed)
{
    if (tables.groups != nullptr) {
        header = tables.groups->prologue();
        return true;
    }
    if (plan.header && plan.format->header != nullptr) header = plan.format->header(plan.numberOfAttributes, layoutOf(plan));
    if (tables.compressors.empty() || (header.empty() && plan.chunks != 0)) return true;
    std::string packed(plan.compressor->bound(header.size()), '\0');
    const size_t length = tables.compressors[0]->compress(header.data(), header.size(), packed.data(), packed.size(), failed);
    if (length == 0) return false;
    packed.resize(length);
    header.swap(packed);
    return true;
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

}  // namespace

failure writeDataset(const runPlan& plan, numberOrigin numbers)
{
    const unsigned threads = numbers == numberOrigin::libcRand ? 1 : plan.threads;
    runTables tables;
    chunkBuffers buffers;
    std::string header;
    progressLine progress;
    chunkMaker maker;
    chunkDeliverer deliverer;
    datasetOutput output;
    output.name = plan.output.name;
    const char* failed = nullptr;
    // The first piece (the header, or with none the first chunk) is written
    // last, over room kept for it at the start, where the output can be
    // written at an offset: what a killed run leaves then begins with a mark
    // that CSV readers and decompressors refuse (see reserveFirstPiece)
    // rather than with a dataset's header. Without a header
    // the first chunk waits in a buffer of its own until the end.
    std::unique_ptr<char[]> firstChunk;
    size_t firstChunkSize = 0;
    bool firstLast = false;
    try {
        makeTables(plan, threads, tables);
        size_t bufferBytes = plan.compressor == nullptr ? plan.textBytes : plan.compressor->bound(plan.textBytes);
        if (tables.groups != nullptr) bufferBytes = tables.groups->mostGroupBytes();
        buffers = allocateChunkBuffers(threads, bufferBytes);
        if (!packHeader(plan, tables, header, &failed)) return compressionFailed(output, failed);
        if (header.empty() && plan.chunks != 0) firstChunk.reset(new char[bufferBytes]);
        maker = [&](unsigned thread, uint64_t chunk, char* out, const char** why) {
            return makeChunk(plan, tables, thread, chunk, out, buffers.bufferBytes, why);
        };
        // The header goes out with the first chunk (or its room is kept
        // then), so that nothing is written before the pipeline has set
        // itself up.
        deliverer = [&](uint64_t chunk, const char* data, size_t size) {
            // bytesWritten is where the output stands, kept room included:
            // the offsets of the groups are taken from it.
            if (chunk == 0 && !firstLast) {
                if (int error = writeOutput(output, header.data(), header.size())) return error;
                progress.bytesWritten += header.size();
            } else if (chunk == 0 && !header.empty()) {
                if (int error = reserveFirstPiece(output, header.size())) return error;
                progress.bytesWritten += header.size();
            }
            if (!tables.groupOffsets.empty()) tables.groupOffsets[chunk] = progress.bytesWritten;
            if (chunk == 0 && firstLast && header.empty()) {
                memcpy(firstChunk.get(), data, size);
                firstChunkSize = size;
                if (int error = reserveFirstPiece(output, firstChunkSize)) return error;
                progress.bytesWritten += size;
                data += size;
                size = 0;
            }
            if (int error = writeOutput(output, data, size)) return error;
            progress.cellsWritten += std::min(plan.chunkCells, plan.cells - chunk * plan.chunkCells);
            progress.bytesWritten += size;
            return 0;
        };
    } catch (const std::bad_alloc&) {
        // Before the output is touched there is nothing to undo.
        return failWith(2, cannotAllocateData);
    }
    startNumbers(plan, numbers, tables);

    if (failure cannot = openOutput(plan.output, plan.asked.sync, output)) return cannot;
    if (output.how == datasetOutput::way::inPlace) {
        // Said before the old bytes go, even with --quiet: a run that fails
        // from here on cannot give them back.
        printf("Written in place, the directory admitting no new file: %s; a run that fails leaves it empty\n",
               output.name.c_str());
        fflush(stdout);
    }
    firstLast = output.seekable && plan.chunks != 0;
    chunkOutcome outcome;
    try {
        if (failure cannot = beginOutput(output)) return cannot;
        if (!plan.asked.quiet || plan.asked.progressSeconds != 0)
            startProgress(progress, plan.cells, plan.numberOfAttributes, plan.asked.progressSeconds);
        outcome = runChunks(buffers, threads, plan.chunks, maker, deliverer);
        if (outcome.writeError == 0 && outcome.makeError == nullptr && plan.chunks == 0)
            outcome.writeError = writeOutput(output, header.data(), header.size());
        if (outcome.writeError == 0 && outcome.makeError == nullptr && tables.groups != nullptr) {
            const std::string footer = tables.groups->epilogue(tables.groupOffsets);
            outcome.writeError = writeOutput(output, footer.data(), footer.size());
        }
        // Last of all, the first piece, into the room kept for it.
        if (outcome.writeError == 0 && outcome.makeError == nullptr && firstLast)
            outcome.writeError = header.empty() ? writeFirstPiece(output, firstChunk.get(), firstChunkSize)
                                                : writeFirstPiece(output, header.data(), header.size());
    } catch (const std::bad_alloc&) {
        // Should anything still allocate and fail, on whichever thread.
        stopProgress(progress);
        abandonOutput(output);
        return failWith(2, cannotAllocateData);
    } catch (const std::exception& broken) {
        // A writer that finds its own bytes wrong: no dataset rather than a damaged one.
        stopProgress(progress);
        abandonOutput(output);
        return failWith(2, "Cannot write the file: " + output.name + ": " + broken.what());
    }
    stopProgress(progress);
    if (outcome.makeError != nullptr) return compressionFailed(output, outcome.makeError);
    if (outcome.writeError != 0) return outputFailed(output, outcome.writeError);
    failure finished = finishOutput(output);
    if (!finished) finishProgress(progress);
    return finished;
}
