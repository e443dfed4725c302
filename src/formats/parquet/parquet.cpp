// Parquet output format: columns Attr1..AttrN (or as --column-names names
// them) of INT32 values, or of their types' values (--type), OPTIONAL where
// their cells may be NULL, after the key Id with --key, in row groups made
// in slabs of a page by any thread (or whole, where a page of every column
// is too many cells) and written whole in order; "PAR1" first, and last the
// page index and the footer, made from every row group's column chunks and
// pages.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/parquet/columnChunk.h"
#include "formats/parquet/encodings.h"
#include "formats/parquet/footer.h"
#include "formats/parquet/typedValues.h"
#include "formats/recordFormat.h"
#include "version.h"

namespace {

// Readers keep the ordinal of a row group in a signed 16-bit field.
constexpr uint64_t mostRowGroups = 32767;

// Readers take a footer of less than 2 GiB: Arrow's C++ reader (pyarrow,
// pandas) reads the FileMetaData as a Thrift message of at most INT32_MAX
// bytes, Java's (Spark, Hive) reads its length as a signed 32-bit number;
// and each reader holds the whole footer, and more, in memory when it opens
// the file. The page index is counted in too: it is made in memory with the
// footer, after the groups.
constexpr uint64_t mostFooterBytes = uint64_t{1} << 31;

// The fewest records of a default row group: about a million cells, 65536
// records of 10 attributes, 1024 at least.
uint64_t fewestDefaultRecords(uint32_t numberOfAttributes)
{
    uint64_t records = uint64_t{1} << 20;
    while (records > 1024 && records * numberOfAttributes > (uint64_t{1} << 20)) records /= 2;
    return records;
}

// What a thread holds of a group at most, by default: each column's values
// or packed indices as they come and its encoded chunk. Within it, at 15
// threads, with a buffer of each thread's group and the spare ones, a run
// stays under 256 MiB.
constexpr uint64_t groupBudgetBytes = uint64_t{11} << 20;
constexpr uint64_t mostDefaultRecords = uint64_t{1} << 20;

// The bytes that a thread holds of a group of records records, by default:
// a dictionary column without NULLs, its packed indices twice (as they come
// and in its pages) and its dictionary; any other, 4 bytes a value as they
// come and its pages (PLAIN, DELTA_BINARY_PACKED at ⌈log2 c⌉ + 1 bits or so,
// or indices behind their levels). A typed column's values are as wide as
// its type stores them (a text its widest).
uint64_t groupHeldBytes(std::span<const uint32_t> cardinalities, std::span<const uint32_t> missing,
                        std::span<const columnType> types, uint64_t records)
{
    uint64_t bytes = 0;
    for (size_t a = 0; a < cardinalities.size(); ++a) {
        const uint32_t c = cardinalities[a];
        const bool nullable = a < missing.size() && missing[a] != 0;
        const columnEncoding encoding = encodingOf(c, records);
        const uint64_t indices = (records * encoding.bits + 7) / 8;
        if (a < types.size()) {
            const uint64_t width = storedWidth(types[a], c);
            if (uint64_t{c} * width + indices < records * width)
                bytes += (nullable ? 4 * records + records / 8 : indices) + indices + uint64_t{c} * width;
            else
                bytes += 4 * records + records * width;
        } else if (encoding.dictionary) {
            bytes += (nullable ? 4 * records + records / 8 : indices) + indices + uint64_t{4} * c;
        } else if (encoding.delta) {
            bytes += 4 * records + records * (encoding.bits + 1) / 8;
        } else {
            bytes += 8 * records;
        }
    }
    return bytes;
}

// Where every column's page of records is at most this many cells, a group
// is made in slabs of a page, by any threads, and held whole, encoded,
// until its last slab comes: its pages depend only on their own records
// (the dictionary is the identity of 1..c), so the slabs' boundaries
// change no byte.
constexpr uint64_t mostSlabCells = uint64_t{1} << 20;

uint64_t slabRecordsOf(uint32_t numberOfAttributes, uint64_t groupRecords)
{
    if (groupRecords <= pageValues || pageValues * numberOfAttributes > mostSlabCells) return groupRecords;
    return pageValues;
}

// What the run holds of a group made in slabs, by default: its encoded
// bytes, one group's in all, and the dictionaries. Within it, with each
// thread's slab and the spare ones, a run of 15 threads stays under 256 MiB.
constexpr uint64_t sharedGroupBudgetBytes = uint64_t{64} << 20;
constexpr uint64_t mostSharedRecords = uint64_t{1} << 22;

// The encoded bytes of a group of records records made in slabs: per column
// its indices (behind their levels where it has NULLs) and its dictionary,
// or DELTA_BINARY_PACKED's ⌈log2 c⌉ + 1 bits or so, or PLAIN.
uint64_t sharedHeldBytes(std::span<const uint32_t> cardinalities, std::span<const uint32_t> missing,
                         std::span<const columnType> types, uint64_t records)
{
    uint64_t bytes = 0;
    for (size_t a = 0; a < cardinalities.size(); ++a) {
        const uint32_t c = cardinalities[a];
        const bool nullable = a < missing.size() && missing[a] != 0;
        const columnEncoding encoding = encodingOf(c, records);
        const uint64_t indices = (records * encoding.bits + 7) / 8;
        const uint64_t levels = nullable ? records / 8 + 64 * dataPagesOf(records) : 0;
        if (a < types.size()) {
            const uint64_t width = storedWidth(types[a], c);
            const bool dictionary = uint64_t{c} * width + indices < records * width;
            bytes += levels + (dictionary ? indices + uint64_t{c} * width : records * width);
        } else if (encoding.dictionary) {
            bytes += levels + indices + uint64_t{4} * c;
        } else if (encoding.delta) {
            bytes += levels + records * (encoding.bits + 1) / 8 + records / 64;
        } else {
            bytes += levels + 4 * records;
        }
    }
    return bytes;
}

// Row groups by default. Made in slabs: as many whole pages of records as
// the run holds within sharedGroupBudgetBytes, up to 2^22 records, so that
// each column chunk's dictionary weighs little beside its indices. Else (a
// page of every column too many cells) made whole by each thread: as many
// records as a thread can hold within groupBudgetBytes, whole pages of them
// up to 16 (2^20 records), else halves of a page, but never fewer than
// fewestDefaultRecords. Without the cardinalities (before the domain file
// is read) the fewest.
uint64_t defaultGroupRecords(uint32_t numberOfAttributes, std::span<const uint32_t> cardinalities,
                             std::span<const uint32_t> missing, std::span<const columnType> types)
{
    const uint64_t fewest = fewestDefaultRecords(numberOfAttributes);
    if (cardinalities.empty()) return fewest;
    if (slabRecordsOf(numberOfAttributes, mostSharedRecords) < mostSharedRecords) {
        for (uint64_t records = mostSharedRecords; records > pageValues; records -= pageValues)
            if (sharedHeldBytes(cardinalities, missing, types, records) <= sharedGroupBudgetBytes) return records;
        return std::max(fewest, pageValues);
    }
    for (uint64_t records = mostDefaultRecords; records > fewest;
         records -= records > pageValues ? pageValues : records / 2)
        if (groupHeldBytes(cardinalities, missing, types, records) <= groupBudgetBytes) return records;
    return fewest;
}

// Every stride-th of count values from `from`, as PLAIN's bytes at `to`
// (both targets are little-endian), which need not be aligned.
inline void gatherColumn(const uint32_t* from, size_t stride, size_t count, char* to)
{
#pragma GCC unroll 4
    for (size_t r = 0; r < count; ++r) std::memcpy(to + 4 * r, from + r * stride, 4);
}

// Where the column chunks of a slab of records records begin, written
// without compression, after the key's; and the header of its last page.
struct groupShape {
    uint64_t records = 0;
    std::vector<size_t> chunkStart;  // per column, up to the last whose values are gathered in place
    uint64_t lastPage = 0;
    size_t lastHeader = 0;           // of a PLAIN page
};

// The shape of a slab of records records, up to the column before end, its
// chunks with their dictionary pages or without.
groupShape groupShapeOf(const std::vector<columnEncoding>& columns, size_t end, uint64_t records, bool withDictionary);

// What a slab's bytes tell of each of its column chunks (the key's first),
// ahead of their pages, for the group that gathers them.
struct slabColumn {
    uint64_t bytes = 0;
    uint64_t uncompressedBytes = 0;
    uint64_t nulls = 0;
    uint64_t dataPages = 0;
};

struct parquetWriter : groupWriter {
    groupSettings settings;
    std::vector<columnEncoding> columns;
    // A group in slabs of slabRecords records (but its last), slabsPerGroup
    // of them: shared where more than one. Then a slab's pages are made
    // straight into its slots in a ring of ringSlabs slabs, a slot a column
    // (slotStart within the slab's, key first), held there until the
    // group's last slab is delivered and the group written from them; the
    // slab's chunk, delivered in order, holds only its slabColumn facts
    // (slabHeadBytes). Each dictionary page is made once, with slab 0, and
    // written in every group's chunk. threadRecords: the most of a slab
    // that a thread makes.
    uint64_t slabRecords = 0;
    uint64_t slabsPerGroup = 1;
    uint64_t slabs = 0;                        // of the run
    uint64_t threadRecords = 0;
    uint64_t slabPages = 1;                    // the data pages of a column of a full slab
    bool shared = false;
    size_t slabHeadBytes = 0;
    std::vector<std::shared_ptr<const std::string>> dictionaryPages;  // per attribute
    std::vector<uint64_t> dictionaryPlainBytes;                       // per attribute
    std::unique_ptr<char[]> ring;
    uint64_t ringSlabs = 0;
    size_t ringSlabBytes = 0;                  // of a slab's slots, the columns' one after the other
    std::vector<size_t> slotStart;             // per column
    std::vector<uint64_t> slabPieceBytes;      // of the group being gathered: per slab, per column
    std::vector<groupPiece> groupPieces;
    std::vector<std::vector<columnChunkInfo>> slabInfo;  // per thread, per column of a slab
    // The typed columns' values (--type), shared by the columns of the same
    // type and cardinality.
    std::vector<std::shared_ptr<typedValues>> typed;
    std::vector<pageScratch> scratch;          // per thread
    // Per thread: its slab's values, column after column (but those packed
    // or gathered in place).
    std::vector<std::unique_ptr<uint32_t[]>> values;
    // Where blocks are whole records in eights, the indices of a dictionary
    // column are packed as its values come (per thread: every column's
    // groups of 8, and the least and largest value so far of each of its
    // pages); PLAIN columns go to values, their pages' ends looked for as
    // they come too.
    bool packing = false;
    uint64_t groupPages = 1;                   // the data pages of a column chunk of a full group
    size_t placed = 0;                         // the columns up to the last gathered in place
    std::vector<size_t> packedStart;           // per column, in a thread's packed bytes
    std::vector<size_t> valueStart;            // per column, in a thread's values (unused for a packed one)
    std::vector<std::unique_ptr<char[]>> packed;     // per thread
    std::vector<std::vector<uint32_t>> least, most;  // per thread, per column, per page (slabPages a column)
    // Per thread, the ends of the page being drawn so far of every column,
    // in 8 lanes each (see widenLanes), looked for in the blocks as they
    // come and kept for the page once it is whole.
    std::vector<std::vector<uint32_t>> laneLeast, laneMost;
    bool packsAny = false;                     // whether any column is packed
    // Without compression, where blocks are whole records, the values of a
    // PLAIN column without NULLs go straight to their pages in the slab's
    // output (its slot, or the whole group's), where the pages will stand,
    // rather than through values and a copy; in a whole group, if no column
    // before it has NULLs (whose pages' sizes depend on the values). The
    // shapes of a full slab and of a thread's short one; per thread, where
    // each such column's chunk begins and its slab's shape.
    std::vector<bool> inPlace;                 // per column
    groupShape fullShape;                      // of a slab of threadRecords
    size_t fullHeader = 0;                     // of a PLAIN page of pageValues values
    std::vector<std::vector<char*>> chunkOut;  // per thread, per attribute: where its slab's chunk begins
    std::vector<groupShape> shortShape;        // per thread, of its last short slab
    std::vector<const groupShape*> threadShape;
    std::vector<columnChunkInfo> chunks;       // per row group, per column (the key's first)
    std::vector<pageFacts> pages;              // groupPages for each of chunks
    size_t largestPage = 0;
    size_t groupBytes = 0;

