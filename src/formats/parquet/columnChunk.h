// One column chunk of a Parquet row group: the values of one attribute,
// gathered from the group's records, as pages (a dictionary page and
// dictionary-index pages, or PLAIN pages, with definition levels where the
// column has NULLs), each page compressed on its own, and the least and
// largest of its values; and the chunk of the key column, the records'
// numbers; and what the page index tells of each data page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "compressors/compressor.h"

struct typedValues;

// Parquet's codes of the page encodings that are written.
enum parquetEncoding : int32_t {
    plainEncoding = 0,
    rleEncoding = 3,
    deltaBinaryPackedEncoding = 5,
    rleDictionaryEncoding = 8
};

// Values of one data page at most: pages of a few hundred KB, which stay in
// the cache while they are packed and compressed.
constexpr uint64_t pageValues = uint64_t{1} << 16;

// How a column is written: the identity dictionary 1..c and indices of
// ⌈log2 c⌉ bits, or DELTA_BINARY_PACKED (delta) where that is smaller, or
// PLAIN where both would cost more than they save; and whether its cells
// may be NULL (value 0), which makes it OPTIONAL. A typed column (--type)
// holds its type's values of 1..c instead, in the same pages: its
// dictionary theirs, in the same order, or PLAIN theirs (never deltas).
struct columnEncoding {
    uint32_t cardinality = 1;
    bool dictionary = true;
    unsigned bits = 0;
    bool nullable = false;
    bool delta = false;
    const typedValues* typed = nullptr;  // null: the INT32 values v themselves
};

// The data pages of a column chunk of records values.
inline uint64_t dataPagesOf(uint64_t records)
{
    return (records + pageValues - 1) / pageValues;
}

// What the page index tells of one data page: its bytes with its header, its
// NULLs, and the least and largest of its other values (least INT32_MAX and
// most 0 where all are NULL; of a typed column, the values v whose typed
// values are the least and largest). The key's ends follow from its first
// number.
struct pageFacts {
    uint32_t bytes = 0;
    uint32_t nulls = 0;
    int32_t least = 0;
    int32_t most = 0;
};

// Where a column chunk lies within its row group, and what its pages hold.
struct columnChunkInfo {
    uint64_t start = 0;          // its first page, from the row group's start
    uint64_t dataStart = 0;      // its first data page
    uint64_t compressedBytes = 0;
    uint64_t uncompressedBytes = 0;
    int64_t least = 0;           // of the values that are not NULL
    int64_t most = 0;
    uint64_t nulls = 0;
    // Room for the facts of each of its data pages (dataPagesOf its
    // records), given before the chunk is written, and how many it has.
    pageFacts* pages = nullptr;
    uint32_t dataPages = 0;
};

// The encoding of a column of cardinality c in row groups of groupRecords,
// of values typed (null: the values v themselves); DELTA_BINARY_PACKED only
// for values v, and where allowed (not for values that heap up on a few
// under a page compressor, which packs their PLAIN pages tighter: a Zipf
// column of s = 1 at c = 10^6 under zstd is 19 % larger in deltas).
columnEncoding encodingOf(uint32_t c, uint64_t groupRecords, const typedValues* typed = nullptr,
                          bool deltaAllowed = true);

// The most bytes of one page's contents, and of a column chunk of records
// values with its page headers, compressed by compressor (null: none).
// A column chunk's bytes without its dictionary page (withDictionary
// false) are its data pages alone: a group's slab of records, whose
// dictionary page the group's chunk has once.
size_t largestPageBytes(const columnEncoding& encoding, uint64_t records);
size_t mostChunkBytes(const columnEncoding& encoding, uint64_t records, const compressorEntry* compressor,
                      bool withDictionary = true);

// Without compression, the exact bytes of a column chunk of records values
// of a column without NULLs, not in DELTA_BINARY_PACKED (whose bytes depend
// on the values), and not typed or of values of one width, and of the
// header of a PLAIN data page of count values: where the pages of a group
// stand before they are written.
size_t uncompressedChunkBytes(const columnEncoding& encoding, uint64_t records, bool withDictionary = true);
size_t plainPageHeaderBytes(uint64_t count);

