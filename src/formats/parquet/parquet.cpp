// Parquet output format: columns Attr1..AttrN of INT32 values (OPTIONAL where
// their cells may be NULL), after the key Id with --key, one row group per
// chunk of records, written by any thread; "PAR1" first and the footer, made
// from every row group's column chunks, last.

#include <algorithm>
#include <cstdint>
#include <new>
#include <cstring>
#include <string>
#include <vector>

#include "formats/parquet/columnChunk.h"
#include "formats/parquet/encodings.h"
#include "formats/parquet/footer.h"
#include "formats/recordFormat.h"
#include "parse.h"

namespace {

// Readers keep the ordinal of a row group in a signed 16-bit field.
constexpr uint64_t mostRowGroups = 32767;

// Row groups of about a million cells: 131072 records of 10 attributes.
uint64_t defaultGroupRecords(uint32_t numberOfAttributes)
{
    uint64_t records = uint64_t{1} << 20;
    while (records > 1024 && records * numberOfAttributes > (uint64_t{1} << 20)) records /= 2;
    return records;
}

// Widens [low, high] to take in the count values: compared as signed (they
// are at most 2^31 - 1), in vector registers, and with AVX2's own minimum
// and maximum where the processor has them; the same ends either way.
__attribute__((target_clones("avx2", "default"))) void extendEnds(const int32_t* values, size_t count,
                                                                   int32_t& low, int32_t& high)
{
    int32_t least = low;
    int32_t most = high;
    for (size_t i = 0; i < count; ++i) {
        least = values[i] < least ? values[i] : least;
        most = values[i] > most ? values[i] : most;
    }
    low = least;
    high = most;
}

parquetCodec codecOf(const compressorEntry* compressor)
{
    if (compressor == nullptr) return uncompressedCodec;
    if (compressor == &snappyCompressor) return snappyCodec;
    if (compressor == &gzipCompressor) return gzipCodec;
    return zstdCodec;
}

struct parquetWriter : groupWriter {
    groupSettings settings;
    std::vector<columnEncoding> columns;
    std::vector<pageScratch> scratch;          // per thread
    std::vector<std::vector<uint32_t>> values; // per thread: its group's values, column after column
    // Where blocks are whole records in eights, the indices of a dictionary
    // column are packed as its values come (per thread: every column's
    // groups of 8, and the least and largest value so far and whether they
    // are the domain's ends); PLAIN columns go to values, their ends
    // looked for as they come too.
    bool packing = false;
    std::vector<size_t> packedStart;           // per column, in a thread's packed bytes
    std::vector<size_t> valueStart;            // per column, in a thread's values (unused for a packed one)
    std::vector<std::vector<char>> packed;     // per thread
    std::vector<std::vector<uint32_t>> least, most;  // per thread, per column
    std::vector<columnChunkInfo> chunks;       // per row group, per column (the key's first)
    size_t largestPage = 0;
    uint64_t columnRecords = 0;                // room of each column: a group's records, or fewer in a small run
    size_t groupBytes = 0;

    std::string prologue() const override { return "PAR1"; }
    size_t mostGroupBytes() const override { return groupBytes; }
    size_t largestPiece() const override { return largestPage; }

    // Whether a column's indices are packed as they come, and whether its
    // ends are looked for then; a nullable column's values are only gathered.
    bool packs(const columnEncoding& column) const { return packing && column.dictionary && !column.nullable; }
    bool takesEnds(const columnEncoding& column) const { return packing && !column.nullable; }

    size_t blockCells() const override
    {
        const size_t eights = 8 * columns.size();
        return packing ? settings.mostBlockCells / eights * eights : 0;
    }

