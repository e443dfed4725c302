// Loaded with LD_PRELOAD in front of libzstd and libdeflate, to make a
// compressor fail as a test asks through the environment:
//   TARNWELL_FAIL_PIECES=CHARS  compressing a piece whose text begins with one
//                               of CHARS fails ("A": the header line, "0123456789":
//                               every chunk of records);
//   TARNWELL_FAIL_CONTEXTS=1    no compressor can be made, as when memory runs out.
// Everything else goes to the real libraries.

#include <dlfcn.h>
#include <libdeflate.h>
#include <zstd.h>

#include <cstdlib>
#include <cstring>

namespace {

bool failsPiece(const void* text, size_t size)
{
    const char* chars = getenv("TARNWELL_FAIL_PIECES");
    return chars != nullptr && size > 0 && strchr(chars, *static_cast<const char*>(text)) != nullptr &&
           *static_cast<const char*>(text) != '\0';
}

bool failsContexts()
{
    return getenv("TARNWELL_FAIL_CONTEXTS") != nullptr;
}

template <typename function>
function real(const char* name)
{
    return reinterpret_cast<function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ZSTD_CCtx* ZSTD_createCCtx(void)
{
    if (failsContexts()) return nullptr;
    return real<ZSTD_CCtx* (*)(void)>("ZSTD_createCCtx")();
}

size_t ZSTD_compress2(ZSTD_CCtx* context, void* out, size_t capacity, const void* text, size_t size)
{
    // The code of ZSTD_error_GENERIC, as libzstd encodes an error in a size.
    if (failsPiece(text, size)) return static_cast<size_t>(-1);
    return real<size_t (*)(ZSTD_CCtx*, void*, size_t, const void*, size_t)>("ZSTD_compress2")(context, out, capacity,
                                                                                            text, size);
}

libdeflate_compressor* libdeflate_alloc_compressor(int level)
{
    if (failsContexts()) return nullptr;
    return real<libdeflate_compressor* (*)(int)>("libdeflate_alloc_compressor")(level);
}

size_t libdeflate_gzip_compress(libdeflate_compressor* compressor, const void* text, size_t size, void* out,
                                size_t capacity)
{
    if (failsPiece(text, size)) return 0;
    return real<size_t (*)(libdeflate_compressor*, const void*, size_t, void*, size_t)>("libdeflate_gzip_compress")(
        compressor, text, size, out, capacity);
}
}
