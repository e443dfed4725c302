// The FileMetaData of a Parquet file in Thrift's compact protocol, the
// fields in the order and with the ids of parquet.thrift: the key column Id
// (INT64) where there is one, then the attributes (INT32, OPTIONAL where
// their cells may be NULL).

#include "formats/parquet/footer.h"

#include <algorithm>
#include <cstring>

#include "formats/parquet/thriftCompact.h"
#include "formats/recordFormat.h"

namespace {

enum : int32_t {
    int32Type = 1,
    int64Type = 2,
    requiredRepetition = 0,
    optionalRepetition = 1,
    int32Converted = 17,
    int64Converted = 18
};

// What the schema and the column chunks say of one column.
struct columnKind {
    std::string name;
    bool wide = false;      // INT64 (the key), else INT32
    bool optional = false;
    bool dictionary = false;
    std::vector<int32_t> encodings;
};

columnKind kindOf(const columnEncoding& encoding, size_t attribute)
{
    columnKind kind{"Attr" + std::to_string(attribute + 1), false, encoding.nullable, encoding.dictionary, {}};
    if (encoding.dictionary)
        kind.encodings = {plainEncoding, rleEncoding, rleDictionaryEncoding};
    else
        kind.encodings = {plainEncoding, rleEncoding};
    return kind;
}

columnKind keyKind()
{
    return {keyName, true, false, false, {deltaBinaryPackedEncoding, rleEncoding}};
}

std::string littleEndian(int64_t value, bool wide)
{
    char bytes[8];
    if (wide) {
        std::memcpy(bytes, &value, 8);
        return std::string(bytes, 8);
    }
    const int32_t narrow = static_cast<int32_t>(value);
    std::memcpy(bytes, &narrow, 4);
    return std::string(bytes, 4);
}

void schema(thriftWriter& thrift, std::span<const columnKind> columns)
{
    thrift.beginStructList(2, static_cast<uint32_t>(columns.size() + 1));
    thrift.beginElement();
    thrift.binary(4, "schema");
    thrift.i32(5, static_cast<int32_t>(columns.size()));
    thrift.endStruct();
    for (const columnKind& column : columns) {
        thrift.beginElement();
        thrift.i32(1, column.wide ? int64Type : int32Type);
        thrift.i32(3, column.optional ? optionalRepetition : requiredRepetition);
        thrift.binary(4, column.name);
        thrift.i32(6, column.wide ? int64Converted : int32Converted);
        thrift.beginStruct(10);  // LogicalType, the INTEGER member
        thrift.beginStruct(10);
        thrift.i8(1, column.wide ? 64 : 32);
        thrift.boolean(2, true);
        thrift.endStruct();
        thrift.endStruct();
        thrift.endStruct();
    }
}

void columnChunk(thriftWriter& thrift, const columnKind& column, const columnChunkInfo& info, parquetCodec codec,
                 uint64_t groupOffset, uint64_t rows)
{
    thrift.beginElement();
    thrift.i64(2, static_cast<int64_t>(groupOffset + info.start));
    thrift.beginStruct(3);  // ColumnMetaData
    thrift.i32(1, column.wide ? int64Type : int32Type);
    thrift.i32List(2, column.encodings);
    thrift.binaryList(3, {column.name});
    thrift.i32(4, static_cast<int32_t>(codec));
    thrift.i64(5, static_cast<int64_t>(rows));
    thrift.i64(6, static_cast<int64_t>(info.uncompressedBytes));
    thrift.i64(7, static_cast<int64_t>(info.compressedBytes));
    thrift.i64(9, static_cast<int64_t>(groupOffset + info.dataStart));
    if (column.dictionary) thrift.i64(11, static_cast<int64_t>(groupOffset + info.start));
    // Statistics: the old min and max too, for older readers; none where
    // every value is NULL.
    thrift.beginStruct(12);
    const bool ends = info.nulls < rows;
    const std::string most = littleEndian(info.most, column.wide);
    const std::string least = littleEndian(info.least, column.wide);
    if (ends) {
        thrift.binary(1, most);
        thrift.binary(2, least);
    }
    thrift.i64(3, static_cast<int64_t>(info.nulls));
    if (ends) {
        thrift.binary(5, most);
        thrift.binary(6, least);
    }
    thrift.endStruct();
    thrift.endStruct();
    thrift.endStruct();
}

// Row group g: its column chunks, sizes, rows and place.
void rowGroup(thriftWriter& thrift, std::span<const columnKind> kinds, const footerContents& contents, size_t g)
{
    const size_t columns = kinds.size();
    const uint64_t first = g * contents.groupRecords;
    const uint64_t rows = std::min(contents.groupRecords, contents.records - first);
    const columnChunkInfo* chunks = contents.chunks.data() + g * columns;
    uint64_t plainBytes = 0;
    uint64_t storedBytes = 0;
    thrift.beginElement();
    thrift.beginStructList(1, static_cast<uint32_t>(columns));
    for (size_t a = 0; a < columns; ++a) {
        columnChunk(thrift, kinds[a], chunks[a], contents.codec, contents.groupOffsets[g], rows);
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

}  // namespace

std::string parquetFooter(const footerContents& contents)
{
    std::vector<columnKind> kinds;
    if (contents.key) kinds.push_back(keyKind());
    for (size_t a = 0; a < contents.columns.size(); ++a) kinds.push_back(kindOf(contents.columns[a], a));
    const size_t columns = kinds.size();
    const size_t groups = contents.groupOffsets.size();
    std::string footer;
    thriftWriter thrift(footer);
    thrift.i32(1, 1);
    schema(thrift, kinds);
    thrift.i64(3, static_cast<int64_t>(contents.records));
    thrift.beginStructList(4, static_cast<uint32_t>(groups));
    for (size_t g = 0; g < groups; ++g) rowGroup(thrift, kinds, contents, g);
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
        thrift.beginStruct(1);  // TYPE_ORDER: signed order of the integers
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
