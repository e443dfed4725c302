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

// A page of plainBytes, whose contents write(to) writes, behind its header:
// straight to out when there is no compressor, else compressed from the
// thread's scratch.
template <typename writer>
char* putPage(pageType type, size_t plainBytes, uint64_t values, parquetEncoding encoding, const writer& write,
              pieceCompressor* compressor, pageScratch& scratch, char* out, columnChunkInfo& info, const char** failed)
{
    size_t storedBytes = plainBytes;
    if (compressor == nullptr) {
        pageHeader(scratch.header, type, plainBytes, storedBytes, values, encoding);
        std::memcpy(out, scratch.header.data(), scratch.header.size());
        out += scratch.header.size();
        write(out);
    } else {
        write(scratch.page.data());
        storedBytes = compressor->compress(scratch.page.data(), plainBytes, scratch.packed.data(), scratch.packed.size(), failed);
        if (storedBytes == 0) return nullptr;
        pageHeader(scratch.header, type, plainBytes, storedBytes, values, encoding);
        std::memcpy(out, scratch.header.data(), scratch.header.size());
        out += scratch.header.size();
        std::memcpy(out, scratch.packed.data(), storedBytes);
    }
    info.compressedBytes += scratch.header.size() + storedBytes;
    info.uncompressedBytes += scratch.header.size() + plainBytes;
    return out + storedBytes;
}

size_t headerBytes(pageType type, size_t plainBytes, uint64_t values, parquetEncoding encoding)
{
    std::string header;
    pageHeader(header, type, plainBytes, plainBytes, values, encoding);
    return header.size();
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
    auto page = [&](uint64_t values) {
        return stored(encoding.dictionary ? hybridBytes(static_cast<size_t>(values), encoding.bits)
                                          : static_cast<size_t>(4 * values));
    };
    // Whole pages, and a short last one of its own size.
    size_t bytes = static_cast<size_t>(records / pageValues) * page(pageValues);
    if (records % pageValues != 0) bytes += page(records % pageValues);
    if (encoding.dictionary) bytes += stored(size_t{4} * encoding.cardinality);
    return bytes;
}

size_t plainPageHeaderBytes(uint64_t count)
{
    return headerBytes(dataPage, static_cast<size_t>(4 * count), count, plainEncoding);
}

size_t uncompressedChunkBytes(const columnEncoding& encoding, uint64_t records)
{
    const unsigned bits = encoding.bits;
    auto page = [&](uint64_t count) {
        if (!encoding.dictionary) return plainPageHeaderBytes(count) + static_cast<size_t>(4 * count);
        const size_t bytes = hybridBytes(static_cast<size_t>(count), bits);
        return headerBytes(dataPage, bytes, count, rleDictionaryEncoding) + bytes;
    };
    const size_t c = encoding.cardinality;
    size_t bytes = encoding.dictionary ? headerBytes(dictionaryPage, 4 * c, c, plainEncoding) + 4 * c : 0;
    const uint64_t fullPages = records / pageValues;
    if (fullPages > 0) bytes += static_cast<size_t>(fullPages) * page(pageValues);
    if (records % pageValues != 0) bytes += page(records % pageValues);
    return bytes;
}

char* writeColumnChunk(const columnEncoding& encoding, const uint32_t* values, const packedColumn& packed,
                       uint64_t records, pieceCompressor* compressor, pageScratch& scratch, const char* groupStart,
                       char* out, columnChunkInfo& info, const char** failed)
{
    info = {};
    info.start = static_cast<uint64_t>(out - groupStart);
    if (encoding.dictionary) {
        const uint32_t c = encoding.cardinality;
        out = putPage(dictionaryPage, size_t{4} * c, c, plainEncoding, [c](char* to) { writeIdentityDictionary(c, to); },
                      compressor, scratch, out, info, failed);
        if (out == nullptr) return nullptr;
    }
    info.dataStart = static_cast<uint64_t>(out - groupStart);
    // The values lie in 1..c: once both ends have been seen, the rest of
    // the column cannot move them, so the scan stops there (soon, where 1
    // and c are not rare).
    const uint32_t c = encoding.cardinality;
    uint32_t least = UINT32_MAX;
    uint32_t most = 0;
    if (packed.endsGiven) {
        least = packed.least;
        most = packed.most;
    }
    for (uint64_t i = 0; !packed.endsGiven && i < records;) {
        const uint64_t end = std::min(records, i + 256);
        for (; i < end; ++i) {
            least = std::min(least, values[i]);
            most = std::max(most, values[i]);
        }
        if (least == 1 && most == c) break;
    }
    for (uint64_t done = 0; done < records;) {
        const size_t count = static_cast<size_t>(std::min(records - done, pageValues));
        const uint32_t* page = values + done;
        if (packed.given) {
            const unsigned bits = encoding.bits;
            const char* groups = packed.groups + done / 8 * bits;
            const size_t groupBytes = (count + 7) / 8 * bits;
            out = putPage(dataPage, hybridBytes(count, bits), count, rleDictionaryEncoding,
                          [=](char* to) {
                              char* after = writeIndicesPrefix(count, bits, to);
                              if (groupBytes > 0) std::memcpy(after, groups, groupBytes);
                          },
                          compressor, scratch, out, info, failed);
        } else if (encoding.dictionary) {
            const unsigned bits = encoding.bits;
            out = putPage(dataPage, hybridBytes(count, bits), count, rleDictionaryEncoding,
                          [=](char* to) { writeDictionaryIndices(page, count, bits, to); }, compressor, scratch, out,
                          info, failed);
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
    info.least = static_cast<int32_t>(least);
    info.most = static_cast<int32_t>(most);
    return out;
}