    // A block of whole records, in eights but for the group's last: each
    // dictionary column's indices packed, its ends looked for until found.
    void packBlock(unsigned thread, size_t record, const uint32_t* block, size_t records)
    {
        const size_t attributes = columns.size();
        uint32_t* const least = this->least[thread].data();
        uint32_t* const most = this->most[thread].data();
        for (size_t a = 0; a < attributes; ++a) {
            const columnEncoding& column = columns[a];
            if (!packs(column)) continue;
            if (record == 0) {
                least[a] = UINT32_MAX;
                most[a] = 0;
            }
            if (column.bits > 0)
                packStrided(block + a, attributes, records, column.bits,
                            packed[thread].data() + packedStart[a] + record / 8 * column.bits);
            if (least[a] == 1 && most[a] == column.cardinality) continue;
            uint32_t low = least[a];
            uint32_t high = most[a];
            for (size_t r = 0; r < records; ++r) {
                low = std::min(low, block[r * attributes + a]);
                high = std::max(high, block[r * attributes + a]);
            }
            least[a] = low;
            most[a] = high;
        }
    }

    // The values go to their columns as they come, a block at a time, so
    // that the columns are read in order when they are encoded.
    void takeValues(unsigned thread, uint64_t first, const uint32_t* block, size_t count) override
    {
        const size_t attributes = columns.size();
        uint32_t* const column = values[thread].data();
        size_t record = static_cast<size_t>(first / attributes);
        size_t attribute = static_cast<size_t>(first % attributes);
        if (packing) packBlock(thread, record, block, count / attributes);
        if (attribute == 0 && count % attributes == 0) {
            // Whole records: each attribute's values, one after the other.
            const size_t records = count / attributes;
            for (size_t a = 0; a < attributes; ++a) {
                if (packs(columns[a])) continue;
                uint32_t* to = column + valueStart[a] + record;
                const uint32_t* from = block + a;
                if (!takesEnds(columns[a]) ||
                    (record != 0 && least[thread][a] == 1 && most[thread][a] == columns[a].cardinality)) {
#pragma GCC unroll 4
                    for (size_t r = 0; r < records; ++r) to[r] = from[r * attributes];
                    continue;
                }
                // A PLAIN column's ends are looked for as its values are
                // gathered, until they are the domain's.
#pragma GCC unroll 4
                for (size_t r = 0; r < records; ++r) to[r] = from[r * attributes];
                int32_t low = record == 0 ? INT32_MAX : static_cast<int32_t>(least[thread][a]);
                int32_t high = record == 0 ? 0 : static_cast<int32_t>(most[thread][a]);
                extendEnds(reinterpret_cast<const int32_t*>(to), records, low, high);
                least[thread][a] = static_cast<uint32_t>(low);
                most[thread][a] = static_cast<uint32_t>(high);
            }
            return;
        }
        for (size_t done = 0; done < count; ++done) {
            column[valueStart[attribute] + record] = block[done];
            if (++attribute == attributes) {
                attribute = 0;
                ++record;
            }
        }
    }

    size_t encodeGroup(unsigned thread, uint64_t group, uint64_t records, pieceCompressor* compressor, char* out,
                       const char** failed) override
    {
        const size_t attributes = columns.size();
        const size_t keys = settings.key ? 1 : 0;
        columnChunkInfo* const info = chunks.data() + static_cast<size_t>(group) * (keys + attributes);
        char* end = out;
        if (settings.key) {
            end = writeKeyChunk(settings.firstRecord + group * settings.groupRecords + 1, records, compressor,
                                scratch[thread], out, end, info[0], failed);
            if (end == nullptr) return 0;
        }
        for (size_t a = 0; a < attributes; ++a) {
            packedColumn fromPacked;
            if (packs(columns[a]))
                fromPacked = {true, true, packed[thread].data() + packedStart[a], least[thread][a], most[thread][a]};
            else if (takesEnds(columns[a]))
                fromPacked = {false, true, nullptr, least[thread][a], most[thread][a]};
            end = writeColumnChunk(columns[a], values[thread].data() + valueStart[a], fromPacked, records, compressor,
                                   scratch[thread], out, end, info[keys + a], failed);
            if (end == nullptr) return 0;
        }
        return static_cast<size_t>(end - out);
    }

