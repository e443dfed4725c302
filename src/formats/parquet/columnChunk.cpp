// A column chunk's pages: the values gathered from the records, turned into
// dictionary indices or PLAIN values, each page behind its Thrift header.

#include "formats/parquet/columnChunk.h"

#include <algorithm>
#include <cstring>

#include "formats/parquet/encodings.h"
#include "formats/parquet/thriftCompact.h"

namespace {

enum pageType : int32_t { dataPage = 0, dictionaryPage = 2 };

// A page header takes at most this: three sizes and a count as varints, and
// the field headers around them.
constexpr size_t mostHeaderBytes = 64;

void pageHeader(std::string& header, pageType type, size_t plainBytes, size_t storedBytes, uint64_t values,
                parquetEncoding encoding)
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
        thrift.i32(3, rleEncoding);  // definition levels: none, as the columns are required
        thrift.i32(4, rleEncoding);  // repetition levels: none
        thrift.endStruct();
    } else {
        thrift.beginStruct(7);
        thrift.i32(1, static_cast<int32_t>(values));
        thrift.i32(2, encoding);
        thrift.boolean(3, true);  // the identity dictionary is sorted
        thrift.endStruct();
    }
    thrift.endMessage();
}

// The page of plainBytes at scratch.page, behind its header, compressed when
// there is a compressor.
char* putPage(pageType type, size_t plainBytes, uint64_t values, parquetEncoding encoding,
              pieceCompressor* compressor, pageScratch& scratch, char* out, columnChunkInfo& info, const char** failed)
{
    const char* stored = scratch.page.data();
    size_t storedBytes = plainBytes;
    if (compressor != nullptr) {
        storedBytes = compressor->compress(scratch.page.data(), plainBytes, scratch.packed.data(), scratch.packed.size(), failed);
        if (storedBytes == 0) return nullptr;
        stored = scratch.packed.data();
    }
    pageHeader(scratch.header, type, plainBytes, storedBytes, values, encoding);
    std::memcpy(out, scratch.header.data(), scratch.header.size());
    out += scratch.header.size();
    std::memcpy(out, stored, storedBytes);
    info.compressedBytes += scratch.header.size() + storedBytes;
    info.uncompressedBytes += scratch.header.size() + plainBytes;
    return out + storedBytes;
}

}  // namespace

columnEncoding encodingOf(uint32_t c, uint64_t groupRecords)
{
    columnEncoding encoding;
    encoding.cardinality = c;
    encoding.bits = indexBits(c);
    const uint64_t dictionaryBytes = uint64_t{4} * c + hybridBytes(static_cast<size_t>(groupRecords), encoding.bits);
    encoding.dictionary = dictionaryBytes < 4 * groupRecords;
    return encoding;
}

size_t largestPageBytes(const columnEncoding& encoding, uint64_t records)
{
    const uint64_t values = std::min(records, pageValues);
    if (!encoding.dictionary) return static_cast<size_t>(4 * values);
    return std::max<size_t>(size_t{4} * encoding.cardinality, hybridBytes(static_cast<size_t>(values), encoding.bits));
}

size_t mostChunkBytes(const columnEncoding& encoding, uint64_t records, const compressorEntry* compressor)
{
    auto stored = [&](size_t bytes) { return mostHeaderBytes + (compressor != nullptr ? compressor->bound(bytes) : bytes); };
    const uint64_t pages = (records + pageValues - 1) / pageValues;
    const size_t fullPage = encoding.dictionary ? hybridBytes(static_cast<size_t>(pageValues), encoding.bits)
                                                : static_cast<size_t>(4 * pageValues);
    size_t bytes = static_cast<size_t>(pages) * stored(fullPage);
    if (encoding.dictionary) bytes += stored(size_t{4} * encoding.cardinality);
    return bytes;
}

char* writeColumnChunk(const columnEncoding& encoding, const uint32_t* values, uint64_t records, uint32_t attributes,
                       uint32_t attribute, pieceCompressor* compressor, pageScratch& scratch, const char* groupStart,
                       char* out, columnChunkInfo& info, const char** failed)
{
    info = {};
    info.start = static_cast<uint64_t>(out - groupStart);
    if (encoding.dictionary) {
        const size_t bytes = static_cast<size_t>(writeIdentityDictionary(encoding.cardinality, scratch.page.data()) - scratch.page.data());
        out = putPage(dictionaryPage, bytes, encoding.cardinality, plainEncoding, compressor, scratch, out, info, failed);
        if (out == nullptr) return nullptr;
    }
    info.dataStart = static_cast<uint64_t>(out - groupStart);
    uint32_t least = UINT32_MAX;
    uint32_t most = 0;
    const uint32_t* cell = values + attribute;
    for (uint64_t done = 0; done < records;) {
        const size_t count = static_cast<size_t>(std::min(records - done, pageValues));
        uint32_t* column = scratch.indices.data();
        for (size_t i = 0; i < count; ++i, cell += attributes) {
            const uint32_t value = *cell;
            least = std::min(least, value);
            most = std::max(most, value);
            column[i] = value;
        }
        size_t bytes;
        parquetEncoding kind;
        if (encoding.dictionary) {
            // Value v is index v - 1 of the identity dictionary.
            for (size_t i = 0; i < count; ++i) column[i] -= 1;
            bytes = static_cast<size_t>(writeHybrid(column, count, encoding.bits, scratch.page.data()) - scratch.page.data());
            kind = rleDictionaryEncoding;
        } else {
            bytes = count * 4;
            std::memcpy(scratch.page.data(), column, bytes);  // both targets are little-endian
            kind = plainEncoding;
        }
        out = putPage(dataPage, bytes, count, kind, compressor, scratch, out, info, failed);
        if (out == nullptr) return nullptr;
        done += count;
    }
    info.least = static_cast<int32_t>(least);
    info.most = static_cast<int32_t>(most);
    return out;
}
