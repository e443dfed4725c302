// The compressors of --compress, each in a file of its own, and their
// registry. Every piece of a dataset (a chunk of text, the header line)
// becomes a self-contained zstd frame or gzip member, so that pieces
// compressed by different threads, joined in order, are one valid compressed
// file, and so are parts joined with cat.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

// One thread's compressor, made once and used for every piece it compresses.
struct pieceCompressor {
    virtual ~pieceCompressor() = default;
    // Compresses plain[0, size) into out as one piece, complete with its own
    // header and checksum; an empty piece gives a valid empty frame or member.
    // Returns the piece's length, or 0 with *error set to the reason.
    virtual size_t compress(const char* plain, size_t size, char* out, size_t capacity, const char** error) = 0;
};

// Parquet's code (CompressionCodec of parquet.thrift) for pages compressed
// as a compressor compresses its pieces; none where Parquet has no codec
// that reads them, and such a compressor is refused for Parquet.
enum class parquetCodec : int32_t { none = -1, uncompressed = 0, snappy = 1, gzip = 2, zstd = 6 };

// Every fact of one compressor, given by name ({.name = "zstd", ...}): a
// field left out is the default below, never a guess made elsewhere.
struct compressorEntry {
    const char* name = nullptr;  // as --compress names it
    const char* suffix = "";     // of a file name that asks for it when --compress is not given; "" for none
    int lowestLevel = 0;         // equal levels: it has no levels
    int highestLevel = 0;
    int defaultLevel = 0;
    // The most bytes that a piece of size bytes takes once compressed.
    size_t (*bound)(size_t size) = nullptr;
    // A compressor at level with all the memory it needs for pieces of up to
    // largestPiece bytes, so that nothing is allocated once output has
    // begun; null when memory runs out.
    std::unique_ptr<pieceCompressor> (*make)(int level, size_t largestPiece) = nullptr;
    // Whether it compresses only the pages of a format that compresses its
    // own pieces (snappy, whose raw blocks make no file of their own).
    bool pagesOnly = false;
    parquetCodec parquet = parquetCodec::none;
};

extern const compressorEntry zstdCompressor;
extern const compressorEntry gzipCompressor;
extern const compressorEntry snappyCompressor;

// Every compressor, in the order that help and messages list them.
std::span<const compressorEntry* const> compressorRegistry();

// The compressor that --compress names; null for "none" (plain text), and
// false when the name is none of them.
bool compressorNamed(std::string_view name, const compressorEntry** entry);

// "zstd, gzip or none", as a message lists the choices of --compress.
std::string compressorChoices();