    std::string epilogue(std::span<const uint64_t> groupOffsets) const override
    {
        footerContents contents;
        contents.key = settings.key;
        contents.columns = columns;
        contents.codec = codecOf(settings.compressor);
        contents.records = settings.records;
        contents.groupRecords = settings.groupRecords;
        contents.chunks = chunks;
        contents.groupOffsets = groupOffsets;
        contents.createdBy = std::string("tarnwell version ") + tarnwellVersion;
        contents.keyValues = settings.madeFrom;
        return parquetFooter(contents);
    }
};

std::unique_ptr<groupWriter> makeGroupWriter(const groupSettings& settings)
{
    auto writer = std::make_unique<parquetWriter>();
    writer->settings = settings;
    const uint64_t groupRecords = std::max<uint64_t>(1, std::min(settings.groupRecords, settings.records));
    // A group's values and its encoded bytes (at most about 4 a cell) are
    // counted in size_t below: on the 32-bit target a group too large for
    // that is as unallocatable as it would be.
    if (groupRecords * settings.cardinalities.size() > SIZE_MAX / 8) throw std::bad_alloc();
    const uint64_t groups = (settings.records + settings.groupRecords - 1) / settings.groupRecords;
    bool nulls = false;
    for (size_t a = 0; a < settings.cardinalities.size(); ++a) {
        columnEncoding encoding = encodingOf(settings.cardinalities[a], groupRecords);
        encoding.nullable = a < settings.nullable.size() && settings.nullable[a];
        nulls = nulls || encoding.nullable;
        writer->columns.push_back(encoding);
        writer->largestPage = std::max(writer->largestPage, largestPageBytes(encoding, groupRecords));
        writer->groupBytes += mostChunkBytes(encoding, groupRecords, settings.compressor);
    }
    if (settings.key) {
        writer->largestPage = std::max(writer->largestPage, largestKeyPageBytes(groupRecords));
        writer->groupBytes += mostKeyChunkBytes(groupRecords, settings.compressor);
    }
    writer->chunks.resize(static_cast<size_t>(groups * (settings.cardinalities.size() + (settings.key ? 1 : 0))));
    writer->scratch.resize(settings.threads);
    const size_t packed = settings.compressor != nullptr ? settings.compressor->bound(writer->largestPage) : 0;
    writer->columnRecords = groupRecords;
    const size_t attributes = settings.cardinalities.size();
    // A block of eight records must fit the most that the run draws at once.
    writer->packing = 8 * attributes <= settings.mostBlockCells;
    size_t packedBytes = 0;
    size_t valueColumns = 0;
    for (const columnEncoding& column : writer->columns) {
        writer->packedStart.push_back(packedBytes);
        writer->valueStart.push_back(static_cast<size_t>(valueColumns * groupRecords));
        if (writer->packs(column))
            packedBytes += static_cast<size_t>((groupRecords + 7) / 8) * column.bits;
        else
            ++valueColumns;
    }
    writer->values.resize(settings.threads);
    writer->packed.resize(settings.threads);
    writer->least.assign(settings.threads, std::vector<uint32_t>(attributes));
    writer->most.assign(settings.threads, std::vector<uint32_t>(attributes));
    for (unsigned thread = 0; thread < settings.threads; ++thread) {
        writer->values[thread].resize(static_cast<size_t>(groupRecords * valueColumns));
        writer->packed[thread].resize(packedBytes);
    }
    for (pageScratch& each : writer->scratch) {
        each.page.resize(writer->largestPage + 8);
        each.packed.resize(packed);
        each.header.reserve(128);
        if (nulls) {
            each.present.resize(static_cast<size_t>(std::min(groupRecords, pageValues)) + 8);
            each.defined.resize(static_cast<size_t>((std::min(groupRecords, pageValues) + 7) / 8));
        }
    }
    return writer;
}

std::string noHeader(uint32_t, const recordLayout&)
{
    return "";
}

size_t widestCell(uint32_t, uint32_t)
{
    return 4;
}

std::unique_ptr<recordWriter> noRecordWriter(const recordLayout&)
{
    return nullptr;
}

constexpr const char* suffixes[] = {".parquet"};

constexpr groupedFormat rowGroups = {defaultGroupRecords, mostRowGroups, &zstdCompressor, makeGroupWriter};

}  // namespace

const formatEntry parquetFormat = {"parquet", "Parquet", suffixes, false, false, false, noHeader, widestCell, 0,
                                   0, noRecordWriter, &rowGroups};
