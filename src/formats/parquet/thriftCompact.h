// Thrift's compact protocol, the part of it that Parquet's page headers and
// footer need: structs of integers, strings, booleans, lists and structs,
// written front to back into a string.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One message being written. Fields go in increasing order of their ids
// within each struct, as the protocol's short field headers need.
class thriftWriter {
public:
    explicit thriftWriter(std::string& out) : out_(out) {}

    void i8(int16_t id, int8_t value);
    void i16(int16_t id, int16_t value);
    void i32(int16_t id, int32_t value);
    void i64(int16_t id, int64_t value);
    void boolean(int16_t id, bool value);
    void binary(int16_t id, std::string_view bytes);
    // A struct field: its fields follow, then endStruct().
    void beginStruct(int16_t id);
    void endStruct();
    // A list field of count elements of one kind; each struct element is
    // opened with beginElement() and closed with endStruct().
    void beginStructList(int16_t id, uint32_t count);
    void beginElement();
    void i32List(int16_t id, const std::vector<int32_t>& values);
    void i64List(int16_t id, const std::vector<int64_t>& values);
    void boolList(int16_t id, const std::vector<bool>& values);
    void binaryList(int16_t id, const std::vector<std::string>& values);
    // Ends the outermost struct, the message itself.
    void endMessage() { out_ += '\0'; }

private:
    void fieldHeader(int16_t id, uint8_t type);
    // A field of an integer type: 16, 32 or 64 bits are written alike.
    void integer(int16_t id, uint8_t type, int64_t value);
    void listHeader(uint32_t count, uint8_t type);
    void varint(uint64_t value);
    void signedVarint(int64_t value);

    std::string& out_;
    int16_t last_ = 0;
    std::vector<int16_t> outer_;  // the last field id of each enclosing struct
};
