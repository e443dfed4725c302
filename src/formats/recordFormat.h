// The record formats of --to, each in a file of its own, and their registry:
// how a block of values becomes bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "byteRange.h"
#include "compressors/compressor.h"
#include "types/columnType.h"

// What a run's writer of records is told: the attributes' cardinalities, the
// field separator (--delimiter), whether each record begins with its number
// (--key), the columns' names (Attr1..AttrN unless --column-names), and
// their types (empty: every value its digits, as without --type).
struct recordLayout {
    std::span<const uint32_t> cardinalities;
    char delimiter = ',';
    bool key = false;
    std::span<const std::string> names;
    std::span<const columnType> types;
};

// Attr1..AttrN, the columns' names without --column-names.
std::vector<std::string> defaultColumnNames(uint32_t numberOfAttributes);

// The name of the key column.
constexpr const char* keyName = "Id";

// One run's writer of records, shared read-only by the threads.
struct recordWriter {
    virtual ~recordWriter() = default;
    // Writes the text of count cells (at most a block) from out on and
    // returns its end; the first cell is of attribute index *numAttr of the
    // record numbered *record (from 1, in the whole dataset), both left at
    // the cell after the last. May write up to 8 bytes past the end it
    // returns, or past a key up to the most bytes of a key (keyBytes), or
    // past a typed cell typedOverrun bytes (see formats/typedCells.h).
    virtual char* formatBlock(uint64_t& record, uint32_t& numAttr, const uint32_t* values, size_t count,
                              char* out) const = 0;
};

// What a format of whole groups of records needs to know of its run.
struct groupSettings {
    std::span<const uint32_t> cardinalities;
    uint64_t records = 0;                     // of this run (this part)
    uint64_t groupRecords = 0;                // of every group but perhaps the last
    uint64_t slabRecords = 0;                 // of every slab of a group but perhaps its last (see groupedFormat)
    const compressorEntry* compressor = nullptr;  // of the pages; null: none
    unsigned threads = 1;
    size_t mostBlockCells = 1;                // the most values that the run hands over at once
    std::vector<std::pair<std::string, std::string>> madeFrom;  // keys and values that tell how to make the file again
    bool key = false;                         // a first column Id, each record's number (--key)
    uint64_t firstRecord = 0;                 // the run's first record, from 0 in the whole dataset
    std::vector<bool> nullable;               // per attribute: whether its cells may be NULL (value 0); empty: none
    // Per attribute: whether its values may heap up on a few (see
    // distributionEntry::concentrated); empty: none.
    std::vector<bool> concentrated;
    std::span<const std::string> names;       // the columns' names, one per attribute
    std::span<const columnType> types;        // per attribute; empty: every value its number, as without --type
};

// One piece of a group's bytes, written in order with the others.
using groupPiece = byteRange;

// One run's writer of a format whose file is a prologue, groups of whole
// records and an epilogue made from what the groups hold and where they
// begin. A group is made of slabs of records (one slab where the format
// cuts none), each encoded on its own by whichever thread; the slabs are
// handed back in order, and a group is written once its last has come.
struct groupWriter {
    virtual ~groupWriter() = default;
    virtual std::string prologue() const = 0;
    // The most bytes of one encoded slab as it is delivered, of its pages
    // wherever they are made (the same where they are delivered), and of
    // one piece that the thread's compressor is given.
    virtual size_t mostGroupBytes() const = 0;
    virtual size_t heldSlabBytes() const = 0;
    virtual size_t largestPiece() const = 0;
    // Told, before the output is touched, the most slabs that may be in
    // hand at once: slab s is begun only once slab s - chunksInHand has
    // been taken back (takeSlab). Throws std::bad_alloc.
    virtual void holdFor(size_t chunksInHand) = 0;
    // The cells of the blocks that takeValues takes best (at most
    // mostBlockCells); 0 for any. Every block of a slab but its last must
    // then hold that many.
    virtual size_t blockCells() const = 0;
    // Begins slab `slab` (counted through the run) of records records on
    // thread, to be encoded into out, which the writer may fill from now on.
    virtual void beginGroup(unsigned thread, uint64_t slab, uint64_t records, char* out) = 0;
    // Takes count values of the slab that thread is drawing, from its cell
    // first on (counted from the slab's first cell; the cells go record
    // after record, attribute after attribute); 0 is a NULL cell's.
    virtual void takeValues(unsigned thread, uint64_t first, const uint32_t* values, size_t count) = 0;
    // Encodes slab `slab` of records records, whose values thread has
    // taken, into out, compressing its pieces with compressor (null: none);
    // returns the size, or 0 with *failed set. Slabs on different threads
    // at once are encoded independently.
    virtual size_t encodeGroup(unsigned thread, uint64_t slab, uint64_t records, pieceCompressor* compressor,
                               char* out, const char** failed) = 0;
    // Takes the encoded slab `slab`, slab after slab, on one thread at a
    // time. Where it ends its group, returns the group's pieces, to be
    // written now, and sets group; else returns none. The pieces stay
    // valid until the next call.
    virtual std::span<const groupPiece> takeSlab(uint64_t slab, const char* data, size_t size, uint64_t& group) = 0;
    // The end of the file, from where each group begins in it.
    virtual std::string epilogue(std::span<const uint64_t> groupOffsets) const = 0;
};

