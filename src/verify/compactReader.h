// A reader of Thrift's compact protocol over bytes read from a file, as
// Parquet's footer and page headers hold it: every read bounded by the
// bytes there are, ok turning false on anything out of bounds or malformed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct compactReader {
    const unsigned char* at;
    const unsigned char* end;
    bool ok = true;

    unsigned char byte()
    {
        if (at >= end) {
            ok = false;
            return 0;
        }
        return *at++;
    }
    uint64_t varint()
    {
        uint64_t value = 0;
        for (int shift = 0; ok && shift < 64; shift += 7) {
            const unsigned char b = byte();
            value |= uint64_t{b & 0x7fu} << shift;
            if ((b & 0x80) == 0) return value;
        }
        ok = false;
        return 0;
    }
    // An i16, i32 or i64: zigzag in a varint.
    int64_t integer()
    {
        const uint64_t raw = varint();
        return static_cast<int64_t>(raw >> 1) ^ -static_cast<int64_t>(raw & 1);
    }
    // Bytes of a binary or string, in place.
    std::string_view bytes()
    {
        const uint64_t size = varint();
        if (!ok || size > static_cast<uint64_t>(end - at)) {
            ok = false;
            return {};
        }
        std::string_view text(reinterpret_cast<const char*>(at), static_cast<size_t>(size));
        at += size;
        return text;
    }
    std::string binary() { return std::string(bytes()); }
    // The next field of a struct, its id after field (the one before) and
    // its type; false at the struct's end (or on a fault).
    bool nextField(int16_t& field, unsigned& type)
    {
        const unsigned char header = byte();
        if (!ok || header == 0) return false;
        const unsigned delta = header >> 4;
        field = static_cast<int16_t>(delta != 0 ? field + delta : integer());
        type = header & 0x0f;
        return ok;
    }
    // A list's or set's count and element type. A count that more bytes
    // than there are would hold (each element takes one at least) is a fault.
    uint64_t listHeader(unsigned& element)
    {
        const unsigned char header = byte();
        uint64_t count = header >> 4;
        if (count == 15) count = varint();
        element = header & 0x0f;
        if (count > static_cast<uint64_t>(end - at) && element != 1 && element != 2) ok = false;
        return ok ? count : 0;
    }
    void skip(unsigned type, int depth = 1);
};

inline void skipCompactStruct(compactReader& in, int depth)
{
    int16_t field = 0;
    unsigned type = 0;
    while (in.nextField(field, type)) in.skip(type, depth + 1);
}

// Skips one value of compact type `type` (in a struct: booleans hold their
// value in the type, as lists' booleans do not).
inline void compactReader::skip(unsigned type, int depth)
{
    if (depth > 64) ok = false;
    if (!ok) return;
    switch (type) {
    case 1: case 2: return;
    case 3: byte(); return;
    case 4: case 5: case 6: varint(); return;
    case 7: for (int i = 0; i < 8; ++i) byte(); return;
    case 8: bytes(); return;
    case 9: case 10: {
        unsigned element = 0;
        const uint64_t count = listHeader(element);
        for (uint64_t i = 0; ok && i < count; ++i) element == 1 || element == 2 ? (void)byte() : skip(element, depth + 1);
        return;
    }
    case 11: {
        const uint64_t count = varint();
        if (count == 0) return;
        const unsigned char types = byte();
        for (uint64_t i = 0; ok && i < count; ++i) {
            skip(types >> 4, depth + 1);
            skip(types & 0x0f, depth + 1);
        }
        return;
    }
    case 12: skipCompactStruct(*this, depth); return;
    default: ok = false;
    }
}
