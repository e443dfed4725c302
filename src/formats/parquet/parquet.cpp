// Parquet output format: columns Attr1..AttrN of required INT32 values, one
// row group per chunk of records, written by any thread; "PAR1" first and
// the footer, made from every row group's column chunks, last.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "formats/parquet/columnChunk.h"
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
    std::vector<columnChunkInfo> chunks;       // per row group, per column
    size_t largestPage = 0;
    uint64_t columnRecords = 0;                // room of each column: a group's records, or fewer in a small run
    size_t groupBytes = 0;

    std::string prologue() const override { return "PAR1"; }
    size_t mostGroupBytes() const override { return groupBytes; }
    size_t largestPiece() const override { return largestPage; }

    // The values go to their columns as they come, a block at a time, so
    // that the columns are read in order when they are encoded.
    void takeValues(unsigned thread, uint64_t first, const uint32_t* block, size_t count) override
    {
        const size_t attributes = columns.size();
        const size_t stride = static_cast<size_t>(columnRecords);
        uint32_t* const column = values[thread].data();
        size_t record = static_cast<size_t>(first / attributes);
        size_t attribute = static_cast<size_t>(first % attributes);
        if (attribute == 0 && count % attributes == 0) {
            // Whole records: each attribute's values, one after the other.
            const size_t records = count / attributes;
            for (size_t a = 0; a < attributes; ++a) {
                uint32_t* to = column + a * stride + record;
                const uint32_t* from = block + a;
#pragma GCC unroll 4
                for (size_t r = 0; r < records; ++r) to[r] = from[r * attributes];
            }
            return;
        }
        for (size_t done = 0; done < count;) {
            const size_t run = std::min(count - done, attributes - attribute);
            uint32_t* cell = column + attribute * stride + record;
            for (size_t k = 0; k < run; ++k, cell += stride) *cell = block[done + k];
            done += run;
            attribute += run;
            if (attribute == attributes) {
                attribute = 0;
                ++record;
            }
        }
    }

    size_t encodeGroup(unsigned thread, uint64_t group, uint64_t records, pieceCompressor* compressor, char* out,
                       const char** failed) override
    {
        const size_t attributes = columns.size();
        const size_t stride = static_cast<size_t>(columnRecords);
        char* end = out;
        for (size_t a = 0; a < attributes; ++a) {
            end = writeColumnChunk(columns[a], values[thread].data() + a * stride, records, compressor, scratch[thread],
                                   out, end, chunks[static_cast<size_t>(group) * attributes + a], failed);
            if (end == nullptr) return 0;
        }
        return static_cast<size_t>(end - out);
    }

    std::string epilogue(std::span<const uint64_t> groupOffsets) const override
    {
        footerContents contents;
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
    const uint64_t groups = (settings.records + settings.groupRecords - 1) / settings.groupRecords;
    for (uint32_t c : settings.cardinalities) {
        const columnEncoding encoding = encodingOf(c, groupRecords);
        writer->columns.push_back(encoding);
        writer->largestPage = std::max(writer->largestPage, largestPageBytes(encoding, groupRecords));
        writer->groupBytes += mostChunkBytes(encoding, groupRecords, settings.compressor);
    }
    writer->chunks.resize(static_cast<size_t>(groups * settings.cardinalities.size()));
    writer->scratch.resize(settings.threads);
    const size_t packed = settings.compressor != nullptr ? settings.compressor->bound(writer->largestPage) : 0;
    writer->columnRecords = groupRecords;
    writer->values.resize(settings.threads);
    for (auto& each : writer->values) each.resize(static_cast<size_t>(groupRecords * settings.cardinalities.size()));
    for (pageScratch& each : writer->scratch) {
        each.page.resize(writer->largestPage + 8);
        each.packed.resize(packed);
        each.header.reserve(128);
    }
    return writer;
}

std::string noHeader(uint32_t)
{
    return "";
}

size_t widestCell(uint32_t, uint32_t)
{
    return 4;
}

std::unique_ptr<recordWriter> noRecordWriter(std::span<const uint32_t>)
{
    return nullptr;
}

constexpr const char* suffixes[] = {".parquet"};

constexpr groupedFormat rowGroups = {defaultGroupRecords, mostRowGroups, &zstdCompressor, makeGroupWriter};

}  // namespace

const formatEntry parquetFormat = {"parquet", "Parquet", suffixes, false, false, noHeader, widestCell, 0,
                                   noRecordWriter, &rowGroups};
