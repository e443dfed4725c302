/*
 * Turns each piece of bytes into a complete zstd frame or gzip member through libzstd or
 * libdeflate, switching on the kind at each step. A caller sizes its output buffer with
 * compressedBound, sets up a pieceCompressor once with makeCompressor, then passes it to
 * compressPiece for piece after piece. The library context inside is reused and changed by every
 * such call, so two threads must not share one at the same time.
 */
#include "compress.h"

#include <libdeflate.h>
#include <zstd.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// The parameters stay with the context, so later calls of compressPiece use this level and
// checksum without setting them again.
bool setUpZstd(ZSTD_CCtx* context, int level, size_t largestPiece)
{
    // The checksum lets a reader tell a damaged frame from a good one, as the
    // zstd command's own frames do.
    if (ZSTD_isError(ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, level)) ||
        ZSTD_isError(ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1)))
        return false;
    // libzstd sizes its tables on the first frame, by the frame's size; one
    // frame of the largest size makes them now, before any output.
    const size_t capacity = ZSTD_compressBound(largestPiece);
    // calloc of 0 bytes may return null, which would pass for a lack of memory; hence at least 1.
    void* plain = calloc(largestPiece > 0 ? largestPiece : 1, 1);
    void* packed = malloc(capacity);
    bool made = plain != nullptr && packed != nullptr &&
                !ZSTD_isError(ZSTD_compress2(context, packed, capacity, plain, largestPiece));
    free(plain);
    free(packed);
    return made;
}

}  // namespace

levelRange compressionLevels(compression kind)
{
    switch (kind) {
    case compression::zstd:
        return {1, 19, 1};
    case compression::gzip:
        return {1, 9, 1};
    case compression::none:
        break;
    }
    return {0, 0, 0};
}

const char* compressionName(compression kind)
{
    switch (kind) {
    case compression::zstd:
        return "zstd";
    case compression::gzip:
        return "gzip";
    case compression::none:
        break;
    }
    return "none";
}

// Matches the exact spelling, so "ZSTD" is not found, and leaves *kind untouched on false. A new
// kind must be added to this list too.
bool compressionNamed(const char* name, compression* kind)
{
    for (compression each : {compression::none, compression::zstd, compression::gzip}) {
        if (strcmp(name, compressionName(each)) == 0) {
            *kind = each;
            return true;
        }
    }
    return false;
}

void zstdContextFree::operator()(ZSTD_CCtx* context) const
{
    ZSTD_freeCCtx(context);
}

void deflateContextFree::operator()(libdeflate_compressor* context) const
{
    libdeflate_free_compressor(context);
}

bool makeCompressor(pieceCompressor& compressor, compression kind, int level, size_t largestPiece)
{
    // Assigning over the old value frees whatever contexts the compressor held.
    compressor = pieceCompressor{kind, level, nullptr, nullptr};
    switch (kind) {
    case compression::zstd:
        compressor.zstd.reset(ZSTD_createCCtx());
        if (compressor.zstd != nullptr && setUpZstd(compressor.zstd.get(), level, largestPiece)) return true;
        break;
    case compression::gzip:
        // libdeflate allocates everything at once, whatever the pieces.
        compressor.deflate.reset(libdeflate_alloc_compressor(level));
        if (compressor.deflate != nullptr) return true;
        break;
    case compression::none:
        break;
    }
    // Frees a context whose set-up failed and puts the kind back to none, so that compressPiece
    // reports an error instead of using it.
    compressor = pieceCompressor{};
    return false;
}

size_t compressedBound(compression kind, size_t size)
{
    switch (kind) {
    case compression::zstd:
        return ZSTD_compressBound(size);
    case compression::gzip:
        // Without a compressor the bound holds for every level, so the buffer can be sized before
        // one is made.
        return libdeflate_gzip_compress_bound(nullptr, size);
    case compression::none:
        break;
    }
    return size;
}

size_t compressPiece(pieceCompressor& compressor, const char* plain, size_t size, char* out, size_t capacity,
                     const char** error)
{
    switch (compressor.kind) {
    case compression::zstd: {
        // The length and the error code share one return value, so it must be tested before it is
        // used as a length.
        size_t length = ZSTD_compress2(compressor.zstd.get(), out, capacity, plain, size);
        if (!ZSTD_isError(length)) return length;
        *error = ZSTD_getErrorName(length);
        return 0;
    }
    case compression::gzip: {
        size_t length = libdeflate_gzip_compress(compressor.deflate.get(), plain, size, out, capacity);
        // libdeflate fails only for want of room.
        if (length == 0) *error = "the compressed piece does not fit its buffer";
        return length;
    }
    case compression::none:
        break;
    }
    *error = "no compressor was made";
    return 0;
}
