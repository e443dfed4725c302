// A column chunk's pages: the values gathered from the records, turned into
// dictionary indices or PLAIN values (behind their definition levels where
// the column has NULLs), each page behind its Thrift header; and the key's
// pages.

#include "formats/parquet/columnChunk.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "formats/parquet/deltaValues.h"
#include "formats/parquet/encodings.h"
#include "formats/parquet/thriftCompact.h"
#include "formats/parquet/typedValues.h"

namespace {

enum pageType : int32_t { dataPage = 0, dictionaryPage = 2 };

// A page header takes at most this: three sizes and a count as varints, and
// the field headers around them.
constexpr size_t mostHeaderBytes = 64;

// The most bytes of a page of plainBytes with its header, compressed by
// compressor (null: none).
size_t mostPageBytes(size_t plainBytes, const compressorEntry* compressor)
{
    return mostHeaderBytes + (compressor != nullptr ? compressor->bound(plainBytes) : plainBytes);
}

// sorted: whether a dictionary's values ascend (the identity dictionary's,
// and a typed one's of numbers, do).
void pageHeader(std::string& header, pageType type, size_t plainBytes, size_t storedBytes, uint64_t values,
                parquetEncoding encoding, bool sorted = true)
{
    header.clear();
    thriftWriter thrift(header);
    thrift.i32(1, type);
    thrift.i32(2, static_cast<int32_t>(plainBytes));
    thrift.i32(3, static_cast<int32_t>(storedBytes));
    if (type == dataPage) {
        thrift.beginStruct(5);
        thrift.i32(1, static_cast<int32_t>(values));
        thrift.i32(2, encoding);
        thrift.i32(3, rleEncoding);  // definition levels: none where the column is required
        thrift.i32(4, rleEncoding);  // repetition levels: none
        thrift.endStruct();
    } else {
        thrift.beginStruct(7);
        thrift.i32(1, static_cast<int32_t>(values));
        thrift.i32(2, encoding);
        thrift.boolean(3, sorted);
        thrift.endStruct();
    }
    thrift.endMessage();
}

// A page of plainBytes, whose contents write(to) writes, behind its header:
// straight to out when there is no compressor, else compressed from the
// thread's scratch.
template <typename writer>
char* putPage(pageType type, size_t plainBytes, uint64_t values, parquetEncoding encoding, const writer& write,
              pieceCompressor* compressor, pageScratch& scratch, char* out, columnChunkInfo& info, const char** failed,
              bool sorted = true)
{
    size_t storedBytes = plainBytes;
    if (compressor == nullptr) {
        pageHeader(scratch.header, type, plainBytes, storedBytes, values, encoding, sorted);
        std::memcpy(out, scratch.header.data(), scratch.header.size());
        out += scratch.header.size();
        write(out);
    } else {
        write(scratch.page.data());
        storedBytes = compressor->compress(scratch.page.data(), plainBytes, scratch.packed.data(), scratch.packed.size(), failed);
        if (storedBytes == 0) return nullptr;
        pageHeader(scratch.header, type, plainBytes, storedBytes, values, encoding, sorted);
        std::memcpy(out, scratch.header.data(), scratch.header.size());
        out += scratch.header.size();
        std::memcpy(out, scratch.packed.data(), storedBytes);
    }
    info.compressedBytes += scratch.header.size() + storedBytes;
    info.uncompressedBytes += scratch.header.size() + plainBytes;
    if (type == dataPage) info.pages[info.dataPages++].bytes = static_cast<uint32_t>(scratch.header.size() + storedBytes);
    return out + storedBytes;
}

parquetEncoding dataEncodingOf(const columnEncoding& encoding)
{
    return encoding.delta ? deltaBinaryPackedEncoding : encoding.dictionary ? rleDictionaryEncoding : plainEncoding;
}

size_t headerBytes(pageType type, size_t plainBytes, uint64_t values, parquetEncoding encoding)
{
    std::string header;
    pageHeader(header, type, plainBytes, plainBytes, values, encoding);
    return header.size();
}

// The most PLAIN bytes of one value, and the bytes of the dictionary page's
// contents: 4 and 4c but for a typed column.
size_t widestValueBytes(const columnEncoding& encoding)
{
    return encoding.typed != nullptr ? encoding.typed->widestValue : 4;
}

size_t dictionaryPageBytes(const columnEncoding& encoding)
{
    if (encoding.typed != nullptr) return static_cast<size_t>(encoding.typed->dictionaryBytes);
    return size_t{4} * encoding.cardinality;
}

// Whether a page's ends are its values v's, as they are but for typed texts
// and UUIDs.
bool endsByValue(const columnEncoding& encoding)
{
    return encoding.typed == nullptr || encoding.typed->orderedByValue;
}

}  // namespace