    std::string prologue() const override { return "PAR1"; }
    size_t mostGroupBytes() const override { return shared ? slabHeadBytes : groupBytes; }
    size_t heldSlabBytes() const override { return groupBytes; }

    // A slab's ring is as many slabs as a group and those in hand besides:
    // slab s is made only once slab s - chunksInHand has been delivered, so
    // that the group of the slab before it in its slot (s - ringSlabs) has
    // been written from the ring by then.
    void holdFor(size_t chunksInHand) override
    {
        if (!shared) return;
        ringSlabs = slabsPerGroup + std::max<size_t>(chunksInHand, 1) - 1;
        if (ringSlabBytes != 0 && ringSlabs > SIZE_MAX / ringSlabBytes) throw std::bad_alloc();
        // Not cleared: each slot is written before it is read.
        ring.reset(new char[static_cast<size_t>(ringSlabs) * ringSlabBytes]);
    }

    char* slotOf(uint64_t slab, size_t column) const
    {
        return ring.get() + static_cast<size_t>(slab % ringSlabs) * ringSlabBytes + slotStart[column];
    }
    size_t largestPiece() const override { return largestPage; }

    // Whether a column's indices are packed as they come, and whether its
    // ends are looked for then; a nullable column's values are only gathered,
    // as are those of typed texts and UUIDs, whose ends are not their v's.
    bool packs(const columnEncoding& column) const { return takesEnds(column) && column.dictionary; }
    bool takesEnds(const columnEncoding& column) const
    {
        return packing && !column.nullable && (column.typed == nullptr || column.typed->orderedByValue);
    }

