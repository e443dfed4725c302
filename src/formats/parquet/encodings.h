// The encodings of a column's values in a Parquet page: PLAIN (four bytes
// little-endian a value), the RLE/bit-packed hybrid of dictionary indices
// and of definition levels, and DELTA_BINARY_PACKED of consecutive numbers.
#pragma once

#include <cstddef>
#include <cstdint>


// The bits of an index into a dictionary of c values: ⌈log2 c⌉, 0 for c = 1.
inline unsigned indexBits(uint32_t c)
{
    unsigned bits = 0;
    while (bits < 32 && (uint64_t{1} << bits) < c) ++bits;
    return bits;
}

// The bytes of count indices of bits bits in the hybrid, the bit width's byte
// of a dictionary data page included.
size_t hybridBytes(size_t count, unsigned bits);

// Writes the indices of count values 1..c of the identity dictionary (value
// v is index v - 1, bits = indexBits(c)) in the hybrid after the bit width's
// byte, as a dictionary data page holds them: one bit-packed run (its last
// group padded with index 0), or one repeated run when bits is 0. Returns
// the end.
char* writeDictionaryIndices(const uint32_t* values, size_t count, unsigned bits, char* out);

// Packs the indices of count values 1..c (bits = indexBits(c), 1 or more),
// read every stride-th from values, as the groups of 8 of a bit-packed run
// (no header; a last group short of 8 padded with index 0). Returns the end.
char* packStrided(const uint32_t* values, size_t stride, size_t count, unsigned bits, char* out);

// The bytes before a dictionary data page's groups: the bit width, and the
// header of its one run of count values (of one run of index 0 when bits is
// 0). Returns the end.
char* writeIndicesPrefix(size_t count, unsigned bits, char* out);

// Writes the identity dictionary 1..c in PLAIN. Returns the end.
char* writeIdentityDictionary(uint32_t c, char* out);

// The most bytes of the definition levels of count values (bit width 1), their
// 4-byte length included.
inline size_t mostLevelBytes(size_t count)
{
    return 4 + (count + 7) / 8 + 8;
}

// Writes the definition levels of count values, given as the bytes of their
// groups of 8 (bit i of byte g: value 8g + i is not NULL; a short last group's
// missing bits 0), in the hybrid at bit width 1 behind their 4-byte length:
// runs of values all NULL or all there that cover 8 groups in a row as
// repeated runs, the rest bit-packed. Returns the end.
char* writeDefinitionLevels(const uint8_t* defined, size_t count, char* out);

// The bytes of count consecutive numbers in DELTA_BINARY_PACKED (blocks of
// 128 deltas in 4 miniblocks), and writes them from first on. Every delta
// is 1: a block is its least delta and four bit widths of 0, no more.
size_t consecutiveDeltaBytes(uint64_t first, size_t count);
char* writeConsecutiveDelta(uint64_t first, size_t count, char* out);
