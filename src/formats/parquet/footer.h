// The end of a Parquet file: the page index (each column chunk's
// ColumnIndex, then each one's OffsetIndex) and the footer, the FileMetaData
// (schema, row groups and their column chunks, statistics, encoding stats,
// sorting, column orders, key-value metadata), its length, "PAR1".
#pragma once

#include "formats/recordFormat.h"

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "compressors/compressor.h"
#include "formats/parquet/columnChunk.h"

struct footerContents {
    bool key = false;  // whether the columns begin with the key, Id
    std::span<const columnEncoding> columns;
    parquetCodec codec = parquetCodec::uncompressed;
    uint64_t records = 0;
    uint64_t groupRecords = 0;
    // Per row group, its column chunks (the key's first), their pages' facts
    // with them; where each row group begins, and where the last one ends
    // (the page index begins there).
    std::span<const columnChunkInfo> chunks;  // groups times (key and) columns, group after group
    std::span<const uint64_t> groupOffsets;
    uint64_t indexStart = 0;
    std::string createdBy;
    std::span<const std::pair<std::string, std::string>> keyValues;
    std::span<const std::string> names;  // of the attributes; none: Attr1..AttrN
};

// The page index, the footer, its length and the closing magic.
std::string parquetEpilogue(const footerContents& contents);

// A bound on the bytes of parquetEpilogue for a file of that many
// attributes (and the key), records and row groups, whatever their values,
// codec and metadata of how it was made, with names and typed ends no wider
// than widths says; UINT64_MAX where it passes that.
uint64_t mostEpilogueBytes(uint64_t attributes, bool key, uint64_t records, uint64_t groups,
                           const epilogueWidths& widths);
