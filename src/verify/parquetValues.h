// A reader of the values of a flat Parquet file, whoever wrote it: its
// footer (schema, row groups, column chunks), where each chunk's pages lie
// (from their headers), and each column read page after page by a cursor of
// its own, from its start or from any of its pages, so that a reader holds
// a page of each column at a time. Every length, offset and count is
// checked against the bytes there are: a malformed file is refused with a
// one-line reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Parquet's physical types that hold the dataset's values.
enum class parquetPhysical { boolean, int32, int64, int96, floating, doubling, byteArray, fixedBytes };

// A leaf column of the schema.
struct parquetColumn {
    std::string name;
    parquetPhysical physical = parquetPhysical::int32;
    int32_t typeLength = 0;  // of FIXED_LEN_BYTE_ARRAY
    bool optional = false;
    // A TIMESTAMP's unit, as decimals of a second (3, 6 or 9); 0 for any other column.
    unsigned timeDigits = 0;
};

// A column chunk, as its ColumnMetaData places it in the file.
struct parquetChunk {
    int32_t codec = 0;
    uint64_t values = 0;
    uint64_t start = 0;  // its first page (the dictionary's where it has one)
    uint64_t bytes = 0;  // all its pages, compressed
};

struct parquetGroup {
    uint64_t rows = 0;
    std::vector<parquetChunk> chunks;  // one per column
};

struct parquetLayout {
    uint64_t fileBytes = 0;
    std::vector<parquetColumn> columns;
    std::vector<parquetGroup> groups;
    uint64_t rows = 0;  // the groups' rows added up
    std::string createdBy;
    std::string schemaFault;  // "" or why the schema holds no flat table of columns (a nested or repeated one)
};

// Reads the footer of the Parquet file open at fd. Returns "" or why it is
// no Parquet file or its footer cannot be read.
std::string readParquetLayout(int fd, parquetLayout& layout);

// Whether the file ends as a Parquet file does (its footer's length and "PAR1").
bool endsAsParquet(int fd);

// A run of the RLE/bit-packed hybrid: count values (of those wanted, at
// most), one repeated value or bit-packed from bits on (bitBytes there).
struct indexRun {
    bool packed = false;
    uint32_t value = 0;
    const unsigned char* bits = nullptr;
    size_t bitBytes = 0;
    size_t count = 0;
};

// Number i of PLAIN numbers of type stored (int32_t or int64_t) at data,
// little-endian as both targets are.
template <typename stored>
int64_t storedNumber(const unsigned char* data, size_t i)
{
    stored value;
    memcpy(&value, data + sizeof(stored) * i, sizeof(stored));
    return value;
}

// One data page's values, decoded: count values, NULLs among them where
// defined is not empty (0 a NULL); the values that are not NULL, in order,
// as numbers (INT32, INT64) or as bytes in place in the page or the dictionary.
// A page of numbers in a dictionary keeps its indices as the runs that hold
// them, the runs checked whole, and unpacks them a window at a time as they
// are read, each window's indices held against the dictionary's entries:
// the number of value i is dictionary[index i]. An index past them makes
// the page unreadable as a whole, as the reader of whole pages finds it:
// one that reads the page from its first value on reads it to its end, or
// checks the rest (restBelowEntries) before it tells what it found in it.
struct decodedPage {
    size_t count = 0;
    std::vector<uint8_t> defined;
    bool numeric = false;
    std::vector<int64_t> numbers;
    const int64_t* dictionary = nullptr;
    // A page of numbers in PLAIN keeps them in place, plainWidth (4 or 8)
    // little-endian bytes each.
    const unsigned char* plainNumbers = nullptr;
    unsigned plainWidth = 0;
    // The dictionary's numbers as the counts 1 to 2^32 - 1 that most values
    // are, any other 0: half the room, for the quickest comparisons.
    const uint32_t* dictionaryCounts = nullptr;
    std::vector<std::string_view> bytes;

