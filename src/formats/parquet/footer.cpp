// The page index and the FileMetaData of a Parquet file in Thrift's compact
// protocol, the fields in the order and with the ids of parquet.thrift: the
// key column Id (INT64) where there is one, then the attributes (INT32, or
// their types' physical and logical types; OPTIONAL where their cells may be
// NULL).

#include "formats/parquet/footer.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "formats/parquet/thriftCompact.h"
#include "formats/parquet/typedValues.h"
#include "formats/recordFormat.h"

namespace {

enum : int32_t {
    int32Type = 1,
    int64Type = 2,
    byteArrayType = 6,
    fixedLengthType = 7,
    requiredRepetition = 0,
    optionalRepetition = 1,
    utf8Converted = 0,
    decimalConverted = 5,
    dateConverted = 6,
    timestampMillisConverted = 9,
    timestampMicrosConverted = 10,
    int32Converted = 17,
    int64Converted = 18,
    dataPageType = 0,
    dictionaryPageType = 2,
    unorderedBoundary = 0,
    ascendingBoundary = 1
};

// What the schema and the column chunks say of one column.
struct columnKind {
    std::string name;
    bool wide = false;      // INT64 (the key), else INT32 but for a typed column
    bool optional = false;
    bool dictionary = false;
    std::vector<int32_t> encodings;
    int32_t dataEncoding = plainEncoding;  // of its data pages
    const typedValues* typed = nullptr;    // --type's values; null: the values v
};

// Its name from names (Attr1..AttrN where there are none).
columnKind kindOf(const columnEncoding& encoding, size_t attribute, std::span<const std::string> names)
{
    std::string name = attribute < names.size() ? names[attribute] : "Attr" + std::to_string(attribute + 1);
    columnKind kind{std::move(name), false, encoding.nullable, encoding.dictionary, {}};
    kind.typed = encoding.typed;
    if (encoding.dictionary) {
        kind.encodings = {plainEncoding, rleEncoding, rleDictionaryEncoding};
        kind.dataEncoding = rleDictionaryEncoding;
    } else if (encoding.delta) {
        kind.encodings = {deltaBinaryPackedEncoding, rleEncoding};
        kind.dataEncoding = deltaBinaryPackedEncoding;
    } else {
        kind.encodings = {plainEncoding, rleEncoding};
    }
    return kind;
}

columnKind keyKind()
{
    return {keyName, true, false, false, {deltaBinaryPackedEncoding, rleEncoding}, deltaBinaryPackedEncoding};
}

// Parquet's physical type of a column.
int32_t physicalType(const columnKind& column)
{
    if (column.wide) return int64Type;
    if (column.typed == nullptr) return int32Type;
    switch (column.typed->storage) {
    case storedAs::int32:
        return int32Type;
    case storedAs::int64:
        return int64Type;
    case storedAs::byteArray:
        return byteArrayType;
    case storedAs::fixed16:
        break;
    }
    return fixedLengthType;
}

// Whether the old min and max of the statistics (compared as signed) may be
// given: for numbers, not for texts and UUIDs.
bool signedEnds(const columnKind& column)
{
    return column.typed == nullptr || column.typed->orderedByValue;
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

// The bytes of an end of a column: of the value v (its typed value's bytes
// for a typed column), or of the key's number.
std::string endBytes(const columnKind& column, int64_t value)
{
    if (column.typed != nullptr) return statisticBytes(*column.typed, static_cast<uint32_t>(value));
    return littleEndian(value, column.wide);
}

// Where one column chunk's ColumnIndex and OffsetIndex lie in the file.
struct indexPlace {
    uint64_t columnIndex = 0;
    uint64_t columnIndexBytes = 0;
    uint64_t offsetIndex = 0;
    uint64_t offsetIndexBytes = 0;
};

// The rows of a row group, and of data page `page` of its chunks.
uint64_t groupRows(const footerContents& contents, size_t g)
{
    return std::min(contents.groupRecords, contents.records - g * contents.groupRecords);
}

uint64_t pageRows(uint64_t rows, uint32_t page)
{
    return std::min(pageValues, rows - page * pageValues);
}

// The ColumnIndex of a chunk of rows rows: per data page whether it holds
// only NULLs, its least and largest value (none for such a page), and its
// NULLs; the key's ends follow from its first number, and only the key's
// ascend from page to page.
void columnIndex(std::string& out, const columnKind& column, const columnChunkInfo& info, uint64_t rows)
{
    std::vector<bool> nullPages;
    std::vector<std::string> least, most;
    std::vector<int64_t> nulls;
    for (uint32_t page = 0; page < info.dataPages; ++page) {
        const pageFacts& facts = info.pages[page];
        const bool empty = facts.nulls == pageRows(rows, page);
        int64_t low = facts.least;
        int64_t high = facts.most;
        if (column.wide) {
            low = info.least + static_cast<int64_t>(page * pageValues);
            high = low + static_cast<int64_t>(pageRows(rows, page)) - 1;
        }
        nullPages.push_back(empty);
        least.push_back(empty ? std::string() : endBytes(column, low));
        most.push_back(empty ? std::string() : endBytes(column, high));
        nulls.push_back(facts.nulls);
    }
    thriftWriter thrift(out);
    thrift.boolList(1, nullPages);
    thrift.binaryList(2, least);
    thrift.binaryList(3, most);
    thrift.i32(4, column.wide ? ascendingBoundary : unorderedBoundary);
    thrift.i64List(5, nulls);
    thrift.endMessage();
}

// The OffsetIndex of a chunk: where each data page begins in the file, its
// bytes with its header, and its first row within the row group.
void offsetIndex(std::string& out, const columnChunkInfo& info, uint64_t groupOffset)
{
    thriftWriter thrift(out);
    thrift.beginStructList(1, info.dataPages);
    uint64_t at = groupOffset + info.dataStart;
    for (uint32_t page = 0; page < info.dataPages; ++page) {
        thrift.beginElement();
        thrift.i64(1, static_cast<int64_t>(at));
        thrift.i32(2, static_cast<int32_t>(info.pages[page].bytes));
        thrift.i64(3, static_cast<int64_t>(page * pageValues));
        thrift.endStruct();
        at += info.pages[page].bytes;
    }
    thrift.endMessage();
}

// The page index: every chunk's ColumnIndex, then every one's OffsetIndex,
// from contents.indexStart on; returns where each chunk's lie.
std::vector<indexPlace> pageIndex(std::string& out, std::span<const columnKind> kinds, const footerContents& contents)
{
    const size_t columns = kinds.size();
    std::vector<indexPlace> places(contents.chunks.size());
    for (size_t i = 0; i < places.size(); ++i) {
        const size_t before = out.size();
        columnIndex(out, kinds[i % columns], contents.chunks[i], groupRows(contents, i / columns));
        places[i].columnIndex = contents.indexStart + before;
        places[i].columnIndexBytes = out.size() - before;
    }
    for (size_t i = 0; i < places.size(); ++i) {
        const size_t before = out.size();
        offsetIndex(out, contents.chunks[i], contents.groupOffsets[i / columns]);
        places[i].offsetIndex = contents.indexStart + before;
        places[i].offsetIndexBytes = out.size() - before;
    }
    return places;
}

// A signed integer's converted type and LogicalType, INTEGER.
void integerType(thriftWriter& thrift, bool wide)
{
    thrift.i32(6, wide ? int64Converted : int32Converted);
    thrift.beginStruct(10);
    thrift.beginStruct(10);
    thrift.i8(1, wide ? 64 : 32);
    thrift.boolean(2, true);
    thrift.endStruct();
    thrift.endStruct();
}

// The converted type (where there is one), the decimal's scale and precision
// and the LogicalType of a typed column but an integer's: one member of the
// union, with its own fields.
void typedLogicalType(thriftWriter& thrift, const typedValues& typed)
{
    const columnType& type = typed.type;
    const int32_t scale = static_cast<int32_t>(type.digits);
    const int32_t precision = static_cast<int32_t>(std::max<size_t>(decimalDigits(typed.cardinality), type.digits));
    switch (type.entry->logical) {
    case logicalKind::integer:
        break;
    case logicalKind::date:
        thrift.i32(6, dateConverted);
        thrift.beginStruct(10);
        thrift.beginStruct(6);
        break;
    case logicalKind::timestamp:
        if (type.digits == 3) thrift.i32(6, timestampMillisConverted);
        if (type.digits == 6) thrift.i32(6, timestampMicrosConverted);
        thrift.beginStruct(10);
        thrift.beginStruct(8);
        thrift.boolean(1, false);  // not adjusted to UTC: a local time
        thrift.beginStruct(2);     // TimeUnit: MILLIS, MICROS or NANOS
        thrift.beginStruct(type.digits == 3 ? 1 : type.digits == 6 ? 2 : 3);
        thrift.endStruct();
        thrift.endStruct();
        break;
    case logicalKind::decimal:
        thrift.i32(6, decimalConverted);
        thrift.i32(7, scale);
        thrift.i32(8, precision);
        thrift.beginStruct(10);
        thrift.beginStruct(5);
        thrift.i32(1, scale);
        thrift.i32(2, precision);
        break;
    case logicalKind::string:
        thrift.i32(6, utf8Converted);
        thrift.beginStruct(10);
        thrift.beginStruct(1);
        break;
    case logicalKind::uuid:
        thrift.beginStruct(10);
        thrift.beginStruct(14);
        break;
    }
    thrift.endStruct();
    thrift.endStruct();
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
        thrift.i32(1, physicalType(column));
        if (physicalType(column) == fixedLengthType) thrift.i32(2, 16);
        thrift.i32(3, column.optional ? optionalRepetition : requiredRepetition);
        thrift.binary(4, column.name);
        if (column.typed == nullptr || column.typed->type.entry->logical == logicalKind::integer)
            integerType(thrift, physicalType(column) == int64Type);
        else
            typedLogicalType(thrift, *column.typed);
        thrift.endStruct();
    }
}

// Statistics: the old min and max too, for older readers; none where every
// value is NULL.
void statistics(thriftWriter& thrift, const columnKind& column, const columnChunkInfo& info, uint64_t rows)
{
    thrift.beginStruct(12);
    const bool ends = info.nulls < rows;
    const std::string most = ends ? endBytes(column, info.most) : std::string();
    const std::string least = ends ? endBytes(column, info.least) : std::string();
    if (ends && signedEnds(column)) {
        thrift.binary(1, most);
        thrift.binary(2, least);
    }
    thrift.i64(3, static_cast<int64_t>(info.nulls));
    if (ends) {
        thrift.binary(5, most);
        thrift.binary(6, least);
    }
    thrift.endStruct();
}

// The pages of each type and encoding: the dictionary page, then the data pages.
void encodingStats(thriftWriter& thrift, const columnKind& column, const columnChunkInfo& info)
{
    thrift.beginStructList(13, column.dictionary ? 2 : 1);
    if (column.dictionary) {
        thrift.beginElement();
        thrift.i32(1, dictionaryPageType);
        thrift.i32(2, plainEncoding);
        thrift.i32(3, 1);
        thrift.endStruct();
    }
    thrift.beginElement();
    thrift.i32(1, dataPageType);
    thrift.i32(2, column.dataEncoding);
    thrift.i32(3, static_cast<int32_t>(info.dataPages));
    thrift.endStruct();
}

void columnChunk(thriftWriter& thrift, const columnKind& column, const columnChunkInfo& info, const indexPlace& place,
                 parquetCodec codec, uint64_t groupOffset, uint64_t rows)
{
    thrift.beginElement();
    thrift.i64(2, static_cast<int64_t>(groupOffset + info.start));
    thrift.beginStruct(3);  // ColumnMetaData
    thrift.i32(1, physicalType(column));
    thrift.i32List(2, column.encodings);
    thrift.binaryList(3, {column.name});
    thrift.i32(4, static_cast<int32_t>(codec));
    thrift.i64(5, static_cast<int64_t>(rows));
    thrift.i64(6, static_cast<int64_t>(info.uncompressedBytes));
    thrift.i64(7, static_cast<int64_t>(info.compressedBytes));
    thrift.i64(9, static_cast<int64_t>(groupOffset + info.dataStart));
    if (column.dictionary) thrift.i64(11, static_cast<int64_t>(groupOffset + info.start));
    statistics(thrift, column, info, rows);
    encodingStats(thrift, column, info);
    thrift.endStruct();
    thrift.i64(4, static_cast<int64_t>(place.offsetIndex));
    thrift.i32(5, static_cast<int32_t>(place.offsetIndexBytes));
    thrift.i64(6, static_cast<int64_t>(place.columnIndex));
    thrift.i32(7, static_cast<int32_t>(place.columnIndexBytes));
    thrift.endStruct();
}

// Row group g: its column chunks, sizes, rows, order (by the key, where there
// is one) and place.
void rowGroup(thriftWriter& thrift, std::span<const columnKind> kinds, const footerContents& contents,
              std::span<const indexPlace> places, size_t g)
{
    const size_t columns = kinds.size();
    const uint64_t rows = groupRows(contents, g);
    const columnChunkInfo* chunks = contents.chunks.data() + g * columns;
    uint64_t plainBytes = 0;
    uint64_t storedBytes = 0;
    thrift.beginElement();
    thrift.beginStructList(1, static_cast<uint32_t>(columns));
    for (size_t a = 0; a < columns; ++a) {
        columnChunk(thrift, kinds[a], chunks[a], places[g * columns + a], contents.codec, contents.groupOffsets[g], rows);
        plainBytes += chunks[a].uncompressedBytes;
        storedBytes += chunks[a].compressedBytes;
    }
    thrift.i64(2, static_cast<int64_t>(plainBytes));
    thrift.i64(3, static_cast<int64_t>(rows));
    if (contents.key) {
        thrift.beginStructList(4, 1);  // SortingColumn: Id, ascending
        thrift.beginElement();
        thrift.i32(1, 0);
        thrift.boolean(2, false);
        thrift.boolean(3, false);
        thrift.endStruct();
    }
    thrift.i64(5, static_cast<int64_t>(contents.groupOffsets[g]));
    thrift.i64(6, static_cast<int64_t>(storedBytes));
    thrift.i16(7, static_cast<int16_t>(g));
    thrift.endStruct();
}

void fileMetaData(thriftWriter& thrift, std::span<const columnKind> kinds, const footerContents& contents,
                  std::span<const indexPlace> places)
{
    const size_t groups = contents.groupOffsets.size();
    thrift.i32(1, 1);
    schema(thrift, kinds);
    thrift.i64(3, static_cast<int64_t>(contents.records));
    thrift.beginStructList(4, static_cast<uint32_t>(groups));
    for (size_t g = 0; g < groups; ++g) rowGroup(thrift, kinds, contents, places, g);
    thrift.beginStructList(5, static_cast<uint32_t>(contents.keyValues.size()));
    for (const auto& [key, value] : contents.keyValues) {
        thrift.beginElement();
        thrift.binary(1, key);
        thrift.binary(2, value);
        thrift.endStruct();
    }
    thrift.binary(6, contents.createdBy);
    thrift.beginStructList(7, static_cast<uint32_t>(kinds.size()));
    for (size_t a = 0; a < kinds.size(); ++a) {
        thrift.beginElement();
        thrift.beginStruct(1);  // TYPE_ORDER: signed order of the integers, unsigned bytes of texts and UUIDs
        thrift.endStruct();
        thrift.endStruct();
    }
    thrift.endMessage();
}

}  // namespace

