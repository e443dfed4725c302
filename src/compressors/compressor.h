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

struct compressorEntry {
    const char* name;    // as --compress names it
    const char* suffix;  // of a file name that asks for it when --compress is not given
    int lowestLevel;
    int highestLevel;
    int defaultLevel;
    // The most bytes that a piece of size bytes takes once compressed.
    size_t (*bound)(size_t size);
    // A compressor at level with all the memory it needs for pieces of up to
    // largestPiece bytes, so that nothing is allocated once output has
    // begun; null when memory runs out.
    std::unique_ptr<pieceCompressor> (*make)(int level, size_t largestPiece);
    // Whether it compresses only the pages of a format that compresses its
    // own pieces (snappy, whose raw blocks make no file of their own).
    bool pagesOnly = false;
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
