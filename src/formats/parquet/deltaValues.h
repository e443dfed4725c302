// DELTA_BINARY_PACKED of a column's values (uniform in 1..c, no order):
// each value after the first as its difference from the one before, less
// the block's least difference, packed at the bits its miniblock needs; and
// where it pays beside the identity dictionary and PLAIN.
#pragma once

#include <cstddef>
#include <cstdint>

// The most bytes of count values of 1..c in DELTA_BINARY_PACKED: the
// differences less the least take at most ⌈log2 c⌉ + 1 bits each.
size_t mostDeltaBytes(size_t count, uint32_t c);

// The bytes that count values of 1..c drawn uniformly are expected to take:
// ⌈log2(2c - 1)⌉ bits a value, the blocks' heads besides.
uint64_t expectedDeltaBytes(uint64_t count, uint32_t c);

// Writes count values (each below 2^31) at out in DELTA_BINARY_PACKED, in
// blocks of 1024 differences in 4 miniblocks. Returns the end.
char* writeDeltaValues(const uint32_t* values, size_t count, char* out);

// Whether a column of cardinality c in row groups of groupRecords is
// smaller in DELTA_BINARY_PACKED than with the identity dictionary
// (dictionaryBytes for a chunk, the dictionary page included) and in PLAIN.
bool deltaPays(uint32_t c, uint64_t groupRecords, uint64_t dictionaryBytes);
