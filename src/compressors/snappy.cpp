// snappy, through libsnappy: every piece one raw snappy block, as Parquet's
// SNAPPY pages hold them; no framing, so it compresses pages only.

#include <snappy-c.h>

#include <memory>

#include "compressors/compressor.h"

namespace {

struct snappyPieces : pieceCompressor {
    size_t compress(const char* plain, size_t size, char* out, size_t capacity, const char** error) override
    {
        size_t length = capacity;
        if (snappy_compress(plain, size, out, &length) == SNAPPY_OK) return length;
        *error = "the compressed piece does not fit its buffer";
        return 0;
    }
};

size_t bound(size_t size)
{
    return snappy_max_compressed_length(size);
}

// libsnappy keeps no state between blocks.
std::unique_ptr<pieceCompressor> make(int, size_t)
{
    return std::make_unique<snappyPieces>();
}

}  // namespace

const compressorEntry snappyCompressor = {
    .name = "snappy",
    .bound = bound,
    .make = make,
    .pagesOnly = true,
    .parquet = parquetCodec::snappy,
};