    size_t blockCells() const override
    {
        const size_t eights = 8 * columns.size();
        return packing ? settings.mostBlockCells / eights * eights : 0;
    }

    // The ends of page `page` of each packed column from its lanes, which
    // begin anew for the next page.
    void keepPageEnds(unsigned thread, size_t page)
    {
        const size_t attributes = columns.size();
        uint32_t* const lowLanes = laneLeast[thread].data();
        uint32_t* const highLanes = laneMost[thread].data();
        for (size_t a = 0; a < attributes; ++a) {
            if (!packs(columns[a])) continue;
            uint32_t low = UINT32_MAX;
            uint32_t high = 0;
            for (size_t lane = a; lane < 8 * attributes; lane += attributes) {
                low = std::min(low, lowLanes[lane]);
                high = std::max(high, highLanes[lane]);
            }
            least[thread][a * static_cast<size_t>(slabPages) + page] = low;
            most[thread][a * static_cast<size_t>(slabPages) + page] = high;
        }
        std::fill(laneLeast[thread].begin(), laneLeast[thread].end(), UINT32_MAX);
        std::fill(laneMost[thread].begin(), laneMost[thread].end(), 0);
    }

    // A block of whole records, in eights but for the group's last: each
    // dictionary column's indices packed, and the ends of every column
    // widened in their lanes, page by page, each page's kept at its end (the
    // group's last page's when the group is encoded).
    void packBlock(unsigned thread, size_t record, const uint32_t* block, size_t records)
    {
        const size_t attributes = columns.size();
        for (size_t a = 0; a < attributes; ++a) {
            const columnEncoding& column = columns[a];
            if (packs(column) && column.bits > 0)
                packStrided(block + a, attributes, records, column.bits,
                            packed[thread].get() + packedStart[a] + record / 8 * column.bits);
        }
        if (!packsAny) return;
        const size_t perPage = static_cast<size_t>(pageValues);
        uint32_t* const lowLanes = laneLeast[thread].data();
        uint32_t* const highLanes = laneMost[thread].data();
        if (record == 0) {
            std::fill(laneLeast[thread].begin(), laneLeast[thread].end(), UINT32_MAX);
            std::fill(laneMost[thread].begin(), laneMost[thread].end(), 0);
        }
        for (size_t done = 0; done < records;) {
            const size_t at = record + done;
            const size_t count = std::min(records - done, perPage - at % perPage);
            const uint32_t* cells = block + done * attributes;
            widenLanes(cells, count / 8, 8 * attributes, lowLanes, highLanes);
            // A short last eight (the group's end) in the lanes of its first records.
            for (size_t cell = count / 8 * 8 * attributes; cell < count * attributes; ++cell) {
                const size_t lane = cell % (8 * attributes);
                lowLanes[lane] = std::min(lowLanes[lane], cells[cell]);
                highLanes[lane] = std::max(highLanes[lane], cells[cell]);
            }
            done += count;
            if ((at + count) % perPage == 0) keepPageEnds(thread, at / perPage);
        }
    }

