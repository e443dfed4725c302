// The RLE/bit-packed hybrid of dictionary indices, and the PLAIN identity
// dictionary, written for a whole page at a time.

#include "formats/parquet/encodings.h"

#include <cstring>

namespace {

char* putVarint(uint64_t value, char* out)
{
    while (value >= 0x80) {
        *out++ = static_cast<char>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    *out++ = static_cast<char>(value);
    return out;
}

// One bit-packed run of count values (a multiple of 8 but for the page's
// last run, whose last group is padded with zeros): values LSB first.
char* packRun(const uint32_t* values, size_t count, unsigned bits, char* out)
{
    const size_t groups = (count + 7) / 8;
    out = putVarint((groups << 1) | 1, out);
    uint64_t pending = 0;
    unsigned held = 0;
    for (size_t i = 0; i < count; ++i) {
        pending |= uint64_t{values[i]} << held;
        held += bits;
        if (held >= 32) {
            const uint32_t word = static_cast<uint32_t>(pending);
            std::memcpy(out, &word, 4);  // both targets are little-endian
            out += 4;
            pending >>= 32;
            held -= 32;
        }
    }
    // The padding of the last group, then whatever bytes are still held.
    held += static_cast<unsigned>(groups * 8 - count) * bits;
    while (held > 0) {
        *out++ = static_cast<char>(pending);
        pending >>= 8;
        held = held > 8 ? held - 8 : 0;
    }
    return out;
}

size_t varintBytes(uint64_t value)
{
    size_t bytes = 1;
    while (value >= 0x80) {
        value >>= 7;
        ++bytes;
    }
    return bytes;
}

}  // namespace

size_t hybridBytes(size_t count, unsigned bits)
{
    if (bits == 0) return 1 + (count == 0 ? 0 : varintBytes(uint64_t{count} << 1));
    const size_t runs = (count + packedRunValues - 1) / packedRunValues;
    return 1 + runs + (count + 7) / 8 * bits;
}

char* writeHybrid(const uint32_t* indices, size_t count, unsigned bits, char* out)
{
    *out++ = static_cast<char>(bits);
    if (bits == 0) {
        // One repeated run of index 0, whose value takes no bytes.
        return count == 0 ? out : putVarint(uint64_t{count} << 1, out);
    }
    for (size_t done = 0; done < count; done += packedRunValues) {
        const size_t run = count - done < packedRunValues ? count - done : packedRunValues;
        out = packRun(indices + done, run, bits, out);
    }
    return out;
}

char* writeIdentityDictionary(uint32_t c, char* out)
{
    for (uint32_t value = 1; value <= c; ++value) {
        std::memcpy(out, &value, 4);
        out += 4;
    }
    return out;
}