// What makes a file's epilogue wider than its count of columns and groups
// says: its widest column name, its widest end of a statistic (a typed
// text's), and the bytes that the metadata of how it was made gives the
// columns' names and types.
struct epilogueWidths {
    uint64_t name = 0;
    uint64_t end = 0;
    uint64_t madeFrom = 0;
};

// Those of columns of these names, types (empty: none) and cardinalities.
epilogueWidths epilogueWidthsOf(std::span<const std::string> names, std::span<const columnType> types,
                                std::span<const uint32_t> cardinalities);

struct groupedFormat {
    // The records of a group by default for that many attributes of these
    // cardinalities, and missing cells' thresholds (empty: none; see
    // runPlan.h); with no cardinalities given (before the domain file is
    // read), the fewest that it may be. And the most groups of one file that
    // readers take.
    uint64_t (*defaultGroupRecords)(uint32_t numberOfAttributes, std::span<const uint32_t> cardinalities,
                                    std::span<const uint32_t> missing, std::span<const columnType> types) = nullptr;
    uint64_t mostGroups = 0;
    // The records of each slab of a group of groupRecords (null: the whole
    // group): its slabs are made apart, by any threads, and joined once the
    // group's last has come, so that a group may be larger than a thread
    // could hold.
    uint64_t (*slabRecords)(uint32_t numberOfAttributes, uint64_t groupRecords) = nullptr;
    // The most bytes of one value's text (a label's) that its pages hold; 0: any.
    uint64_t mostTextBytes = 0;
    // A bound on the bytes of the epilogue (made in memory once the groups are
    // written) of a file of that many attributes (and the key), records and
    // groups, and the bytes that it must stay under, as readers take them;
    // null: no bound.
    uint64_t (*mostEpilogueBytes)(uint64_t attributes, bool key, uint64_t records, uint64_t groups,
                                  const epilogueWidths& widths) = nullptr;
    uint64_t epilogueLimit = 0;
    // The compressor where --compress and the output's name say none.
    const compressorEntry* defaultCompressor = nullptr;
    // Throws std::bad_alloc.
    std::unique_ptr<groupWriter> (*makeWriter)(const groupSettings& settings) = nullptr;
};

// Every fact of one format, given by name ({.name = "csv", ...}); a field
// left out is the default below.
struct formatEntry {
    const char* name = nullptr;             // as --to names it
    const char* title = nullptr;            // as the summary names it: "CSV"
    std::span<const char* const> suffixes;  // of a file name that asks for it when --to is not given
    // Whether the format has a header line, which --header places in the parts.
    bool hasHeader = false;
    // Whether its fields have a separator that --delimiter sets.
    bool takesDelimiter = false;
    // Whether parts joined byte after byte (cat) are the file of a single run.
    bool partsJoin = false;
    // The header (a line); null when the format has none.
    std::string (*header)(uint32_t numberOfAttributes, const recordLayout& layout) = nullptr;
    // A text format's texts of a cell: a missing cell's (at most 6 bytes),
    // and the most bytes that come before a value's text, its field's name,
    // for columns of those names (null: none). The widest cell is made from
    // them (see widestCell).
    const char* nullText = "";
    size_t (*cellPrefixBytes)(std::span<const std::string> names) = nullptr;
    // How a text format writes a typed value (--type): whether a type's texts
    // stand between double quotes (a string, or a text that may hold the
    // delimiter), and a label's text (any UTF-8), appended to out.
    bool (*alwaysQuoted)(const typeEntry& type, char delimiter) = nullptr;
    void (*writeLabel)(std::string_view label, char delimiter, std::string& out) = nullptr;
    // What a record adds to its cells, and the most bytes of a record's key
    // with its separator.
    size_t recordBytes = 0;
    size_t keyBytes = 0;
    // The writer of a text format for this layout. Throws std::bad_alloc.
    std::unique_ptr<recordWriter> (*makeWriter)(const recordLayout& layout) = nullptr;
    // Set for a format written in whole groups of records (no record writer
    // then: it sizes its own bytes).
    const groupedFormat* groups = nullptr;
};

extern const formatEntry csvFormat;
extern const formatEntry jsonLinesFormat;
extern const formatEntry parquetFormat;

// Every format, the default (CSV) first.
std::span<const formatEntry* const> formatRegistry();

// The format that --to names; null when none has that name.
const formatEntry* formatNamed(std::string_view name);

// "csv or jsonl", as a message lists the choices of --to.
std::string formatChoices();

// The most bytes of one cell of a text format, its separator included, in
// columns of those names where no value exceeds widestValue: its prefix and
// the wider of the widest value's text and the NULL text, each with its
// separator.
size_t widestCell(const formatEntry& format, std::span<const std::string> names, uint32_t widestValue);

// The same for typed columns (layout.types not empty): the widest of any
// column's cells.
size_t widestTypedCell(const formatEntry& format, const recordLayout& layout);

// The most bytes that cells consecutive cells take, wherever they start,
// when no cell takes more than cellBytes.
inline size_t mostBytesOf(const formatEntry& format, uint32_t numberOfAttributes, size_t cellBytes, uint64_t cells,
                          bool key = false)
{
    // cells consecutive cells touch at most cells / numberOfAttributes + 2 records.
    const uint64_t perRecord = format.recordBytes + (key ? format.keyBytes : 0);
    const uint64_t records = perRecord == 0 ? 0 : cells / numberOfAttributes + 2;
    return static_cast<size_t>(cells * cellBytes + records * perRecord);
}
