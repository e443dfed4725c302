// zstd: every piece one frame, with its checksum but without its content
// size; frames that follow one another are a valid zstd file.

#include <zstd.h>

#include <cstdlib>
#include <memory>

#include "compressors/compressor.h"

namespace {

struct zstdContextFree {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};

struct zstdPieces : pieceCompressor {
    std::unique_ptr<ZSTD_CCtx, zstdContextFree> context;

    size_t compress(const char* plain, size_t size, char* out, size_t capacity, const char** error) override
    {
        const size_t length = ZSTD_compress2(context.get(), out, capacity, plain, size);
        if (!ZSTD_isError(length)) return length;
        *error = ZSTD_getErrorName(length);
        return 0;
    }
};

bool setUp(ZSTD_CCtx* context, int level, size_t largestPiece)
{
    // The checksum lets a reader tell a damaged frame from a good one, as the
    // zstd command's own frames do.
    if (ZSTD_isError(ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, level)) ||
        ZSTD_isError(ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1)) ||
        // A frame that tells its content size lets a one-shot reader
        // (Python's zstandard.decompress, ZSTD_decompress into a buffer of
        // that size) return the first frame alone, the header line, as if it
        // were the whole file. Without it such a reader fails instead.
        ZSTD_isError(ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 0)))
        return false;
    // libzstd sizes its tables on the first frame, by the frame's size; one
    // frame of the largest size makes them now, before any output.
    const size_t capacity = ZSTD_compressBound(largestPiece);
    void* plain = calloc(largestPiece > 0 ? largestPiece : 1, 1);
    void* packed = malloc(capacity);
    const bool made = plain != nullptr && packed != nullptr &&
                      !ZSTD_isError(ZSTD_compress2(context, packed, capacity, plain, largestPiece));
    free(plain);
    free(packed);
    return made;
}

size_t bound(size_t size)
{
    return ZSTD_compressBound(size);
}

std::unique_ptr<pieceCompressor> make(int level, size_t largestPiece)
{
    auto made = std::make_unique<zstdPieces>();
    made->context.reset(ZSTD_createCCtx());
    if (made->context == nullptr || !setUp(made->context.get(), level, largestPiece)) return nullptr;
    return made;
}

}  // namespace

const compressorEntry zstdCompressor = {
    .name = "zstd",
    .suffix = ".zst",
    .lowestLevel = 1,
    .highestLevel = 19,
    .defaultLevel = 1,
    .bound = bound,
    .make = make,
    .parquet = parquetCodec::zstd,
};
