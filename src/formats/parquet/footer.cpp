// The FileMetaData of a Parquet file in Thrift's compact protocol, the
// fields in the order and with the ids of parquet.thrift.

#include "formats/parquet/footer.h"

#include <algorithm>
#include <cstring>

#include "formats/parquet/thriftCompact.h"

namespace {

enum : int32_t { int32Type = 1, requiredRepetition = 0, int32Converted = 17 };

std::string littleEndian(int32_t value)
{
    char bytes[4];
    std::memcpy(bytes, &value, 4);
    return std::string(bytes, 4);
}

void schema(thriftWriter& thrift, size_t columns)
{
    thrift.beginStructList(2, static_cast<uint32_t>(columns + 1));
    thrift.beginElement();
    thrift.binary(4, "schema");
    thrift.i32(5, static_cast<int32_t>(columns));
    thrift.endStruct();
    for (size_t a = 0; a < columns; ++a) {
        thrift.beginElement();
        thrift.i32(1, int32Type);
        thrift.i32(3, requiredRepetition);
        thrift.binary(4, "Attr" + std::to_string(a + 1));
        thrift.i32(6, int32Converted);
        thrift.beginStruct(10);  // LogicalType, the INTEGER member
        thrift.beginStruct(10);
        thrift.i8(1, 32);
        thrift.boolean(2, true);
        thrift.endStruct();
        thrift.endStruct();
        thrift.endStruct();
    }
}

void columnChunk(thriftWriter& thrift, const columnEncoding& encoding, const columnChunkInfo& info, parquetCodec codec,
                 uint64_t groupOffset, uint64_t rows, size_t column)
{
    thrift.beginElement();
    thrift.i64(2, static_cast<int64_t>(groupOffset + info.start));
    thrift.beginStruct(3);  // ColumnMetaData
    thrift.i32(1, int32Type);
    if (encoding.dictionary)
        thrift.i32List(2, {plainEncoding, rleEncoding, rleDictionaryEncoding});
    else
        thrift.i32List(2, {plainEncoding, rleEncoding});
    thrift.binaryList(3, {"Attr" + std::to_string(column + 1)});
    thrift.i32(4, codec);
    thrift.i64(5, static_cast<int64_t>(rows));
    thrift.i64(6, static_cast<int64_t>(info.uncompressedBytes));
    thrift.i64(7, static_cast<int64_t>(info.compressedBytes));
    thrift.i64(9, static_cast<int64_t>(groupOffset + info.dataStart));
    if (encoding.dictionary) thrift.i64(11, static_cast<int64_t>(groupOffset + info.start));
    thrift.beginStruct(12);  // Statistics: the old min and max too, for older readers
    const std::string most = littleEndian(info.most);
    const std::string least = littleEndian(info.least);
    thrift.binary(1, most);
    thrift.binary(2, least);
    thrift.i64(3, 0);
    thrift.binary(5, most);
    thrift.binary(6, least);
    thrift.endStruct();
    thrift.endStruct();
    thrift.endStruct();
}

}  // namespace

std::string parquetFooter(const footerContents& contents)
{
    const size_t columns = contents.columns.size();
    const size_t groups = contents.groupOffsets.size();
    std::string footer;
    thriftWriter thrift(footer);
    thrift.i32(1, 1);
    schema(thrift, columns);
    thrift.i64(3, static_cast<int64_t>(contents.records));
    thrift.beginStructList(4, static_cast<uint32_t>(groups));
    for (size_t g = 0; g < groups; ++g) {
        const uint64_t first = g * contents.groupRecords;
        const uint64_t rows = std::min(contents.groupRecords, contents.records - first);
        const columnChunkInfo* chunks = contents.chunks.data() + g * columns;
        uint64_t plainBytes = 0;
        uint64_t storedBytes = 0;
        thrift.beginElement();
        thrift.beginStructList(1, static_cast<uint32_t>(columns));
        for (size_t a = 0; a < columns; ++a) {
            columnChunk(thrift, contents.columns[a], chunks[a], contents.codec, contents.groupOffsets[g], rows, a);
            plainBytes += chunks[a].uncompressedBytes;
            storedBytes += chunks[a].compressedBytes;
        }
        thrift.i64(2, static_cast<int64_t>(plainBytes));
        thrift.i64(3, static_cast<int64_t>(rows));
        thrift.i64(5, static_cast<int64_t>(contents.groupOffsets[g]));
        thrift.i64(6, static_cast<int64_t>(storedBytes));
        thrift.i16(7, static_cast<int16_t>(g));
        thrift.endStruct();
    }
    thrift.beginStructList(5, static_cast<uint32_t>(contents.keyValues.size()));
    for (const auto& [key, value] : contents.keyValues) {
        thrift.beginElement();
        thrift.binary(1, key);
        thrift.binary(2, value);
        thrift.endStruct();
    }
    thrift.binary(6, contents.createdBy);
    thrift.beginStructList(7, static_cast<uint32_t>(columns));
    for (size_t a = 0; a < columns; ++a) {
        thrift.beginElement();
        thrift.beginStruct(1);  // TYPE_ORDER: signed order of the INT32 values
        thrift.endStruct();
        thrift.endStruct();
    }
    thrift.endMessage();
    const uint32_t length = static_cast<uint32_t>(footer.size());
    char tail[8];
    std::memcpy(tail, &length, 4);
    std::memcpy(tail + 4, "PAR1", 4);
    footer.append(tail, 8);
    return footer;
}
