// The Parquet footer: the FileMetaData (schema, row groups and their column
// chunks, statistics, column orders, key-value metadata), its length, "PAR1".
#pragma once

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
    // Per row group, its column chunks (the key's first); and where each row group begins.
    std::span<const columnChunkInfo> chunks;  // groups times (key and) columns, group after group
    std::span<const uint64_t> groupOffsets;
    std::string createdBy;
    std::span<const std::pair<std::string, std::string>> keyValues;
};

// The footer, its length and the closing magic.
std::string parquetFooter(const footerContents& contents);