columnEncoding encodingOf(uint32_t c, uint64_t groupRecords, const typedValues* typed, bool deltaAllowed)
{
    columnEncoding encoding;
    encoding.cardinality = c;
    encoding.bits = indexBits(c);
    encoding.typed = typed;
    if (typed == nullptr) {
        const uint64_t dictionaryBytes = uint64_t{4} * c + hybridBytes(static_cast<size_t>(groupRecords), encoding.bits);
        encoding.dictionary = dictionaryBytes < 4 * groupRecords;
        // DELTA_BINARY_PACKED where its ⌈log2 c⌉ + 1 bits or so a value beat
        // both (deltaValues.h).
        encoding.delta =
            deltaAllowed && deltaPays(c, groupRecords, encoding.dictionary ? dictionaryBytes : UINT64_MAX);
        if (encoding.delta) encoding.dictionary = false;
        return encoding;
    }
    // A typed dictionary against the PLAIN values of a group, as many bytes a
    // value as the dictionary's on average (in 1024ths of a byte); a page's
    // size is a 32-bit field.
    const uint64_t dictionaryBytes = typed->dictionaryBytes + hybridBytes(static_cast<size_t>(groupRecords), encoding.bits);
    const uint64_t plainBytes = typed->dictionaryBytes * 1024 / c * groupRecords / 1024;
    encoding.dictionary = dictionaryBytes < plainBytes && typed->dictionaryBytes < (uint64_t{1} << 31);
    return encoding;
}

size_t largestPageBytes(const columnEncoding& encoding, uint64_t records)
{
    const uint64_t values = std::min(records, pageValues);
    const size_t levels = encoding.nullable ? mostLevelBytes(static_cast<size_t>(values)) : 0;
    if (encoding.delta) return levels + mostDeltaBytes(static_cast<size_t>(values), encoding.cardinality);
    if (!encoding.dictionary) return levels + static_cast<size_t>(widestValueBytes(encoding) * values);
    return std::max<size_t>(dictionaryPageBytes(encoding), levels + hybridBytes(static_cast<size_t>(values), encoding.bits));
}

size_t mostChunkBytes(const columnEncoding& encoding, uint64_t records, const compressorEntry* compressor,
                      bool withDictionary)
{
    const size_t widest = widestValueBytes(encoding);
    auto page = [&](uint64_t values) {
        const size_t count = static_cast<size_t>(values);
        const size_t levels = encoding.nullable ? mostLevelBytes(count) : 0;
        const size_t contents = encoding.delta        ? mostDeltaBytes(count, encoding.cardinality)
                                : encoding.dictionary ? hybridBytes(count, encoding.bits)
                                                      : widest * count;
        return mostPageBytes(levels + contents, compressor);
    };
    // Whole pages, and a short last one of its own size.
    size_t bytes = static_cast<size_t>(records / pageValues) * page(pageValues);
    if (records % pageValues != 0) bytes += page(records % pageValues);
    if (encoding.dictionary && withDictionary) bytes += mostPageBytes(dictionaryPageBytes(encoding), compressor);
    return bytes;
}

size_t plainPageHeaderBytes(uint64_t count)
{
    return headerBytes(dataPage, static_cast<size_t>(4 * count), count, plainEncoding);
}

size_t uncompressedChunkBytes(const columnEncoding& encoding, uint64_t records, bool withDictionary)
{
    const unsigned bits = encoding.bits;
    const size_t widest = widestValueBytes(encoding);
    auto page = [&](uint64_t count) {
        if (!encoding.dictionary) {
            const size_t values = static_cast<size_t>(widest * count);
            return headerBytes(dataPage, values, count, plainEncoding) + values;
        }
        const size_t bytes = hybridBytes(static_cast<size_t>(count), bits);
        return headerBytes(dataPage, bytes, count, rleDictionaryEncoding) + bytes;
    };
    const size_t c = encoding.cardinality;
    const size_t dictionary = dictionaryPageBytes(encoding);
    size_t bytes = encoding.dictionary && withDictionary
                       ? headerBytes(dictionaryPage, dictionary, c, plainEncoding) + dictionary
                       : 0;
    const uint64_t fullPages = records / pageValues;
    if (fullPages > 0) bytes += static_cast<size_t>(fullPages) * page(pageValues);
    if (records % pageValues != 0) bytes += page(records % pageValues);
    return bytes;
}

