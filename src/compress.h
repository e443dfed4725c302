#pragma once

#include <cstddef>
#include <memory>

// Compression of the dataset, piece by piece: every piece (a chunk of text,
// the header line) becomes a self-contained zstd frame or gzip member, so
// that pieces compressed by different threads, joined in order, are one valid
// compressed file, and so are parts joined with cat.

struct ZSTD_CCtx_s;
struct libdeflate_compressor;

enum class compression { none, zstd, gzip };

// The levels a kind accepts and the one a run uses when none is given.
struct levelRange {
    int lowest;
    int highest;
    int fallback;
};

levelRange compressionLevels(compression kind);

// "zstd", "gzip" or "none".
const char* compressionName(compression kind);

// The kind of that name; false when the name is none of the three.
bool compressionNamed(const char* name, compression* kind);

struct zstdContextFree {
    void operator()(ZSTD_CCtx_s* context) const;
};
struct deflateContextFree {
    void operator()(libdeflate_compressor* context) const;
};

// One thread's compressor, made once and used for every piece it compresses.
struct pieceCompressor {
    compression kind = compression::none;
    int level = 0;
    std::unique_ptr<ZSTD_CCtx_s, zstdContextFree> zstd;
    std::unique_ptr<libdeflate_compressor, deflateContextFree> deflate;
};

// Makes a compressor of kind (zstd or gzip) at level (within compressionLevels) with all the
// memory it needs for pieces of up to largestPiece bytes, so that nothing is
// allocated once output has begun. False when memory runs out.
bool makeCompressor(pieceCompressor& compressor, compression kind, int level, size_t largestPiece);

// The most bytes that one piece of size bytes can take once compressed.
size_t compressedBound(compression kind, size_t size);

// Compresses plain[0, size) into out as one piece, complete with its own
// header and checksum; an empty piece gives a valid empty frame or member.
// Returns the piece's length, or 0 on failure with *error set to the reason.
size_t compressPiece(pieceCompressor& compressor, const char* plain, size_t size, char* out, size_t capacity,
                     const char** error);
