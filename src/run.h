// One run of the generation stage: the tables, the threads, the chunks
// drawn, formatted and compressed, and the output they go to.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "failure.h"
#include "plan/runPlan.h"
#include "randomStream.h"

// What a run has to tell its user on the way, handed to the caller to say:
// the run itself prints nothing. An empty function: nothing is said.
struct runNotices {
    // The output is written in place, its directory admitting no new file
    // (name as messages show it): told once it is open, before its old bytes
    // go, since a run that fails from then on cannot give them back.
    std::function<void(const std::string& name)> writtenInPlace;
};

// Writes the dataset (or the part of it) that plan describes, drawing its
// numbers from numbers: this process's rand() on one thread, or the
// generator's copies on plan.threads. Fails (status 2) when the run's
// buffers, tables or compressors cannot be allocated or a sampler's tables
// cannot be built (nothing at the output changed), the output cannot be
// created or written, or a piece cannot be compressed (what the run created
// removed).
failure writeDataset(const runPlan& plan, numberOrigin numbers, const runNotices& notices = {});

// Where the bytes of a dataset go when they are handed on rather than
// written: each piece in the order of the file. A format written in groups
// hands its prologue as the header and its epilogue after the chunks.
struct datasetSink {
    enum class piece { header, chunk, epilogue };
    virtual ~datasetSink() = default;
    // Takes piece `kind` (for a chunk, chunk number `chunk`) of size bytes; a
    // failure stops the run.
    virtual failure take(piece kind, uint64_t chunk, const char* data, size_t size) = 0;
};

// Makes the dataset of plan as writeDataset does, by the same threads and
// chunks, and hands its bytes to sink in order; nothing is written. The
// pieces are compressed where plan compresses them: a caller that wants the
// text gives a plan without a compressor. The progress line is shown as for
// a run, its last line (--progress) only when every piece was taken.
failure streamDataset(const runPlan& plan, numberOrigin numbers, datasetSink& sink);

// Where the values of a dataset go when they are compared by their values:
// each chunk of records drawn by one thread, which hands its values over as
// it draws them, block after block, and the chunks then taken in order.
struct valueSink {
    virtual ~valueSink() = default;
    // By thread `thread` (from 0, below the plan's threads), drawing chunk
    // `chunk`: the values of cells cells from cell first of the run on, in
    // the order of the records, 0 a NULL cell's. The blocks of a chunk come
    // in order; where a record's cells fit in one, they hold whole records.
    virtual void compare(unsigned thread, uint64_t chunk, uint64_t first, const uint32_t* values, size_t cells) = 0;
    // By the same thread, once it has handed over all the cells of chunk.
    virtual void finish(unsigned thread, uint64_t chunk) = 0;
    // In order, once chunk `chunk` (records records from record first of
    // the run, from 0) was compared whole. A failure stops the run.
    virtual failure take(uint64_t chunk, uint64_t first, uint64_t records) = 0;
};

// The chunks of records of a run of values: from each of firsts on, a
// chunk every step records (UINT64_MAX: one) up to the next one's first,
// the last's up to the run's records. firsts ascend from 0; a chunk holds
// one record at least.
struct valueChunks {
    struct stretch {
        uint64_t first = 0;
        uint64_t step = UINT64_MAX;
        uint64_t chunksBefore = 0;  // of the stretches before, set by close
    };
    std::vector<stretch> stretches;
    uint64_t records = 0;
    uint64_t chunks = 0;

    // Chunks from record first on (past the last chunk's first), step apart.
    void add(uint64_t first, uint64_t step = UINT64_MAX);
    // Ends the stretches at the run's records, and counts the chunks.
    void close(uint64_t runRecords);
    // The first record of chunk (records for chunks).
    uint64_t start(uint64_t chunk) const;
};

// Draws the values of the dataset of plan as writeDataset does, by the same
// threads, and hands them to sink, in chunks of whole records of its own:
// chunk n holds the records [start(n), start(n + 1)) of the run. Nothing is
// formatted or written.
failure streamValues(const runPlan& plan, numberOrigin numbers, valueSink& sink, const valueChunks& chunks);