namespace {

// scanEnds, cloned for AVX2 here; its callers elsewhere call the plain
// function below, as they need not know how a compiler names the clones.
__attribute__((target_clones("avx2", "default"))) void scanEndsOf(const char* bytes, size_t count, int32_t& least,
                                                                  int32_t& most)
{
    int32_t low = least;
    int32_t high = most;
    for (size_t i = 0; i < count; ++i) {
        int32_t value;
        std::memcpy(&value, bytes + 4 * i, 4);
        low = value < low ? value : low;
        high = value > high ? value : high;
    }
    least = low;
    most = high;
}

__attribute__((target_clones("avx2", "default"))) void widenLanesOf(const uint32_t* __restrict cells, size_t chunks,
                                                                    size_t lanes, uint32_t* __restrict least,
                                                                    uint32_t* __restrict most)
{
    for (size_t k = 0; k < chunks; ++k) {
        const uint32_t* chunk = cells + k * lanes;
        for (size_t j = 0; j < lanes; ++j) {
            least[j] = std::min(least[j], chunk[j]);
            most[j] = std::max(most[j], chunk[j]);
        }
    }
}

}  // namespace

void widenLanes(const uint32_t* cells, size_t chunks, size_t lanes, uint32_t* least, uint32_t* most)
{
    widenLanesOf(cells, chunks, lanes, least, most);
}

void scanEnds(const void* values, size_t count, int32_t& least, int32_t& most)
{
    scanEndsOf(static_cast<const char*>(values), count, least, most);
}

void widenEnds(const void* values, size_t count, uint32_t c, int32_t& least, int32_t& most)
{
    const char* const bytes = static_cast<const char*>(values);
    for (size_t done = 0; done < count && !(least == 1 && most == static_cast<int32_t>(c));) {
        const size_t run = std::min<size_t>(count - done, 1024);
        scanEndsOf(bytes + 4 * done, run, least, most);
        done += run;
    }
}

namespace {

// For each set of levels of a group of 8 (bit i: value i is there), the
// positions of its values that are there, in order, then the rest.
struct frontOrders {
    uint32_t order[256][8];
};

constexpr frontOrders makeFrontOrders()
{
    frontOrders orders{};
    for (unsigned bits = 0; bits < 256; ++bits) {
        unsigned next = 0;
        for (unsigned i = 0; i < 8; ++i)
            if (bits & (1u << i)) orders.order[bits][next++] = i;
        for (unsigned i = 0; i < 8; ++i)
            if (!(bits & (1u << i))) orders.order[bits][next++] = i;
    }
    return orders;
}

constexpr frontOrders frontOf = makeFrontOrders();

// A page's last group when it is short of 8 values; kept are the values there
// before it. Returns those with its own.
size_t gatherShortGroup(const uint32_t* values, size_t count, uint32_t* present, uint8_t* defined, size_t kept)
{
    const size_t whole = count / 8;
    if (whole * 8 == count) return kept;
    unsigned bits = 0;
    for (size_t i = whole * 8; i < count; ++i) {
        present[kept] = values[i];
        bits |= unsigned{values[i] != 0} << (i - whole * 8);
        kept += values[i] != 0;
    }
    defined[whole] = static_cast<uint8_t>(bits);
    return kept;
}

// The values of a page that are not NULL, in order, to present (room for 8
// more), and each group of 8 values' definition levels to defined. Returns
// how many there are. A group with no NULL (the most, where NULLs are few)
// is copied whole.
size_t gatherPresentPlain(const uint32_t* values, size_t count, uint32_t* present, uint8_t* defined)
{
    size_t kept = 0;
    const size_t whole = count / 8;
    for (size_t g = 0; g < whole; ++g) {
        const uint32_t* eight = values + 8 * g;
        unsigned bits = 0;
        for (unsigned i = 0; i < 8; ++i) bits |= unsigned{eight[i] != 0} << i;
        defined[g] = static_cast<uint8_t>(bits);
        if (bits == 0xFF) {
            std::memcpy(present + kept, eight, 8 * sizeof(uint32_t));
            kept += 8;
            continue;
        }
        for (unsigned i = 0; i < 8; ++i) {
            present[kept] = eight[i];
            kept += eight[i] != 0;
        }
    }
    return gatherShortGroup(values, count, present, defined, kept);
}

// The same with AVX2, where the processor has it: each group's values that
// are there moved to its front by one permutation, chosen by its levels.
__attribute__((target("avx2,popcnt"))) size_t gatherPresentAvx2(const uint32_t* values, size_t count,
                                                                 uint32_t* present, uint8_t* defined)
{
    size_t kept = 0;
    const size_t whole = count / 8;
    const __m256i zero = _mm256_setzero_si256();
    for (size_t g = 0; g < whole; ++g) {
        const __m256i eight = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + 8 * g));
        const unsigned nulls = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(eight, zero))));
        const unsigned bits = ~nulls & 0xFF;
        defined[g] = static_cast<uint8_t>(bits);
        const __m256i order = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(frontOf.order[bits]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(present + kept), _mm256_permutevar8x32_epi32(eight, order));
        kept += static_cast<size_t>(__builtin_popcount(bits));
    }
    return gatherShortGroup(values, count, present, defined, kept);
}