    // Of a page in a dictionary: its runs (in place in the page), their
    // values' width and count, the run at hand and the window unpacked.
    const unsigned char* runs = nullptr;
    size_t runBytes = 0;
    unsigned width = 0;
    size_t indexCount = 0;
    size_t entries = 0;        // the dictionary's
    size_t checkedTo = 0;      // the indices before it, unpacked in order, are below entries
    bool pastEntries = false;  // an index unpacked was not: the page cannot be read
    size_t runAt = 0;          // the next run's header, of runs' bytes
    size_t runFirst = 0;       // the run at hand's first index
    indexRun run;
    static constexpr size_t windowValues = 256;
    uint32_t window[windowValues];
    size_t windowFirst = 0, windowCount = 0;

    // Indices [from, from + wanted) of a page in a dictionary (from below
    // its indices): a pointer to the first, wanted cut to those unpacked at
    // once (one at least), or to 0 where they pass the dictionary's entries
    // (pastEntries). Quickest from one window to the next.
    const uint32_t* indicesAt(size_t from, size_t& wanted);
    // Number i of the page; 0 where it passes the entries (pastEntries).
    int64_t plainNumber(size_t i) const
    {
        return plainWidth == 4 ? storedNumber<int32_t>(plainNumbers, i) : storedNumber<int64_t>(plainNumbers, i);
    }
    int64_t number(size_t i)
    {
        if (plainNumbers != nullptr) return plainNumber(i);
        if (dictionary == nullptr) return numbers[i];
        size_t one = 1;
        const uint32_t* index = indicesAt(i, one);
        return one == 0 ? 0 : dictionary[*index];
    }
    // Whether the indices from checkedTo on are below entries too; false
    // sets pastEntries.
    bool restBelowEntries();
};

// A page of count indices of width bits in the hybrid runs at runs (size
// bytes, in place) into dictionary (its numbers, counts as
// decodedPage::dictionaryCounts has them, entries of them), read as
// decodedPage reads them. "" or why the runs cannot hold them.
std::string startIndices(decodedPage& page, const unsigned char* runs, size_t size, unsigned width, size_t count,
                         const int64_t* dictionary, const uint32_t* counts, size_t entries);

struct columnCursorState;

// Where the pages of one column chunk lie, from their headers alone, read
// as a cursor reads them: its data pages, each with the count of dictionary
// pages before it, and the chunk's dictionary pages. A chunk whose headers
// go wrong keeps the pages before the fault, the values they hold, and the
// fault, as the reader would find it once those values were read.
struct pageSpan {
    uint64_t at = 0;     // its header's offset in the file
    uint64_t first = 0;  // its first value, of the chunk's
    uint32_t count = 0;
    uint64_t dictionariesBefore = 0;
};
struct chunkPages {
    std::vector<pageSpan> data;
    std::vector<uint64_t> dictionaries;  // their headers' offsets
    uint64_t values = 0;                 // of the data pages
    std::string fault;                   // "" where they hold all the chunk's values
};

// The pages of the chunk of column in row group group (from 0).
chunkPages readChunkPages(int fd, const parquetLayout& layout, size_t group, size_t column);

// Reads one column of a file, row group after row group, a data page at a time.
struct columnCursor {
    columnCursor(int fd, const parquetLayout& layout, size_t column);
    ~columnCursor();
    columnCursor(const columnCursor&) = delete;
    columnCursor& operator=(const columnCursor&) = delete;
    // The next data page into page. Returns "" or why it cannot be read;
    // past the column's last value, why too.
    std::string nextPage(decodedPage& page);
    // Data page `index` of pages, the chunk of row group group, into page,
    // the dictionary pages before it read first (those after the page this
    // cursor read last, where that was the one before, else from the one in
    // effect), so that it finds what nextPage would. Returns "" or why, in
    // the words of nextPage; index pages.data.size() gives the chunk's fault.
    std::string pageOf(size_t group, const chunkPages& pages, size_t index, decodedPage& page);
    // why, in the words of nextPage, of the page this cursor read last.
    std::string fault(const std::string& why) const;
    std::unique_ptr<columnCursorState> state;
};

// The decoders, on their own for the tests: the RLE/bit-packed hybrid (count
// values of width bits), and DELTA_BINARY_PACKED (count values, the page's
// own count at most). Return "" or why the bytes cannot hold them; *used is
// the bytes read.
std::string decodeHybrid(const unsigned char* data, size_t size, unsigned width, size_t count, uint32_t* out,
                         size_t* used = nullptr);
std::string decodeDeltas(const unsigned char* data, size_t size, size_t count, int64_t* out, size_t* used = nullptr);
