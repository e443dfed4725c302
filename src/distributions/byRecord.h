// For the distributions whose value is a function of the record's number
// (sorted, cycle): a block of cells filled either record by record (blocks
// of several whole records), or column by column along the records (records
// wider than half a block).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Whether the cells of a block of count cells are filled record by record,
// from a record of values kept on the stack.
inline bool byWholeRecords(size_t attributes, size_t count)
{
    return attributes <= count / 2 && attributes <= 1024;
}

// Calls fill(index, record, out, cells) for each attribute of the cells
// [cell, cell + count) of the dataset, whose first is of attribute first:
// index is first plus the attribute's place among them (for the samplers'
// cyclic tables), record the number (from 0) of the record of its first
// cell, out that cell's place in values, and cells how many of them there
// are, every attributes-th from out.
template <typename columnFiller>
void fillByColumn(uint64_t cell, size_t first, size_t attributes, uint32_t* values, size_t count, columnFiller&& fill)
{
    const uint64_t record = cell / attributes;
    const size_t columns = count < attributes ? count : attributes;
    for (size_t s = 0; s < columns; ++s)
        fill(first + s, record + (first + s >= attributes ? 1 : 0), values + s, (count - s + attributes - 1) / attributes);
}

// Copies cells values (cells at most records' worth) from the record
// written at values, first one record (from record), then doubling what is
// written, so that a block of equal records takes a few copies.
inline void repeatRecord(uint32_t* values, const uint32_t* record, size_t attributes, size_t cells)
{
    size_t written = attributes < cells ? attributes : cells;
    memcpy(values, record, written * sizeof *values);
    while (written < cells) {
        const size_t more = written < cells - written ? written : cells - written;
        memcpy(values + written, values, more * sizeof *values);
        written += more;
    }
}

// values[i] = from[i] + step for count cells, the ranges apart (vectorized).
inline void addedTo(const uint32_t* __restrict from, uint32_t* __restrict to, size_t count, uint32_t step)
{
    for (size_t i = 0; i < count; ++i) to[i] = from[i] + step;
}

// As repeatRecord, each record one more than the one before in every
// attribute: doubling what is written, each copy raised by its records.
inline void countUpRecord(uint32_t* values, const uint32_t* record, size_t attributes, size_t cells)
{
    size_t written = attributes < cells ? attributes : cells;
    memcpy(values, record, written * sizeof *values);
    while (written < cells) {
        const size_t more = written < cells - written ? written : cells - written;
        addedTo(values, values + written, more, static_cast<uint32_t>(written / attributes));
        written += more;
    }
}