// One of the two, chosen once: the processor's features are looked up per
// page, not per value.
size_t gatherPresent(const uint32_t* values, size_t count, uint32_t* present, uint8_t* defined)
{
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    return avx2 ? gatherPresentAvx2(values, count, present, defined)
                : gatherPresentPlain(values, count, present, defined);
}

// The ends of a typed page's count values at values in the order of their
// bytes, as the values v that have them (INT32_MAX and 0 where count is 0).
void typedPageEnds(const typedValues& typed, const uint32_t* values, size_t count, pageFacts& facts)
{
    uint32_t least = 0;
    uint32_t most = 0;
    widenTypedEnds(typed, values, count, least, most);
    facts.least = count == 0 ? INT32_MAX : static_cast<int32_t>(least);
    facts.most = static_cast<int32_t>(most);
}

// The chunk of a column whose cells may be NULL: each page's definition
// levels, then only its values that are there.
char* writeNullableChunk(const columnEncoding& encoding, const uint32_t* values, uint64_t records,
                         pieceCompressor* compressor, pageScratch& scratch, char* out, columnChunkInfo& info,
                         const char** failed)
{
    const unsigned bits = encoding.bits;
    for (uint64_t done = 0; done < records;) {
        const size_t count = static_cast<size_t>(std::min(records - done, pageValues));
        const size_t kept = gatherPresent(values + done, count, scratch.present.data(), scratch.defined.data());
        pageFacts& facts = info.pages[info.dataPages];
        facts.least = INT32_MAX;
        facts.most = 0;
        if (endsByValue(encoding))
            widenEnds(scratch.present.data(), kept, encoding.cardinality, facts.least, facts.most);
        else
            typedPageEnds(*encoding.typed, scratch.present.data(), kept, facts);
        facts.nulls = static_cast<uint32_t>(count - kept);
        info.nulls += count - kept;
        char* const page = scratch.page.data();
        char* end = writeDefinitionLevels(scratch.defined.data(), count, page);
        if (encoding.delta) {
            end = writeDeltaValues(scratch.present.data(), kept, end);
        } else if (!encoding.dictionary && encoding.typed != nullptr) {
            end = writePlainValues(*encoding.typed, scratch.present.data(), kept, end);
        } else if (!encoding.dictionary) {
            std::memcpy(end, scratch.present.data(), kept * 4);
            end += kept * 4;
        } else if (kept == 0) {
            *end++ = static_cast<char>(bits);  // the indices' bit width, and no run
        } else {
            end = writeDictionaryIndices(scratch.present.data(), kept, bits, end);
        }
        const size_t bytes = static_cast<size_t>(end - page);
        // The page is built in scratch.page already: putPage's writer has
        // only to copy it where no compressor takes it from there.
        out = putPage(dataPage, bytes, count, dataEncodingOf(encoding),
                      [&](char* to) {
                          if (to != page) std::memcpy(to, page, bytes);
                      },
                      compressor, scratch, out, info, failed);
        if (out == nullptr) return nullptr;
        done += count;
    }
    return out;
}

