// Decoding of compressed datasets through the libraries' own decoders.

#include "unpack.h"

#include <libdeflate.h>
#include <zstd.h>

#include <vector>

namespace {

std::string unpackedZstd(const std::string& packed, std::string* why)
{
    // The streaming decoder, as the zstd command and most readers use it.
    std::string plain;
    ZSTD_DCtx* context = ZSTD_createDCtx();
    ZSTD_inBuffer in{packed.data(), packed.size(), 0};
    std::vector<char> buffer(ZSTD_DStreamOutSize());
    size_t pending = 1;  // not at the end of a frame
    while (in.pos < in.size) {
        ZSTD_outBuffer out{buffer.data(), buffer.size(), 0};
        pending = ZSTD_decompressStream(context, &out, &in);
        if (ZSTD_isError(pending)) {
            *why = std::string("zstd: ") + ZSTD_getErrorName(pending) + " at byte " + std::to_string(in.pos);
            break;
        }
        plain.append(buffer.data(), out.pos);
    }
    // Output held back inside the decoder.
    while (pending != 0 && why->empty()) {
        ZSTD_outBuffer out{buffer.data(), buffer.size(), 0};
        pending = ZSTD_decompressStream(context, &out, &in);
        if (ZSTD_isError(pending) || out.pos == 0) break;
        plain.append(buffer.data(), out.pos);
    }
    if (why->empty() && pending != 0) *why = packed.empty() ? "zstd: no frame at all" : "zstd: the last frame is incomplete";
    ZSTD_freeDCtx(context);
    return plain;
}

std::string unpackedGzip(const std::string& packed, std::string* why)
{
    std::string plain;
    if (packed.empty()) *why = "gzip: no member at all";
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    size_t at = 0;
    // A member tells its length only in its trailer, so the room for it grows until it fits.
    std::vector<char> out(size_t{1} << 22);
    while (at < packed.size()) {
        size_t used = 0, produced = 0;
        libdeflate_result result = libdeflate_gzip_decompress_ex(decompressor, packed.data() + at, packed.size() - at,
                                                                 out.data(), out.size(), &used, &produced);
        if (result == LIBDEFLATE_INSUFFICIENT_SPACE && out.size() < packed.size() * 2000) {
            out.resize(out.size() * 2);
            continue;
        }
        if (result != LIBDEFLATE_SUCCESS) {
            *why = "gzip: not a whole member at byte " + std::to_string(at) + " (libdeflate result " +
                   std::to_string(result) + ")";
            break;
        }
        plain.append(out.data(), produced);
        at += used;
    }
    libdeflate_free_decompressor(decompressor);
    return plain;
}

}  // namespace

std::string unpacked(const compressorEntry* kind, const std::string& packed, std::string* why)
{
    why->clear();
    if (kind == &zstdCompressor) return unpackedZstd(packed, why);
    if (kind == &gzipCompressor) return unpackedGzip(packed, why);
    return packed;
}