    // The first record of slab `slab` in the run, from 0.
    uint64_t slabFirst(uint64_t slab) const
    {
        return slab / slabsPerGroup * settings.groupRecords + slab % slabsPerGroup * slabRecords;
    }

    void beginGroup(unsigned thread, uint64_t slab, uint64_t records, char* out) override
    {
        if (inPlace.empty()) return;
        if (records != fullShape.records && records != shortShape[thread].records)
            shortShape[thread] = groupShapeOf(columns, placed, records, !shared);
        threadShape[thread] = records == fullShape.records ? &fullShape : &shortShape[thread];
        const size_t keys = settings.key ? 1 : 0;
        const uint64_t firstKey = settings.firstRecord + slabFirst(slab) + 1;
        char* const columnsOut = out + (settings.key ? uncompressedKeyChunkBytes(firstKey, records) : 0);
        for (size_t a = 0; a < columns.size(); ++a)
            if (inPlace[a])
                chunkOut[thread][a] = shared ? slotOf(slab, keys + a) : columnsOut + threadShape[thread]->chunkStart[a];
    }

    // The values of column a (not packed) of records records from record
    // on, every attributes-th from `from`, to their place: the column's
    // values, or straight to its pages; the ends of each page of one without
    // NULLs looked for as they come, until they are the domain's.
    void gatherValues(unsigned thread, size_t a, size_t record, const uint32_t* from, size_t records)
    {
        const size_t attributes = columns.size();
        const size_t perPage = static_cast<size_t>(pageValues);
        for (size_t done = 0; done < records;) {
            const size_t at = record + done;
            const size_t page = at / perPage;
            const size_t inPage = at % perPage;
            const size_t count = std::min(records - done, perPage - inPage);
            char* to = nullptr;
            if (!inPlace.empty() && inPlace[a]) {
                // Within its page, after the page's header.
                const groupShape& shape = *threadShape[thread];
                to = chunkOut[thread][a] + page * (fullHeader + 4 * perPage) +
                     (page == shape.lastPage ? shape.lastHeader : fullHeader) + 4 * inPage;
            } else {
                to = reinterpret_cast<char*>(values[thread].get() + valueStart[a] + at);
            }
            gatherColumn(from + done * attributes, attributes, count, to);
            done += count;
            if (!takesEnds(columns[a])) continue;
            uint32_t& least = this->least[thread][a * static_cast<size_t>(slabPages) + page];
            uint32_t& most = this->most[thread][a * static_cast<size_t>(slabPages) + page];
            if (inPage != 0 && least == 1 && most == columns[a].cardinality) continue;
            int32_t low = inPage == 0 ? INT32_MAX : static_cast<int32_t>(least);
            int32_t high = inPage == 0 ? 0 : static_cast<int32_t>(most);
            scanEnds(to, count, low, high);
            least = static_cast<uint32_t>(low);
            most = static_cast<uint32_t>(high);
        }
    }

    // The values go to their columns as they come, a block at a time, so
    // that the columns are read in order when they are encoded.
    void takeValues(unsigned thread, uint64_t first, const uint32_t* block, size_t count) override
    {
        const size_t attributes = columns.size();
        uint32_t* const column = values[thread].get();
        size_t record = static_cast<size_t>(first / attributes);
        size_t attribute = static_cast<size_t>(first % attributes);
        if (packing) packBlock(thread, record, block, count / attributes);
        if (attribute == 0 && count % attributes == 0) {
            // Whole records: each attribute's values, one after the other.
            const size_t records = count / attributes;
            for (size_t a = 0; a < attributes; ++a) {
                if (packs(columns[a])) continue;
                gatherValues(thread, a, record, block + a, records);
            }
            return;
        }
        for (size_t done = 0; done < count; ++done) {
            column[valueStart[attribute] + record] = block[done];
            if (++attribute == attributes) {
                attribute = 0;
                ++record;
            }
        }
    }