// A data page of count values in DELTA_BINARY_PACKED: built in the
// scratch first, as its bytes depend on the values.
char* putDeltaPage(const uint32_t* values, size_t count, pieceCompressor* compressor, pageScratch& scratch, char* out,
                   columnChunkInfo& info, const char** failed)
{
    char* const page = scratch.page.data();
    const size_t bytes = static_cast<size_t>(writeDeltaValues(values, count, page) - page);
    return putPage(dataPage, bytes, count, deltaBinaryPackedEncoding,
                   [&](char* to) {
                       if (to != page) std::memcpy(to, page, bytes);
                   },
                   compressor, scratch, out, info, failed);
}

// The ends of a page of count values without NULLs at values, the page-th
// of its chunk: known already, or looked for here. The values lie in 1..c:
// once both ends have been seen, the rest of the page cannot move them, so
// the scan stops there (soon, where 1 and c are not rare).
void requiredPageEnds(const columnEncoding& encoding, const uint32_t* values, size_t count, const packedColumn& packed,
                      size_t page, pageFacts& facts)
{
    facts.nulls = 0;
    if (packed.endsGiven) {
        facts.least = static_cast<int32_t>(packed.least[page]);
        facts.most = static_cast<int32_t>(packed.most[page]);
        return;
    }
    if (!endsByValue(encoding)) return typedPageEnds(*encoding.typed, values, count, facts);
    facts.least = INT32_MAX;
    facts.most = 0;
    widenEnds(values, count, encoding.cardinality, facts.least, facts.most);
}

// The data pages of a column without NULLs: its dictionary indices, packed
// already or packed here, or its PLAIN values (in place already or copied).
char* writeRequiredPages(const columnEncoding& encoding, const uint32_t* values, const packedColumn& packed,
                         uint64_t records, pieceCompressor* compressor, pageScratch& scratch, char* out,
                         columnChunkInfo& info, const char** failed)
{
    const unsigned bits = encoding.bits;
    for (uint64_t done = 0; done < records;) {
        const size_t count = static_cast<size_t>(std::min(records - done, pageValues));
        const uint32_t* page = values + done;
        requiredPageEnds(encoding, page, count, packed, info.dataPages, info.pages[info.dataPages]);
        if (packed.given) {
            const char* groups = packed.groups + done / 8 * bits;
            const size_t groupBytes = (count + 7) / 8 * bits;
            out = putPage(dataPage, hybridBytes(count, bits), count, rleDictionaryEncoding,
                          [=](char* to) {
                              char* after = writeIndicesPrefix(count, bits, to);
                              if (groupBytes > 0) std::memcpy(after, groups, groupBytes);
                          },
                          compressor, scratch, out, info, failed);
        } else if (encoding.delta) {
            out = putDeltaPage(page, count, compressor, scratch, out, info, failed);
        } else if (encoding.dictionary) {
            out = putPage(dataPage, hybridBytes(count, bits), count, rleDictionaryEncoding,
                          [=](char* to) { writeDictionaryIndices(page, count, bits, to); }, compressor, scratch, out,
                          info, failed);
        } else if (encoding.typed != nullptr) {
            const typedValues& typed = *encoding.typed;
            out = putPage(dataPage, plainBytesOf(typed, page, count), count, plainEncoding,
                          [&](char* to) { writePlainValues(typed, page, count, to); }, compressor, scratch, out, info,
                          failed);
        } else {
            // Both targets are little-endian: PLAIN is the values' own bytes.
            const bool inPlace = packed.inPlace;
            out = putPage(dataPage, count * 4, count, plainEncoding,
                          [=](char* to) {
                              if (!inPlace) std::memcpy(to, page, count * 4);
                          },
                          compressor, scratch, out, info, failed);
        }
        if (out == nullptr) return nullptr;
        done += count;
    }
    return out;
}

}  // namespace