// Widens [least, most] to take in the count values at values (4 bytes each,
// little-endian, at any address; none 0, all below 2^31, so compared as
// signed); least = INT32_MAX and most = 0 begin a scan. With AVX2's own
// minimum and maximum where the processor has them, the same ends either
// way: the one scan of a column's ends, for the values gathered as they come,
// the PLAIN values in their pages and the values of a page with NULLs.
void scanEnds(const void* values, size_t count, int32_t& least, int32_t& most);

// The same for values in 1..c, in runs of 1024, stopping once the ends are 1
// and c, which no value can move (soon, where 1 and c are not rare).
void widenEnds(const void* values, size_t count, uint32_t c, int32_t& least, int32_t& most);

// Widens lanes [least[j], most[j]], j < lanes, by the cells of chunks
// chunks of lanes cells one after the other at cells (lane j takes cells j,
// j + lanes, ...): with lanes 8 attributes, the ends of each column of
// whole records in eights, all columns at once, 8 lanes a column. With
// AVX2's own minimum and maximum where the processor has them.
void widenLanes(const uint32_t* cells, size_t chunks, size_t lanes, uint32_t* least, uint32_t* most);

// One thread's room for a page before and after compression; and, for a
// column with NULLs, for a page's values that are not NULL and the
// definition levels of its groups of 8 (bit i of a byte: value i is there).
struct pageScratch {
    std::vector<char> page;
    std::vector<char> packed;
    std::string header;
    std::vector<uint32_t> present;
    std::vector<uint8_t> defined;
};

// A dictionary column whose indices are already packed (given), in groups
// of 8 one after the other (a short last group padded); and whether the
// least and largest values of each of its pages are known (always when
// given), page after page. A PLAIN
// column without NULLs written without compression may have its values in
// place already, each page's after the room of its header
// (plainPageHeaderBytes), the chunk from where it is written on; its ends
// are known then.
struct packedColumn {
    bool given = false;
    bool endsGiven = false;
    const char* groups = nullptr;
    const uint32_t* least = nullptr;
    const uint32_t* most = nullptr;
    bool inPlace = false;
};

// Writes the column chunk of the records values of one column at out, the
// row group beginning at groupStart: from values, or where packed is given
// from packed (never for a nullable column, whose values are always given,
// 0 for NULL); returns its end, or null with *failed set when a page
// cannot be compressed. info.pages is kept; the rest of info is set, each
// data page's facts too. Without withDictionary, only the data pages (of a
// slab of a group, whose dictionary page is written once for the group).
char* writeColumnChunk(const columnEncoding& encoding, const uint32_t* values, const packedColumn& packed,
                       uint64_t records, pieceCompressor* compressor, pageScratch& scratch, const char* groupStart,
                       char* out, columnChunkInfo& info, const char** failed, bool withDictionary = true);

// The dictionary page of a column that has one, at out: its end, or null
// with *failed set. Its bytes are added to info's.
char* writeDictionaryPage(const columnEncoding& encoding, pieceCompressor* compressor, pageScratch& scratch, char* out,
                          columnChunkInfo& info, const char** failed);

// A column chunk's ends from those of its info.dataPages pages (INT32_MAX
// and 0 where every value is NULL), set in info.
void setChunkEnds(const columnEncoding& encoding, columnChunkInfo& info);

// The key column: INT64, the numbers first, first + 1, ... of records records.
size_t largestKeyPageBytes(uint64_t records);
size_t mostKeyChunkBytes(uint64_t records, const compressorEntry* compressor);
size_t uncompressedKeyChunkBytes(uint64_t first, uint64_t records);
char* writeKeyChunk(uint64_t first, uint64_t records, pieceCompressor* compressor, pageScratch& scratch,
                    const char* groupStart, char* out, columnChunkInfo& info, const char** failed);