    // Each dictionary page of a shared group, made once (with slab 0) by
    // its thread: the same bytes for every group, shared by the columns of
    // the same cardinality and values.
    bool makeDictionaryPages(unsigned thread, pieceCompressor* compressor, const char** failed)
    {
        for (size_t a = 0; a < columns.size(); ++a) {
            const columnEncoding& column = columns[a];
            if (!column.dictionary) continue;
            for (size_t b = 0; b < a && dictionaryPages[a] == nullptr; ++b)
                if (columns[b].dictionary && columns[b].cardinality == column.cardinality && columns[b].typed == column.typed) {
                    dictionaryPages[a] = dictionaryPages[b];
                    dictionaryPlainBytes[a] = dictionaryPlainBytes[b];
                }
            if (dictionaryPages[a] != nullptr) continue;
            std::string page(mostChunkBytes(column, 0, settings.compressor), '\0');
            columnChunkInfo info;
            const char* end = writeDictionaryPage(column, compressor, scratch[thread], page.data(), info, failed);
            if (end == nullptr) return false;
            page.resize(static_cast<size_t>(end - page.data()));
            dictionaryPages[a] = std::make_shared<const std::string>(std::move(page));
            dictionaryPlainBytes[a] = info.uncompressedBytes;
        }
        return true;
    }

    size_t encodeGroup(unsigned thread, uint64_t slab, uint64_t records, pieceCompressor* compressor, char* out,
                       const char** failed) override
    {
        const size_t attributes = columns.size();
        const size_t keys = settings.key ? 1 : 0;
        const size_t first = static_cast<size_t>(slab / slabsPerGroup) * (keys + attributes);
        const size_t firstPage = static_cast<size_t>(slab % slabsPerGroup * slabPages);
        // A shared group's slab keeps its chunks' facts for the group, its pages' where the group's stand.
        columnChunkInfo* const info = shared ? slabInfo[thread].data() : chunks.data() + first;
        for (size_t c = 0; c < keys + attributes; ++c)
            info[c].pages = pages.data() + (first + c) * static_cast<size_t>(groupPages) + firstPage;
        if (shared && slab == 0 && !makeDictionaryPages(thread, compressor, failed)) return 0;
        // The slab's last page, where it is short, is whole now.
        if (packsAny && records % pageValues != 0) keepPageEnds(thread, static_cast<size_t>(records / pageValues));
        // A shared group's slab: each chunk in its slot of the ring, its facts in out.
        char* end = shared ? slotOf(slab, 0) : out;
        if (settings.key) {
            end = writeKeyChunk(settings.firstRecord + slabFirst(slab) + 1, records, compressor, scratch[thread], end,
                                end, info[0], failed);
            if (end == nullptr) return 0;
        }
        for (size_t a = 0; a < attributes; ++a) {
            packedColumn fromPacked;
            const bool placed = !inPlace.empty() && inPlace[a];
            const uint32_t* least = this->least[thread].data() + a * static_cast<size_t>(slabPages);
            const uint32_t* most = this->most[thread].data() + a * static_cast<size_t>(slabPages);
            if (packs(columns[a]))
                fromPacked = {true, true, packed[thread].get() + packedStart[a], least, most};
            else if (takesEnds(columns[a]))
                fromPacked = {false, true, nullptr, least, most, placed};
            char* const start = shared ? slotOf(slab, keys + a) : out;
            if (shared) end = start;
            // Values gathered in place must stand where the chunks before them end.
            if (placed && end != chunkOut[thread][a])
                throw std::logic_error("a Parquet column chunk is not where its group's shape put it");
            end = writeColumnChunk(columns[a], values[thread].get() + valueStart[a], fromPacked, records, compressor,
                                   scratch[thread], start, end, info[keys + a], failed, !shared);
            if (end == nullptr) return 0;
        }
        if (!shared) return static_cast<size_t>(end - out);
        for (size_t c = 0; c < keys + attributes; ++c) {
            const slabColumn facts{info[c].compressedBytes, info[c].uncompressedBytes, info[c].nulls, info[c].dataPages};
            std::memcpy(out + c * sizeof(slabColumn), &facts, sizeof facts);
        }
        return slabHeadBytes;
    }

    // A shared group's chunks, once its last slab has come: where each
    // begins, its dictionary page and its ends; and the pieces to write,
    // each column's dictionary page and its slots, slab after slab.
    std::span<const groupPiece> finishGroup(uint64_t group, uint64_t groupSlabs)
    {
        const size_t keys = settings.key ? 1 : 0;
        const size_t count = keys + columns.size();
        const uint64_t first = group * settings.groupRecords;
        const uint64_t records = std::min(settings.groupRecords, settings.records - first);
        groupPieces.clear();
        uint64_t offset = 0;
        for (size_t c = 0; c < count; ++c) {
            columnChunkInfo& info = chunks[static_cast<size_t>(group) * count + c];
            info.start = offset;
            info.dataStart = offset;
            if (c >= keys && columns[c - keys].dictionary) {
                const std::string& page = *dictionaryPages[c - keys];
                groupPieces.push_back({page.data(), page.size()});
                info.compressedBytes += page.size();
                info.uncompressedBytes += dictionaryPlainBytes[c - keys];
                info.dataStart += page.size();
            }
            for (uint64_t w = 0; w < groupSlabs; ++w)
                groupPieces.push_back({slotOf(group * slabsPerGroup + w, c),
                                       static_cast<size_t>(slabPieceBytes[static_cast<size_t>(w) * count + c])});
            if (c < keys) {
                info.least = static_cast<int64_t>(settings.firstRecord + first + 1);
                info.most = static_cast<int64_t>(settings.firstRecord + first + records);
            } else {
                setChunkEnds(columns[c - keys], info);
            }
            offset += info.compressedBytes;
        }
        return groupPieces;
    }

