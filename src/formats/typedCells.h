// The texts of typed columns (--type) in a text format: per attribute,
// looked up in a table of slots where it is small enough (one copy of a
// slot, its length in its last byte), else listed one after the other (long
// labels) or written by the type as the cell comes (large cardinalities).
// Columns of the same type and cardinality share one table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "types/columnType.h"

struct formatEntry;

// The bytes past its end that a typed cell's copy may write.
constexpr size_t typedOverrun = 64;

struct typedColumn {
    enum class kind { slots, listed, written };
    kind how = kind::slots;
    // slots: the text and separator of value v (0: NULL) at v << shift, the
    // length in the slot's last byte.
    const char* slots = nullptr;
    unsigned shift = 0;
    // listed: the text and separator of v at listed[starts[v]], to starts[v + 1].
    const char* listed = nullptr;
    const uint64_t* starts = nullptr;
    // written: the type's own text, between double quotes where quoted.
    const columnType* type = nullptr;
    bool quoted = false;
    // A NULL's text and separator (at most 8 bytes), and the separator.
    char nullCell[8] = {};
    unsigned nullBytes = 0;
    char separator = ',';
    // written and not quoted: the type's own writer of a value's text.
    char* (*writeText)(const columnType& type, uint32_t v, char* out) = nullptr;
    // written, not quoted, with a writer of many: how many columns from this
    // one on share it (itself included); 0 where none.
    uint32_t sameWriter = 0;
    // Writes the cell of v as its kind says; returns the end of its text.
    char* (*put)(const typedColumn& column, uint32_t v, char* out) = nullptr;
};

struct typedCells {
    std::vector<typedColumn> columns;  // one per attribute
    bool allSlots = true;              // every column looked up in slots
    size_t slotBytes = 0;              // the widest slot
    // Where every column is looked up in slots of one width: 1 << uniformShift
    // bytes (0: not so), and each column's table, one per attribute.
    unsigned uniformShift = 0;
    std::vector<const char*> slotBases;
    std::string nullCell;              // a NULL's text and separator
    char separator = ',';
    // What the columns point into.
    std::vector<std::shared_ptr<const std::vector<char>>> tables;
    std::vector<std::shared_ptr<const std::vector<uint64_t>>> starts;
    std::vector<std::shared_ptr<const columnType>> types;
};

// The cell texts of the attributes of types and cardinalities in format,
// each followed by separator. Throws std::bad_alloc.
typedCells makeTypedCells(const formatEntry& format, std::span<const columnType> types,
                          std::span<const uint32_t> cardinalities, char separator);

// The most bytes of one cell of type and cardinality c in format, its
// separator included (but not its field name).
size_t widestTypedCell(const formatEntry& format, const columnType& type, uint32_t c, char separator);

// A looked-up cell: copies the widest slot (most bytes), returns the end of its text.
template <size_t most>
inline char* putSlot(const typedColumn& column, uint32_t v, char* out)
{
    const char* slot = column.slots + (size_t{v} << column.shift);
    memcpy(out, slot, most);
    return out + static_cast<unsigned char>(slot[(size_t{1} << column.shift) - 1]);
}

// A looked-up cell where every slot is slotBytes wide.
template <size_t slotBytes>
inline char* putUniformSlot(const char* slots, uint32_t v, char* out)
{
    const char* slot = slots + size_t{v} * slotBytes;
    memcpy(out, slot, slotBytes);
    return out + static_cast<unsigned char>(slot[slotBytes - 1]);
}

// Any cell, of any kind.
inline char* putTyped(const typedColumn& column, uint32_t v, char* out)
{
    return column.put(column, v, out);
}
