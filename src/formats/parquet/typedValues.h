// The values of a typed Parquet column (--type) as its pages hold them: the
// number, text or 16 bytes of each value v of 1..c in PLAIN, the dictionary
// of 1..c in that form, the ends of a page's values in the order of their
// bytes, and the bytes that the statistics give of an end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "types/columnType.h"

struct typedValues {
    columnType type;
    uint32_t cardinality = 1;
    storedAs storage = storedAs::int32;
    size_t widestValue = 4;       // the most PLAIN bytes of one value, a text's length included
    uint64_t dictionaryBytes = 0; // the PLAIN bytes of 1..c
    // Whether the values' order is v's (the numbers), so that the ends of a
    // page are those of its v; else (texts, UUIDs) the ends are looked for
    // by orderOf.
    bool orderedByValue = true;
    // Where it is made: v's place in the order of the bytes (index v; a
    // label's rank among the file's first c lines).
    std::vector<uint64_t> keys;
    // Whether the keys are the ranks 0..c - 1 themselves (labels'), so that
    // a scan ends once it has seen both.
    bool keysAreRanks = false;
    // The PLAIN bytes of 1..c, made where the column takes a dictionary.
    std::vector<char> dictionary;
};

// The most PLAIN bytes of a value of type for cardinality c, a text's length included.
uint64_t storedWidth(const columnType& type, uint32_t c);

// A column of type and cardinality c, without its dictionary. Throws
// std::bad_alloc.
std::unique_ptr<typedValues> makeTypedValues(const columnType& type, uint32_t c);

// Makes typed.dictionary. Throws std::bad_alloc.
void makeDictionary(typedValues& typed);

// The PLAIN bytes of count values (none of them 0) at values, and writes them
// at out, returning the end.
size_t plainBytesOf(const typedValues& typed, const uint32_t* values, size_t count);
char* writePlainValues(const typedValues& typed, const uint32_t* values, size_t count, char* out);

// The bytes of v that the statistics and the page index give: PLAIN's,
// without a text's length.
std::string statisticBytes(const typedValues& typed, uint32_t v);

// Whether v's bytes come before w's, as unsigned bytes.
bool comesBefore(const typedValues& typed, uint32_t v, uint32_t w);

// Widens [least, most] (values v, in the order of their bytes; least 0
// begins a scan) by count values (none of them 0).
void widenTypedEnds(const typedValues& typed, const uint32_t* values, size_t count, uint32_t& least, uint32_t& most);