    std::span<const groupPiece> takeSlab(uint64_t slab, const char* data, size_t size, uint64_t& group) override
    {
        group = slab / slabsPerGroup;
        if (!shared) {
            groupPieces.assign(1, {data, size});
            return groupPieces;
        }
        if (size != slabHeadBytes) throw std::logic_error("a Parquet slab's facts are not where they should be");
        const size_t keys = settings.key ? 1 : 0;
        const size_t count = keys + columns.size();
        const uint64_t within = slab % slabsPerGroup;
        for (size_t c = 0; c < count; ++c) {
            slabColumn facts;
            std::memcpy(&facts, data + c * sizeof(slabColumn), sizeof facts);
            const size_t room = (c + 1 < count ? slotStart[c + 1] : ringSlabBytes) - slotStart[c];
            if (facts.bytes > room) throw std::logic_error("a Parquet column chunk outgrew its slot");
            slabPieceBytes[static_cast<size_t>(within) * count + c] = facts.bytes;
            const size_t at = static_cast<size_t>(group) * count + c;
            columnChunkInfo& info = chunks[at];
            if (within == 0) info = {.pages = pages.data() + at * static_cast<size_t>(groupPages)};
            info.compressedBytes += facts.bytes;
            info.uncompressedBytes += facts.uncompressedBytes;
            info.nulls += facts.nulls;
            info.dataPages += static_cast<uint32_t>(facts.dataPages);
        }
        if (slab + 1 != slabs && within + 1 != slabsPerGroup) return {};
        return finishGroup(group, within + 1);
    }

