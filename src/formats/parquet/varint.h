// Unsigned LEB128 varints, seven bits a byte, the lowest first, and the
// zigzag form of signed numbers that goes into them: the one form in which
// Parquet's encodings (run headers, DELTA_BINARY_PACKED) and Thrift's compact
// protocol both store their numbers.
#pragma once

#include <cstddef>
#include <cstdint>

// The most bytes of a varint of 64 bits.
constexpr size_t mostVarintBytes = 10;

// Writes value at out. Returns the end.
inline char* putVarint(uint64_t value, char* out)
{
    while (value >= 0x80) {
        *out++ = static_cast<char>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    *out++ = static_cast<char>(value);
    return out;
}

// The bytes that putVarint writes for value.
inline size_t varintBytes(uint64_t value)
{
    size_t bytes = 1;
    while (value >= 0x80) {
        value >>= 7;
        ++bytes;
    }
    return bytes;
}

// A signed number as an unsigned one, small either side of 0: 0, -1, 1, -2
// ... as 0, 1, 2, 3 ...
inline uint64_t zigzag(int64_t value)
{
    return (static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63);
}