char* writeDictionaryPage(const columnEncoding& encoding, pieceCompressor* compressor, pageScratch& scratch, char* out,
                          columnChunkInfo& info, const char** failed)
{
    if (encoding.typed != nullptr) {
        const std::vector<char>& dictionary = encoding.typed->dictionary;
        return putPage(dictionaryPage, dictionary.size(), encoding.cardinality, plainEncoding,
                       [&](char* to) { std::memcpy(to, dictionary.data(), dictionary.size()); }, compressor, scratch,
                       out, info, failed, encoding.typed->orderedByValue);
    }
    const uint32_t c = encoding.cardinality;
    return putPage(dictionaryPage, size_t{4} * c, c, plainEncoding, [c](char* to) { writeIdentityDictionary(c, to); },
                   compressor, scratch, out, info, failed);
}

void setChunkEnds(const columnEncoding& encoding, columnChunkInfo& info)
{
    int32_t least = INT32_MAX;
    int32_t most = 0;
    for (uint32_t page = 0; page < info.dataPages; ++page) {
        const pageFacts& facts = info.pages[page];
        if (endsByValue(encoding)) {
            least = std::min(least, facts.least);
            most = std::max(most, facts.most);
        } else if (facts.most != 0) {
            // Typed texts and UUIDs: the ends in the order of their bytes.
            const auto before = [&](int32_t v, int32_t w) {
                return comesBefore(*encoding.typed, static_cast<uint32_t>(v), static_cast<uint32_t>(w));
            };
            if (most == 0 || before(facts.least, least)) least = facts.least;
            if (most == 0 || before(most, facts.most)) most = facts.most;
        }
    }
    info.least = least;
    info.most = most;
}

char* writeColumnChunk(const columnEncoding& encoding, const uint32_t* values, const packedColumn& packed,
                       uint64_t records, pieceCompressor* compressor, pageScratch& scratch, const char* groupStart,
                       char* out, columnChunkInfo& info, const char** failed, bool withDictionary)
{
    info = {.pages = info.pages};
    info.start = static_cast<uint64_t>(out - groupStart);
    if (encoding.dictionary && withDictionary) {
        out = writeDictionaryPage(encoding, compressor, scratch, out, info, failed);
        if (out == nullptr) return nullptr;
    }
    info.dataStart = static_cast<uint64_t>(out - groupStart);
    out = encoding.nullable ? writeNullableChunk(encoding, values, records, compressor, scratch, out, info, failed)
                            : writeRequiredPages(encoding, values, packed, records, compressor, scratch, out, info, failed);
    if (out != nullptr) setChunkEnds(encoding, info);
    return out;
}

// The key's pages: DELTA_BINARY_PACKED, whose deltas of 1 take no bits.
size_t largestKeyPageBytes(uint64_t records)
{
    return consecutiveDeltaBytes(UINT64_MAX, static_cast<size_t>(std::min(records, pageValues)));
}

size_t mostKeyChunkBytes(uint64_t records, const compressorEntry* compressor)
{
    const size_t page = largestKeyPageBytes(records);
    const uint64_t pages = (records + pageValues - 1) / pageValues;
    return static_cast<size_t>(pages) * mostPageBytes(page, compressor);
}

size_t uncompressedKeyChunkBytes(uint64_t first, uint64_t records)
{
    size_t bytes = 0;
    for (uint64_t done = 0; done < records;) {
        const size_t count = static_cast<size_t>(std::min(records - done, pageValues));
        const size_t page = consecutiveDeltaBytes(first + done, count);
        bytes += headerBytes(dataPage, page, count, deltaBinaryPackedEncoding) + page;
        done += count;
    }
    return bytes;
}

char* writeKeyChunk(uint64_t first, uint64_t records, pieceCompressor* compressor, pageScratch& scratch,
                    const char* groupStart, char* out, columnChunkInfo& info, const char** failed)
{
    info = {.pages = info.pages};
    info.start = info.dataStart = static_cast<uint64_t>(out - groupStart);
    for (uint64_t done = 0; done < records;) {
        const size_t count = static_cast<size_t>(std::min(records - done, pageValues));
        const uint64_t from = first + done;
        info.pages[info.dataPages] = {};
        out = putPage(dataPage, consecutiveDeltaBytes(from, count), count, deltaBinaryPackedEncoding,
                      [=](char* to) { writeConsecutiveDelta(from, count, to); }, compressor, scratch, out, info, failed);
        if (out == nullptr) return nullptr;
        done += count;
    }
    info.least = static_cast<int64_t>(first);
    info.most = static_cast<int64_t>(first + records - 1);
    return out;
}
