// gzip, through libdeflate: every piece one gzip member; members that
// follow one another are a valid gzip file.

#include <libdeflate.h>

#include <memory>

#include "compressors/compressor.h"

namespace {

struct deflateFree {
    void operator()(libdeflate_compressor* context) const { libdeflate_free_compressor(context); }
};

struct gzipPieces : pieceCompressor {
    std::unique_ptr<libdeflate_compressor, deflateFree> context;

    size_t compress(const char* plain, size_t size, char* out, size_t capacity, const char** error) override
    {
        const size_t length = libdeflate_gzip_compress(context.get(), plain, size, out, capacity);
        // libdeflate fails only for want of room.
        if (length == 0) *error = "the compressed piece does not fit its buffer";
        return length;
    }
};

size_t bound(size_t size)
{
    return libdeflate_gzip_compress_bound(nullptr, size);
}

// libdeflate allocates everything at once, whatever the pieces.
std::unique_ptr<pieceCompressor> make(int level, size_t)
{
    auto made = std::make_unique<gzipPieces>();
    made->context.reset(libdeflate_alloc_compressor(level));
    if (made->context == nullptr) return nullptr;
    return made;
}

}  // namespace

const compressorEntry gzipCompressor = {
    .name = "gzip",
    .suffix = ".gz",
    .lowestLevel = 1,
    .highestLevel = 9,
    .defaultLevel = 1,
    .bound = bound,
    .make = make,
    .parquet = parquetCodec::gzip,
};