std::string parquetEpilogue(const footerContents& contents)
{
    std::vector<columnKind> kinds;
    if (contents.key) kinds.push_back(keyKind());
    for (size_t a = 0; a < contents.columns.size(); ++a) kinds.push_back(kindOf(contents.columns[a], a, contents.names));
    std::string epilogue;
    const std::vector<indexPlace> places = pageIndex(epilogue, kinds, contents);
    const size_t footerStart = epilogue.size();
    thriftWriter thrift(epilogue);
    fileMetaData(thrift, kinds, contents, places);
    const uint32_t length = static_cast<uint32_t>(epilogue.size() - footerStart);
    char tail[8];
    std::memcpy(tail, &length, 4);
    std::memcpy(tail + 4, "PAR1", 4);
    epilogue.append(tail, 8);
    return epilogue;
}

namespace {

// Bounds on the bytes of each part of the epilogue, from the most that each
// field takes (a field header a byte, a varint of 64 bits 10, of 32 bits 5),
// rounded up well. A column chunk: its offsets and sizes (seven of 11
// bytes), its name (up to Attr4294967295), encodings and codec, statistics
// (four ends of 10 bytes and the null count), encoding stats (two of 11) and
// the places of its indexes, about 210 bytes.
constexpr uint64_t chunkBytes = 256;
// A row group's sizes, rows, place, ordinal and sorting column, and the
// header of its list of chunks: about 65.
constexpr uint64_t groupBytes = 128;
// A column's schema element (about 30) and column order (3), and its share of
// the metadata of how the file was made: its cardinality twice, its
// distribution twice (at most 11 + 18 and 18 bytes), about 70.
constexpr uint64_t columnBytes = 256;
// The rest: the file's own fields, created_by, the made-from command's fixed
// options and the --missing list as given (one argument of the command line,
// at most 128 KiB).
constexpr uint64_t fileBytes = uint64_t{1} << 20;
// A chunk's ColumnIndex and OffsetIndex without their pages (their list
// headers, the boundary order), about 40; and per data page a bool, two ends
// of 8 bytes and a null count, and an offset, a size and a first row, about 60.
constexpr uint64_t chunkIndexBytes = 64;
constexpr uint64_t pageIndexBytes = 64;

uint64_t saturatingProduct(uint64_t a, uint64_t b)
{
    uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

uint64_t saturatingSum(std::initializer_list<uint64_t> terms)
{
    uint64_t sum = 0;
    for (uint64_t term : terms)
        if (__builtin_add_overflow(sum, term, &sum)) return UINT64_MAX;
    return sum;
}

}  // namespace

uint64_t mostEpilogueBytes(uint64_t attributes, bool key, uint64_t records, uint64_t groups,
                           const epilogueWidths& widths)
{
    const uint64_t columns = attributes + (key ? 1 : 0);
    const uint64_t chunks = saturatingProduct(columns, groups);
    // A group of r rows has ceil(r / pageValues) <= r / pageValues + 1 data
    // pages in each column.
    const uint64_t pages = saturatingProduct(columns, saturatingSum({records / pageValues, groups}));
    // Past the widths that the bounds above hold: a name past Attr4294967295
    // (in each chunk and in the schema), a statistic's end past 8 bytes (four
    // in a chunk, two a page), each with its longer length.
    const uint64_t name = widths.name > 14 ? widths.name - 14 + 5 : 0;
    const uint64_t end = widths.end > 8 ? widths.end - 8 + 5 : 0;
    return saturatingSum({saturatingProduct(chunks, saturatingSum({chunkBytes + chunkIndexBytes, name,
                                                                   saturatingProduct(4, end)})),
                          saturatingProduct(pages, saturatingSum({pageIndexBytes, saturatingProduct(2, end)})),
                          saturatingProduct(groups, groupBytes),
                          saturatingProduct(attributes, saturatingSum({columnBytes, name})), fileBytes,
                          widths.madeFrom});
}