    std::string epilogue(std::span<const uint64_t> groupOffsets) const override
    {
        footerContents contents;
        // The page index follows the last group, which ends with its last chunk.
        if (!groupOffsets.empty()) contents.indexStart = groupOffsets.back() + chunks.back().start + chunks.back().compressedBytes;
        contents.key = settings.key;
        contents.columns = columns;
        // The plan refuses a compressor that Parquet has no codec for.
        contents.codec = settings.compressor != nullptr ? settings.compressor->parquet : parquetCodec::uncompressed;
        contents.records = settings.records;
        contents.groupRecords = settings.groupRecords;
        contents.chunks = chunks;
        contents.groupOffsets = groupOffsets;
        contents.createdBy = std::string("tarnwell version ") + tarnwellVersion;
        contents.keyValues = settings.madeFrom;
        contents.names = settings.names;
        return parquetEpilogue(contents);
    }
};

groupShape groupShapeOf(const std::vector<columnEncoding>& columns, size_t end, uint64_t records, bool withDictionary)
{
    groupShape shape;
    shape.records = records;
    size_t bytes = 0;
    for (size_t a = 0; a < end; ++a) {
        shape.chunkStart.push_back(bytes);
        bytes += uncompressedChunkBytes(columns[a], records, withDictionary);
    }
    if (records > 0) {
        shape.lastPage = (records - 1) / pageValues;
        shape.lastHeader = plainPageHeaderBytes(records - shape.lastPage * pageValues);
    }
    return shape;
}

// Each column's encoding, and the most bytes of a page and of a group (the
// key's included); room for every row group's column chunks. Returns whether
// any column may have NULLs.
// The typed values of attribute a, or null where it has no type but its
// values v; made once for each type and cardinality (made).
typedValues* typedColumn(parquetWriter& writer, const groupSettings& settings, size_t a,
                               std::map<std::pair<std::string, uint32_t>, std::shared_ptr<typedValues>>& made)
{
    if (a >= settings.types.size() || isPlain(settings.types[a])) return nullptr;
    const columnType& type = settings.types[a];
    const uint32_t c = settings.cardinalities[a];
    std::shared_ptr<typedValues>& typed = made[{typeName(type), c}];
    if (typed == nullptr) {
        typed = makeTypedValues(type, c);
        writer.typed.push_back(typed);
    }
    return typed.get();
}

bool planColumns(parquetWriter& writer, const groupSettings& settings, uint64_t groupRecords)
{
    const uint64_t groups = (settings.records + settings.groupRecords - 1) / settings.groupRecords;
    const uint64_t slab = writer.threadRecords;
    bool nulls = false;
    std::map<std::pair<std::string, uint32_t>, std::shared_ptr<typedValues>> made;
    // Typed values may make a group too large for size_t on the 32-bit
    // target: a slab's bytes, a slot a column (a cache line's multiple).
    uint64_t groupBytes = 0;
    std::vector<uint64_t> slots;
    if (settings.key) slots.push_back(mostKeyChunkBytes(slab, settings.compressor));
    for (size_t a = 0; a < settings.cardinalities.size(); ++a) {
        typedValues* typed = typedColumn(writer, settings, a, made);
        const bool concentrated = a < settings.concentrated.size() && settings.concentrated[a];
        columnEncoding encoding = encodingOf(settings.cardinalities[a], groupRecords, typed,
                                             settings.compressor == nullptr || !concentrated);
        encoding.nullable = a < settings.nullable.size() && settings.nullable[a];
        nulls = nulls || encoding.nullable;
        // A dictionary is made once, for every group, where some column takes it.
        if (typed != nullptr && encoding.dictionary && typed->dictionary.empty())
            makeDictionary(*typed);
        writer.columns.push_back(encoding);
        writer.largestPage = std::max(writer.largestPage, largestPageBytes(encoding, groupRecords));
        slots.push_back(mostChunkBytes(encoding, slab, settings.compressor, !writer.shared));
    }
    if (settings.key) writer.largestPage = std::max(writer.largestPage, largestKeyPageBytes(groupRecords));
    for (const uint64_t slot : slots) {
        writer.slotStart.push_back(static_cast<size_t>(std::min<uint64_t>(groupBytes, SIZE_MAX)));
        groupBytes += (slot + 63) / 64 * 64;
    }
    if (groupBytes > SIZE_MAX) throw std::bad_alloc();
    writer.groupBytes = static_cast<size_t>(groupBytes);
    writer.ringSlabBytes = writer.groupBytes;
    writer.slabPieceBytes.assign(writer.shared ? static_cast<size_t>(writer.slabsPerGroup) * slots.size() : 0, 0);
    writer.chunks.resize(static_cast<size_t>(groups * (settings.cardinalities.size() + (settings.key ? 1 : 0))));
    writer.groupPages = dataPagesOf(groupRecords);
    writer.slabPages = dataPagesOf(slab);
    writer.pages.resize(writer.chunks.size() * static_cast<size_t>(writer.groupPages));
    return nulls;
}

// Without compression, where blocks are whole records: the PLAIN columns
// without NULLs before the first with (or the first typed one), gathered in
// place, and where the chunks of a full slab begin (of a short one: when a
// thread begins it).
void planInPlace(parquetWriter& writer)
{
    const size_t attributes = writer.columns.size();
    size_t placed = 0;
    writer.inPlace.assign(attributes, false);
    // A DELTA_BINARY_PACKED column's bytes, like a nullable one's, depend on
    // its values: the chunks after it (or after a typed one) cannot be placed
    // beforehand, but in a slab of a shared group, where each chunk has a
    // slot of its own.
    for (size_t a = 0; a < attributes; ++a) {
        const columnEncoding& column = writer.columns[a];
        const bool plain = !column.nullable && !column.delta && column.typed == nullptr && !column.dictionary;
        if (!writer.shared && (column.nullable || column.delta || column.typed != nullptr)) break;
        writer.inPlace[a] = plain;
        if (plain) placed = a + 1;
    }
    if (placed == 0) writer.inPlace.clear();
    writer.placed = placed;
    writer.fullHeader = plainPageHeaderBytes(pageValues);
    writer.fullShape = groupShapeOf(writer.columns, placed, writer.threadRecords, !writer.shared);
}

// What a thread keeps of its group: the columns of values that go through
// its values, and the bytes of its packed indices.
struct threadRoom {
    size_t valueColumns = 0;
    size_t packedBytes = 0;
};

// Where each column stands in a thread's packed bytes and values.
threadRoom placeColumns(parquetWriter& writer, uint64_t groupRecords)
{
    threadRoom room;
    for (size_t a = 0; a < writer.columns.size(); ++a) {
        const columnEncoding& column = writer.columns[a];
        writer.packedStart.push_back(room.packedBytes);
        writer.valueStart.push_back(static_cast<size_t>(room.valueColumns * groupRecords));
        if (writer.packs(column))
            room.packedBytes += static_cast<size_t>((groupRecords + 7) / 8) * column.bits;
        else if (writer.inPlace.empty() || !writer.inPlace[a])
            ++room.valueColumns;
    }
    return room;
}

// Every thread's room: its values, packed indices and ends, where its
// group's columns begin, and the scratch of its pages.
void makeThreadRoom(parquetWriter& writer, const groupSettings& settings, uint64_t groupRecords,
                    const threadRoom& room, bool nulls)
{
    const size_t attributes = writer.columns.size();
    // Not cleared: every byte read is written first, and each thread's
    // first group touches its own pages, not the thread that starts the run.
    writer.values.resize(settings.threads);
    writer.packed.resize(settings.threads);
    const size_t ends = attributes * static_cast<size_t>(writer.slabPages);
    writer.least.assign(settings.threads, std::vector<uint32_t>(ends));
    writer.most.assign(settings.threads, std::vector<uint32_t>(ends));
    writer.laneLeast.assign(settings.threads, std::vector<uint32_t>(writer.packing ? 8 * attributes : 0, UINT32_MAX));
    writer.laneMost.assign(settings.threads, std::vector<uint32_t>(writer.packing ? 8 * attributes : 0, 0));
    writer.chunkOut.assign(settings.threads, std::vector<char*>(attributes));
    writer.shortShape.resize(settings.threads);
    writer.threadShape.resize(settings.threads);
    writer.slabInfo.assign(settings.threads, std::vector<columnChunkInfo>(attributes + (settings.key ? 1 : 0)));
    for (unsigned thread = 0; thread < settings.threads; ++thread) {
        writer.values[thread].reset(new uint32_t[static_cast<size_t>(groupRecords * room.valueColumns)]);
        writer.packed[thread].reset(new char[room.packedBytes]);
    }
    const bool deltas = std::any_of(writer.columns.begin(), writer.columns.end(),
                                    [](const columnEncoding& column) { return column.delta; });
    const size_t compressed = settings.compressor != nullptr ? settings.compressor->bound(writer.largestPage) : 0;
    writer.scratch.resize(settings.threads);
    for (pageScratch& each : writer.scratch) {
        // Pages are built in the scratch to be compressed, or to have their
        // NULLs' values left out, or in DELTA_BINARY_PACKED.
        if (settings.compressor != nullptr || nulls || deltas) each.page.resize(writer.largestPage + 8);
        each.packed.resize(compressed);
        each.header.reserve(128);
        if (nulls) {
            each.present.resize(static_cast<size_t>(std::min(groupRecords, pageValues)) + 8);
            each.defined.resize(static_cast<size_t>((std::min(groupRecords, pageValues) + 7) / 8));
        }
    }
}

// The slabs of the run's groups: of settings.slabRecords (the whole group
// where it gives none), slab after slab through each group, a group's last
// perhaps short.
void planSlabs(parquetWriter& writer, const groupSettings& settings, uint64_t groupRecords)
{
    const uint64_t group = settings.groupRecords;
    writer.slabRecords = settings.slabRecords != 0 ? std::min(settings.slabRecords, group) : group;
    writer.slabsPerGroup = (group + writer.slabRecords - 1) / writer.slabRecords;
    writer.slabs = settings.records / group * writer.slabsPerGroup +
                   (settings.records % group + writer.slabRecords - 1) / writer.slabRecords;
    writer.threadRecords = std::min(writer.slabRecords, groupRecords);
    writer.shared = writer.slabsPerGroup > 1;
    const size_t columns = settings.cardinalities.size() + (settings.key ? 1 : 0);
    // The facts ahead of a slab's pages, in whole cache lines.
    writer.slabHeadBytes = writer.shared ? (columns * sizeof(slabColumn) + 63) / 64 * 64 : 0;
    writer.dictionaryPages.assign(settings.cardinalities.size(), nullptr);
    writer.dictionaryPlainBytes.assign(settings.cardinalities.size(), 0);
}

std::unique_ptr<groupWriter> makeGroupWriter(const groupSettings& settings)
{
    auto writer = std::make_unique<parquetWriter>();
    writer->settings = settings;
    const uint64_t groupRecords = std::max<uint64_t>(1, std::min(settings.groupRecords, settings.records));
    // A group's values and its encoded bytes (at most about 4 a cell) are
    // counted in size_t below: on the 32-bit target a group too large for
    // that is as unallocatable as it would be.
    if (groupRecords * settings.cardinalities.size() > SIZE_MAX / 8) throw std::bad_alloc();
    // The page index and the footer are made in memory at the end, from the
    // facts of every page kept till then (a quarter of them at most): an
    // epilogue that may not fit is found out before any group is written.
    const uint64_t groups = (settings.records + settings.groupRecords - 1) / settings.groupRecords;
    if (mostEpilogueBytes(settings.cardinalities.size(), settings.key, settings.records, groups,
                          epilogueWidthsOf(settings.names, settings.types, settings.cardinalities)) > SIZE_MAX / 4)
        throw std::bad_alloc();
    planSlabs(*writer, settings, groupRecords);
    const bool nulls = planColumns(*writer, settings, groupRecords);
    // A block of eight records must fit the most that the run draws at once.
    writer->packing = 8 * writer->columns.size() <= settings.mostBlockCells;
    writer->packsAny = std::any_of(writer->columns.begin(), writer->columns.end(),
                                   [&](const columnEncoding& column) { return writer->packs(column); });
    if (writer->packing && settings.compressor == nullptr) planInPlace(*writer);
    makeThreadRoom(*writer, settings, writer->threadRecords, placeColumns(*writer, writer->threadRecords), nulls);
    return writer;
}

constexpr const char* suffixes[] = {".parquet"};

constexpr groupedFormat rowGroups = {
    .defaultGroupRecords = defaultGroupRecords,
    .mostGroups = mostRowGroups,
    .slabRecords = slabRecordsOf,
    // A page's size is a signed 32-bit field, and a page holds up to
    // pageValues texts with their lengths.
    .mostTextBytes = (uint64_t{1} << 31) / pageValues - 4 - 64,
    .mostEpilogueBytes = mostEpilogueBytes,
    .epilogueLimit = mostFooterBytes,
    .defaultCompressor = &zstdCompressor,
    .makeWriter = makeGroupWriter,
};

}  // namespace

const formatEntry parquetFormat = {
    .name = "parquet",
    .title = "Parquet",
    .suffixes = suffixes,
    .groups = &rowGroups,
};
