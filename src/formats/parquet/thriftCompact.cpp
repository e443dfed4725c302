// Thrift's compact protocol: field headers as deltas of their ids, integers
// as zigzag varints, lists with their element type in the header.

#include "formats/parquet/thriftCompact.h"

#include "formats/parquet/varint.h"

namespace {

// The compact protocol's type codes.
enum : uint8_t {
    booleanTrue = 1,
    booleanFalse = 2,
    byteType = 3,
    i16Type = 4,
    i32Type = 5,
    i64Type = 6,
    binaryType = 8,
    listType = 9,
    structType = 12,
};

}  // namespace

void thriftWriter::varint(uint64_t value)
{
    // putVarint returns the position just past its last byte, so the difference is the encoded
    // length and only the bytes used are appended.
    char bytes[mostVarintBytes];
    out_.append(bytes, static_cast<size_t>(putVarint(value, bytes) - bytes));
}

void thriftWriter::signedVarint(int64_t value)
{
    // Zigzag folds the sign into the lowest bit, -1 to 1 and 1 to 2, so small negative values stay
    // short too.
    varint(zigzag(value));
}

void thriftWriter::fieldHeader(int16_t id, uint8_t type)
{
    const int delta = id - last_;
    // With last_ at 1, an i32 field of id 3 has delta 2 and becomes the single byte 0x25. A
    // repeated, lower or distant id takes the long form, whose zero upper half tells a reader that
    // the full id follows.
    if (delta > 0 && delta <= 15) {
        out_ += static_cast<char>((delta << 4) | type);
    } else {
        out_ += static_cast<char>(type);
        signedVarint(id);
    }
    last_ = id;
}

void thriftWriter::listHeader(uint32_t count, uint8_t type)
{
    // An upper half of 15 marks the long form, so 14 is the largest count that fits in the header:
    // three i32s give 0x35.
    if (count < 15) {
        out_ += static_cast<char>((count << 4) | type);
    } else {
        out_ += static_cast<char>(0xF0 | type);
        varint(count);
    }
}

void thriftWriter::i8(int16_t id, int8_t value)
{
    fieldHeader(id, byteType);
    out_ += static_cast<char>(value);
}

void thriftWriter::integer(int16_t id, uint8_t type, int64_t value)
{
    fieldHeader(id, type);
    signedVarint(value);
}

void thriftWriter::i16(int16_t id, int16_t value)
{
    integer(id, i16Type, value);
}

void thriftWriter::i32(int16_t id, int32_t value)
{
    integer(id, i32Type, value);
}

void thriftWriter::i64(int16_t id, int64_t value)
{
    integer(id, i64Type, value);
}

void thriftWriter::boolean(int16_t id, bool value)
{
    // The type code carries the value, so no byte follows the header.
    fieldHeader(id, value ? booleanTrue : booleanFalse);
}

void thriftWriter::binary(int16_t id, std::string_view bytes)
{
    fieldHeader(id, binaryType);
    varint(bytes.size());
    out_.append(bytes);
}

void thriftWriter::beginStruct(int16_t id)
{
    fieldHeader(id, structType);
    // Saved after the header is written, so last_ is this struct's own id and the next sibling's
    // delta counts from it once endStruct restores it.
    outer_.push_back(last_);
    last_ = 0;
}

void thriftWriter::endStruct()
{
    // A zero byte ends the struct's fields. Each call must match an earlier beginStruct or
    // beginElement, since outer_ must not be empty here.
    out_ += '\0';
    last_ = outer_.back();
    outer_.pop_back();
}

// The caller then writes exactly count elements, each between beginElement and endStruct.
void thriftWriter::beginStructList(int16_t id, uint32_t count)
{
    fieldHeader(id, listType);
    listHeader(count, structType);
}

void thriftWriter::beginElement()
{
    // Elements have no field header, but their ids restart from 0 just as in a nested struct.
    outer_.push_back(last_);
    last_ = 0;
}

void thriftWriter::i32List(int16_t id, const std::vector<int32_t>& values)
{
    fieldHeader(id, listType);
    listHeader(static_cast<uint32_t>(values.size()), i32Type);
    for (int32_t value : values) signedVarint(value);
}

void thriftWriter::i64List(int16_t id, const std::vector<int64_t>& values)
{
    fieldHeader(id, listType);
    listHeader(static_cast<uint32_t>(values.size()), i64Type);
    for (int64_t value : values) signedVarint(value);
}

// A list's booleans take a byte each, the codes of true and false.
void thriftWriter::boolList(int16_t id, const std::vector<bool>& values)
{
    fieldHeader(id, listType);
    listHeader(static_cast<uint32_t>(values.size()), booleanTrue);
    for (bool value : values) out_ += static_cast<char>(value ? booleanTrue : booleanFalse);
}

void thriftWriter::binaryList(int16_t id, const std::vector<std::string>& values)
{
    fieldHeader(id, listType);
    listHeader(static_cast<uint32_t>(values.size()), binaryType);
    for (const std::string& value : values) {
        varint(value.size());
        out_ += value;
    }
}
