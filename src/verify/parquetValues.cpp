// Reading a Parquet file's values: the FileMetaData of its footer, then each
// column chunk's pages one after the other (page header, decompression,
// definition levels, values in PLAIN, dictionary indices, deltas or split
// bytes). The file is untrusted: every count and length is held against the
// bytes that hold it before anything is read or allocated by it.

#include "verify/parquetValues.h"

#include <libdeflate.h>
#include <snappy-c.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "text/shown.h"
#include "verify/compactReader.h"

namespace {

// What the reader holds at most: a footer, a page's bytes (before or after
// compression), a page's values and a page header.
constexpr uint64_t mostFooterBytes = uint64_t{1} << 30;
constexpr uint64_t mostPageBytes = uint64_t{1} << 30;
// Counts need a bound of their own beside the bytes: a repeated run states millions of values in a
// few bytes, and readLevels makes room by the count.
constexpr uint64_t mostPageValues = uint64_t{1} << 24;
// Also the last window readPageHeader tries, as 256 * 16^4 is just this.
constexpr size_t mostHeaderBytes = size_t{16} << 20;

// These numbers and those of the encodings below are the format's own, compared with what the page
// headers hold, so they cannot be renumbered.
enum pageType : int { dataPage = 0, indexPage = 1, dictionaryPage = 2, dataPageV2 = 3 };
enum encoding : int {
    plainEncoding = 0,
    plainDictionary = 2,
    rleHybrid = 3,
    deltaBinaryPacked = 5,
    deltaLengthByteArray = 6,
    deltaByteArray = 7,
    rleDictionary = 8,
    byteStreamSplit = 9
};

// Goes on after a short read, so it fails only on an error or where the file ends before size
// bytes. A size of 0 succeeds without a call, as for a page without bytes.
bool readAt(int fd, void* into, size_t size, uint64_t offset)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t got = pread(fd, static_cast<char*>(into) + done, size - done, static_cast<off_t>(offset + done));
        if (got <= 0) return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

uint32_t littleEndian32(const unsigned char* p)
{
    // The bytes 2c 01 00 00 give 300. The top byte is widened to unsigned before its shift, which
    // as an int could run into the sign bit.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The integer fields of a struct whose fields of interest are all integers
// or booleans (ids below 16); the rest skipped.
struct integerFields {
    // Indexed by field id. An absent field reads as 0, and only has tells it from one written as
    // 0.
    int64_t value[16] = {};
    bool has[16] = {};
};

void readIntegers(compactReader& in, integerFields& fields)
{
    int16_t field = 0;
    unsigned type = 0;
    while (in.nextField(field, type)) {
        const bool small = field > 0 && field < 16;
        // A boolean field of the compact protocol has its value in its type, 1 for true and 2 for
        // false, and no bytes after it, so there is nothing to read.
        if (small && (type == 1 || type == 2)) {
            fields.value[field] = type == 1;
            fields.has[field] = true;
        } else if (small && type >= 3 && type <= 6) {
            // Type 3 is one raw byte, whose sign the cast restores (0xff gives -1); types 4 to 6
            // are the 16, 32 and 64-bit integers, stored as varints.
            fields.value[field] = type == 3 ? static_cast<int8_t>(in.byte()) : in.integer();
            fields.has[field] = true;
        } else {
            // Nested structs such as statistics must be passed over whole, or the next field's
            // header would be read from their midst.
            in.skip(type);
        }
    }
}

// A SchemaElement: its type (-1 none), length, repetition, name and children.
struct schemaElement {
    // Below 0 means that the element named no type, as the root and groups do; readSchema tells a
    // group from a column by it.
    int64_t type = -1;
    int64_t typeLength = 0;
    int64_t repetition = -1;
    int64_t children = -1;
    int64_t converted = -1;
    // Decimal digits of a second in the column's unit: 3, 6 or 9, and 0 where the element names no
    // such unit.
    unsigned timeDigits = 0;
    std::string name;
};

// The unit of a LogicalType's TIMESTAMP (8) {2: unit {1: MILLIS, 2: MICROS, 3: NANOS}}; 0 for any other.
unsigned readTimeUnit(compactReader& in)
{
    unsigned digits = 0;
    int16_t field = 0;
    unsigned type = 0;
    while (in.nextField(field, type)) {
        if (field != 8 || type != 12) {
            in.skip(type);
            continue;
        }
        // The three loops share type: each inner loop overwrites it, and the next nextField of the
        // outer one sets it anew before it is looked at again.
        int16_t inner = 0;
        while (in.nextField(inner, type)) {
            if (inner != 2 || type != 12) {
                in.skip(type);
                continue;
            }
            int16_t unit = 0;
            while (in.nextField(unit, type)) {
                // The unit is a union, so the id of the field that is set is the answer: 2, for
                // microseconds, gives 6 digits. The field's own struct is empty but still has to
                // be skipped.
                if (unit >= 1 && unit <= 3) digits = 3 * static_cast<unsigned>(unit);
                in.skip(type);
            }
        }
    }
    return digits;
}

// A known id with an unexpected type is skipped like an unknown one and leaves its default, so
// readSchema sees it as absent.
schemaElement readSchemaElement(compactReader& in)
{
    schemaElement element;
    int16_t field = 0;
    unsigned type = 0;
    while (in.nextField(field, type)) {
        if (field == 4 && type == 8) element.name = in.binary();
        else if (field == 10 && type == 12) element.timeDigits = readTimeUnit(in);
        else if (type == 5 && (field == 1 || field == 2 || field == 3 || field == 5 || field == 6)) {
            const int64_t value = in.integer();
            if (field == 1) element.type = value;
            if (field == 2) element.typeLength = value;
            if (field == 3) element.repetition = value;
            if (field == 5) element.children = value;
            if (field == 6) element.converted = value;
        } else {
            in.skip(type);
        }
    }
    return element;
}

// The schema's leaf columns under its root; a nested or repeated one makes
// the schema's fault.
std::string readSchema(compactReader& in, parquetLayout& layout)
{
    unsigned element = 0;
    const uint64_t count = in.listHeader(element);
    // Element type 12 is a struct. A list of anything else would be misread from its first byte,
    // and a schema has at least its root.
    if (!in.ok || element != 12 || count == 0) return "its schema cannot be read";
    // No room is reserved by count, which may be any number; the loop ends once the reader fails.
    for (uint64_t i = 0; in.ok && i < count; ++i) {
        const schemaElement read = readSchemaElement(in);
        // The first element is the root, which describes the table and not a column. It is read
        // all the same, to get past its bytes.
        if (i == 0) continue;
        if (read.children > 0 || read.type < 0) {
            // Noted rather than returned, the first fault kept, so that the rest of the footer is
            // still read. The group's leaves follow as elements of their own and become columns,
            // which keeps the columns in step with the chunks of a row group.
            if (layout.schemaFault.empty()) layout.schemaFault = "its column " + shownBytes(read.name) + " holds other columns";
            continue;
        }
        if (read.repetition == 2 && layout.schemaFault.empty())
            layout.schemaFault = "its column " + shownBytes(read.name) + " is repeated";
        // Has to come before the cast to parquetPhysical below, which takes the number as it is.
        if (read.type > 7) return "its column " + shownBytes(read.name) + " has an unknown type";
        // This length is later the divisor in decodePlain and unsplit, so a 0 let through here
        // would divide by zero there.
        if (read.type == 7 && (read.typeLength <= 0 || read.typeLength > 1 << 20))
            return "its column " + shownBytes(read.name) + " has a fixed length out of range";
        // TIMESTAMP_MILLIS (9) and TIMESTAMP_MICROS (10) of the converted types, where no LogicalType says.
        const unsigned timeDigits = read.timeDigits != 0 ? read.timeDigits
                                    : read.converted == 9 ? 3 : read.converted == 10 ? 6 : 0;
        // Repetition 1 is OPTIONAL. It decides whether readDataPage looks for definition levels,
        // so an element that gives no repetition is read as a required column.
        layout.columns.push_back({read.name, static_cast<parquetPhysical>(read.type),
                                  static_cast<int32_t>(read.typeLength), read.repetition == 1, timeDigits});
    }
    return in.ok ? "" : "its schema cannot be read";
}

// A ColumnChunk: its ColumnMetaData (3) placed in the file; one in another
// file (file_path, 1) is refused.
std::string readChunk(compactReader& in, parquetChunk& chunk, int64_t& physical)
{
    int16_t field = 0;
    unsigned type = 0;
    bool described = false;
    while (in.nextField(field, type)) {
        if (field == 1 && type == 8) {
            // An empty path is let through: it names no other file.
            if (!in.bytes().empty()) return "its columns are kept in other files";
        } else if (field == 3 && type == 12) {
            integerFields meta;
            readIntegers(in, meta);
            // The type (1), the count of values (5), the compressed size (7) and the first data
            // page's offset (9) are needed. The codec (4) is not asked for: absent, it reads as 0,
            // uncompressed.
            if (!meta.has[1] || !meta.has[5] || !meta.has[7] || !meta.has[9]) return "a column chunk is not described";
            physical = meta.value[1];
            chunk.codec = static_cast<int32_t>(meta.value[4]);
            const int64_t data = meta.value[9];
            // The chunk starts at its dictionary if that lies before the data: offsets 4 and 900
            // give 4. A dictionary offset of 0, or one not below 900, gives 900.
            const int64_t dictionary = meta.has[11] ? meta.value[11] : 0;
            // Tested while the numbers are signed; after the casts below, -1 would be a vast count
            // instead of a negative one.
            if (meta.value[5] < 0 || meta.value[7] < 0 || data < 0 || dictionary < 0)
                return "a column chunk has a negative count or offset";
            chunk.values = static_cast<uint64_t>(meta.value[5]);
            chunk.bytes = static_cast<uint64_t>(meta.value[7]);
            // Some writers give a dictionary offset of 0 where there is none.
            chunk.start = static_cast<uint64_t>(dictionary > 0 && dictionary < data ? dictionary : data);
            described = true;
        } else {
            in.skip(type);
        }
    }
    return !in.ok ? "a column chunk cannot be read" : described ? "" : "a column chunk is not described";
}

// The schema must have been read, since each chunk is matched to the column at the same place.
// dataEnd is where the footer starts, the end of what pages may occupy.
std::string readGroup(compactReader& in, parquetLayout& layout, uint64_t dataEnd)
{
    parquetGroup group;
    int16_t field = 0;
    unsigned type = 0;
    bool hasRows = false;
    while (in.nextField(field, type)) {
        if (field == 1 && type == 9) {
            unsigned element = 0;
            const uint64_t count = in.listHeader(element);
            // Also bounds the loop below, which therefore runs no further than the columns it
            // indexes.
            if (element != 12 || count != layout.columns.size()) return "a row group has not one chunk a column";
            for (uint64_t c = 0; c < count; ++c) {
                parquetChunk chunk;
                int64_t physical = -1;
                if (std::string why = readChunk(in, chunk, physical); !why.empty()) return why;
                // The pages are decoded by the type the schema gives, so a chunk that claims
                // another would have its bytes cut at the wrong widths.
                if (physical != static_cast<int64_t>(layout.columns[c].physical))
                    return "a chunk of column " + shownBytes(layout.columns[c].name) + " is not of the column's type";
                // The first 4 bytes are the file's magic. The size is compared before it is
                // subtracted, so the difference cannot wrap: with dataEnd at 1000, a chunk of 300
                // bytes may start at 700 at the latest.
                if (chunk.start < 4 || chunk.bytes > dataEnd || chunk.start > dataEnd - chunk.bytes)
                    return "a chunk of column " + shownBytes(layout.columns[c].name) + " lies outside the file's pages";
                group.chunks.push_back(chunk);
            }
        } else if (field == 3 && (type == 5 || type == 6)) {
            const int64_t rows = in.integer();
            if (rows < 0) return "a row group has a negative count of rows";
            group.rows = static_cast<uint64_t>(rows);
            hasRows = true;
        } else {
            in.skip(type);
        }
    }
    // The chunks are counted again because a group with two lists under field 1 would pass the
    // test on each list and hold twice as many.
    if (!in.ok || !hasRows || group.chunks.size() != layout.columns.size()) return "a row group cannot be read";
    // Without repeated columns a chunk has one value a row, NULLs counted among them. This waits
    // until the loop is over, as the rows come in a field of their own.
    for (size_t c = 0; c < group.chunks.size(); ++c)
        if (group.chunks[c].values != group.rows)
            return "a chunk of column " + shownBytes(layout.columns[c].name) + " has not a value a row";
    // Written as a subtraction so that the test does not itself overflow; the sum stays within
    // half the range of the type.
    if (group.rows > UINT64_MAX / 2 - layout.rows) return "its row groups hold too many rows";
    layout.rows += group.rows;
    layout.groups.push_back(std::move(group));
    return "";
}

std::string readMetadata(compactReader in, parquetLayout& layout, uint64_t dataEnd)
{
    int16_t field = 0;
    unsigned type = 0;
    bool schema = false;
    while (in.nextField(field, type)) {
        if (field == 2 && type == 9) {
            if (std::string why = readSchema(in, layout); !why.empty()) return why;
            schema = true;
        } else if (field == 4 && type == 9 && schema) {
            unsigned element = 0;
            const uint64_t count = in.listHeader(element);
            // An empty list has no element to misread, so its element type is not held against it.
            if (!in.ok || (count != 0 && element != 12)) return "its row groups cannot be read";
            for (uint64_t g = 0; g < count; ++g)
                if (std::string why = readGroup(in, layout, dataEnd); !why.empty()) return why;
        } else if (field == 6 && type == 8) {
            layout.createdBy = in.binary();
        } else {
            in.skip(type);
        }
    }
    // Asked first: a footer that breaks off early may lack its schema for that reason alone, and
    // then the break is what to report.
    if (!in.ok) return "its footer cannot be read";
    return schema ? "" : "its footer has no schema";
}

}  // namespace

// Looks at the size and the last 8 bytes only; whether the footer between them can be read is for
// readParquetLayout to find. The size is tested before 8 is taken from it, which would otherwise
// wrap once unsigned.
bool endsAsParquet(int fd)
{
    struct stat status;
    unsigned char tail[8];
    return fstat(fd, &status) == 0 && status.st_size >= 12 &&
           readAt(fd, tail, 8, static_cast<uint64_t>(status.st_size) - 8) && memcmp(tail + 4, "PAR1", 4) == 0;
}

std::string readParquetLayout(int fd, parquetLayout& layout)
{
    struct stat status;
    unsigned char tail[8];
    if (fstat(fd, &status) != 0) return "it cannot be read";
    layout.fileBytes = static_cast<uint64_t>(status.st_size);
    if (layout.fileBytes < 12 || !readAt(fd, tail, 8, layout.fileBytes - 8) || memcmp(tail + 4, "PAR1", 4) != 0)
        return "it does not end as a Parquet file";
    const uint64_t length = littleEndian32(tail);
    // The length is held against the file before the vector below is sized by it. Being 64 bits
    // wide here, it cannot wrap when 12 is added.
    if (length > mostFooterBytes || length + 12 > layout.fileBytes) return "its footer's length is out of range";
    std::vector<unsigned char> footer(static_cast<size_t>(length));
    if (!readAt(fd, footer.data(), footer.size(), layout.fileBytes - 8 - length)) return "its footer cannot be read";
    // The last argument is the footer's start: in a file of 1000 bytes with a footer of 200, pages
    // have to end by byte 792.
    return readMetadata({footer.data(), footer.data() + footer.size()}, layout, layout.fileBytes - 8 - length);
}

// --- The decoders ---

namespace {

// Width bits (up to 64) at bit `bit` of data, which has the bytes they need.
inline uint64_t bitsAt(const unsigned char* data, size_t size, uint64_t bit, unsigned width)
{
    const size_t byte = static_cast<size_t>(bit >> 3);
    const unsigned shift = static_cast<unsigned>(bit & 7);
    // A width of 56 and a shift of 7 at most make 63 bits, so one load of 8 bytes holds the value.
    // A wider one could need a ninth byte, and one near the end has no 8 bytes to load.
    if (width <= 56 && byte + 8 <= size) {
        uint64_t word;
        memcpy(&word, data + byte, 8);  // both targets are little-endian
        return (word >> shift) & ((uint64_t{1} << width) - 1);
    }
    uint64_t value = 0;
    unsigned filled = 0;
    // Only the first byte is entered midway. Width 10 at bit 6 takes 2 bits from the top of the
    // first byte, then all 8 of the next one and puts them above those 2.
    for (size_t at = byte; filled < width; ++at) {
        const unsigned take = std::min(8 - shift * (filled == 0), width - filled);
        const unsigned from = filled == 0 ? shift : 0;
        value |= static_cast<uint64_t>((data[at] >> from) & ((1u << take) - 1)) << filled;
        filled += take;
    }
    return value;
}

// Count values of width bits, packed from the lowest bit of data on: those
// whose 8 bytes from their first lie within data by one load each, the rest
// byte by byte.
template <typename number>
void unpack(const unsigned char* data, size_t size, unsigned width, size_t count, number* out)
{
    // Width 0 stores no bits at all: each value is 0. It must leave here, as the width is a
    // divisor below.
    if (width == 0) {
        std::fill(out, out + count, number{0});
        return;
    }
    size_t loaded = 0;
    // Counts the values whose load ends within size. For 16 bytes at width 10 that is 64 / 10 + 1
    // = 7: the seventh starts at bit 60, in byte 7, and its load ends with byte 14.
    if (width <= 56 && size >= 8) loaded = std::min<uint64_t>(count, (uint64_t{size - 8} * 8) / width + 1);
    const uint64_t mask = (uint64_t{1} << width) - 1;
    for (size_t i = 0; i < loaded; ++i) {
        const uint64_t bit = uint64_t{i} * width;
        uint64_t word;
        memcpy(&word, data + (bit >> 3), 8);  // both targets are little-endian
        out[i] = static_cast<number>((word >> (bit & 7)) & mask);
    }
    for (size_t i = loaded; i < count; ++i) out[i] = static_cast<number>(bitsAt(data, size, uint64_t{i} * width, width));
}

// Groups of 8 values of Width bits (1 to 32), Width bytes each, every load
// of 8 bytes within them or the next 8: the width known, each group's
// shifts are too.
template <unsigned Width>
void unpackGroups(const unsigned char* data, size_t groups, uint32_t* out)
{
    constexpr uint64_t mask = (uint64_t{1} << Width) - 1;
    for (size_t g = 0; g < groups; ++g, data += Width, out += 8)
        for (unsigned i = 0; i < 8; ++i) {
            uint64_t word;
            // For Width 5, value 3 starts at bit 15: byte 1, shifted by 7. The last value starts
            // before byte Width, so a group's loads stay within Width + 8 bytes, which the caller
            // must provide.
            memcpy(&word, data + i * Width / 8, 8);
            out[i] = static_cast<uint32_t>((word >> (i * Width % 8)) & mask);
        }
}

template <size_t... Widths>
constexpr auto groupUnpackers(std::index_sequence<Widths...>)
{
    // The sequence runs from 0 to 31 and stands for widths 1 to 32, so the unpacker of a width is
    // at width - 1.
    return std::array<void (*)(const unsigned char*, size_t, uint32_t*), sizeof...(Widths)>{
        &unpackGroups<static_cast<unsigned>(Widths + 1)>...};
}

// Count values of width bits (up to 32) into 32-bit values: whole groups
// of 8 by the unpacker of their width where their loads stay within data,
// the rest as any width is.
void unpackIndices(const unsigned char* data, size_t size, unsigned width, size_t count, uint32_t* out)
{
    static constexpr auto unpackers = groupUnpackers(std::make_index_sequence<32>());
    size_t groups = 0;
    // The last group needs width + 8 bytes from its start. For 40 bytes at width 5 this gives (40
    // - 13) / 5 + 1 = 6 groups: the sixth starts at byte 25 and needs no byte from 38 on.
    if (width > 0 && size >= width + 8) groups = std::min<size_t>(count / 8, (size - 8 - width) / width + 1);
    if (groups > 0) unpackers[width - 1](data, groups, out);
    const size_t done = groups * 8;
    // A group of 8 values fills whole bytes whatever the width, so what is left starts at bit 0 of
    // the byte after the last group.
    if (done < count) unpack(data + groups * width, size - groups * width, width, count - done, out + done);
}

// A varint of the decoders' bytes, false where it runs past them.
bool varintAt(const unsigned char* data, size_t size, size_t& at, uint64_t& value)
{
    // A reader over the bytes from at on; at itself moves only when the varint was whole.
    compactReader in{data + at, data + size};
    value = in.varint();
    if (!in.ok) return false;
    at = static_cast<size_t>(in.at - data);
    return true;
}

}  // namespace

namespace {

// The run at `at` of the hybrid runs in data, of values of width bits (32
// at most), left of them at most still wanted; at moves past it. "" or why
// the bytes cannot hold it.
std::string nextRun(const unsigned char* data, size_t size, unsigned width, size_t left, size_t& at, indexRun& run)
{
    uint64_t header = 0;
    if (!varintAt(data, size, at, header)) return "its runs end before their values";
    // The header's lowest bit tells the kinds apart: 1 for packed values in groups of 8, 0 for one
    // value repeated. The rest of it is the number of groups or of repeats.
    if (header & 1) {
        const uint64_t groups = header >> 1;
        if (groups == 0) return "a bit-packed run of no values";
        // Compared as groups, so that a vast count is not multiplied by 8. Header 7 means 3
        // groups, 24 values: with 20 left, 3 >= 20 / 8 + 1 holds and 20 are taken.
        const size_t take = groups >= left / 8 + 1 ? left : static_cast<size_t>(groups * 8);
        // Only the bytes of the values still wanted are asked for, not those that pad the last
        // group.
        const uint64_t needed = (uint64_t{take} * width + 7) / 8;
        if (needed > size - at) return "a bit-packed run passes the end of its bytes";
        // The run is given the bytes up to the end of data, not just its own, so that
        // unpackIndices may load 8 bytes at once past the run's last value.
        run = {true, 0, data + at, size - at, take};
        // Every group of 8 is whole, but the last run's bytes may stop with its values.
        at += static_cast<size_t>(std::min<uint64_t>(groups * width, size - at));
        return "";
    }
    const uint64_t repeated = header >> 1;
    // Refused like an empty packed run, so that each run read moves its caller's count on.
    if (repeated == 0) return "a repeated run of no values";
    const size_t valueBytes = (width + 7) / 8;
    if (valueBytes > size - at) return "a repeated run passes the end of its bytes";
    uint32_t value = 0;
    // The value takes as many whole bytes as its width needs, lowest first: at width 12 the bytes
    // 05 01 give 261. At width 0 there are none, and the value is 0.
    for (size_t b = 0; b < valueBytes; ++b) value |= static_cast<uint32_t>(data[at + b]) << (8 * b);
    // Width 32 is left out because a shift of a 32-bit number by 32 is undefined, and no value
    // could be too wide there.
    if (width < 32 && (value >> width) != 0) return "a repeated value wider than its bit width";
    at += valueBytes;
    // Cut to what is wanted: 1000 repeats with 300 left make a run of 300, so a caller can write
    // run.count values without a test of its own.
    run = {false, value, nullptr, 0, repeated >= left ? left : static_cast<size_t>(repeated)};
    return "";
}

// Values [from, from + count) of a run (from a multiple of 8) into out.
void unpackRun(const indexRun& run, unsigned width, size_t from, size_t count, uint32_t* out)
{
    if (!run.packed) {
        std::fill(out, out + count, run.value);
        return;
    }
    // This is why from has to be a multiple of 8: only there does a value start on a byte. From 16
    // at width 3 skips 6 bytes.
    const size_t skipped = from / 8 * width;
    unpackIndices(run.bits + skipped, run.bitBytes - skipped, width, count, out);
}

// Count indices of width bits in hybrid runs: "" or why the runs cannot
// hold them, as decodeHybrid would say, without unpacking them.
std::string checkRuns(const unsigned char* data, size_t size, unsigned width, size_t count)
{
    if (width > 32) return "a bit width of " + std::to_string(width) + " in runs of 32-bit values";
    size_t at = 0;
    // Walks with the same nextRun that indicesAt uses later, so broken runs are reported when the
    // page is read and not in the midst of a comparison.
    for (size_t done = 0; done < count;) {
        indexRun run;
        if (std::string why = nextRun(data, size, width, count - done, at, run); !why.empty()) return why;
        done += run.count;
    }
    return "";
}

// Whether any of count indices of width bits is entries or more: below 32
// bits, as signed numbers, which the compiler compares four at a time.
bool anyPast(const uint32_t* indices, size_t count, unsigned width, size_t entries)
{
    if (count == 0) return false;
    // No index fits an empty dictionary; this also keeps entries - 1 below from wrapping.
    if (entries == 0) return true;
    // An index of 32 bits may have its top bit set and would look negative as a signed number, so
    // these cases compare unsigned.
    if (width == 32 || entries > INT32_MAX) {
        uint32_t largest = 0;
        for (size_t k = 0; k < count; ++k) largest = std::max(largest, indices[k]);
        return largest >= entries;
    }
    const int32_t last = static_cast<int32_t>(entries - 1);
    int32_t past = 0;
    // Gathered with | and without an early exit, which keeps the loop free of branches.
    for (size_t k = 0; k < count; ++k) past |= static_cast<int32_t>(static_cast<int32_t>(indices[k]) > last);
    return past != 0;
}

}  // namespace

std::string decodeHybrid(const unsigned char* data, size_t size, unsigned width, size_t count, uint32_t* out,
                         size_t* used)
{
    if (width > 32) return "a bit width of " + std::to_string(width) + " in runs of 32-bit values";
    size_t at = 0;
    for (size_t done = 0; done < count;) {
        indexRun run;
        if (std::string why = nextRun(data, size, width, count - done, at, run); !why.empty()) return why;
        // out needs room for count values and no more, since nextRun cuts the last run to what is
        // left.
        unpackRun(run, width, 0, run.count, out + done);
        done += run.count;
    }
    // Where the runs end in data, for a caller that has more to read behind them.
    if (used != nullptr) *used = at;
    return "";
}

std::string startIndices(decodedPage& page, const unsigned char* runs, size_t size, unsigned width, size_t count,
                         const int64_t* dictionary, const uint32_t* counts, size_t entries)
{
    // Goes first, so a page with broken runs is refused before any of its fields is set. What it
    // does not test is whether the indices lie within the dictionary; indicesAt and
    // restBelowEntries do that.
    if (std::string why = checkRuns(runs, size, width, count); !why.empty()) return why;
    // Only pointers are kept, here and for the runs. They lead into the cursor's buffers, so the
    // page can be compared only until the cursor reads its next one.
    page.dictionary = dictionary;
    page.dictionaryCounts = counts;
    page.runs = runs;
    page.runBytes = size;
    page.width = width;
    page.indexCount = count;
    page.entries = entries;
    page.runAt = page.runFirst = page.windowFirst = page.windowCount = 0;
    page.run = indexRun{};
    page.pastEntries = false;
    // Where the width holds no index past the entries, none is looked for.
    page.checkedTo = width < 32 && (uint64_t{1} << width) <= entries ? count : 0;
    return "";
}

// Gives a pointer to the index at from and lowers wanted to as many as the window holds from
// there; the caller asks again for the rest. wanted comes back as 0 once an index past the
// dictionary has been met.
const uint32_t* decodedPage::indicesAt(size_t from, size_t& wanted)
{
    if (!pastEntries && (from < windowFirst || from - windowFirst >= windowCount)) {
        // Back to the first run for an index before the run at hand.
        if (from < runFirst) {
            runAt = runFirst = 0;
            run = indexRun{};
        }
        bool read = true;
        // Goes forward run by run from the one at hand, so reading in rising order passes each run
        // once; only a step back before runFirst starts over from the first.
        while (read && from - runFirst >= run.count) {
            runFirst += run.count;
            read = nextRun(runs, runBytes, width, indexCount - runFirst, runAt, run).empty();
        }
        // The runs were checked whole when the page was read; should they fail all the same, index 0.
        const size_t inRun = read ? (from - runFirst) / windowValues * windowValues : 0;
        windowFirst = read ? runFirst + inRun : from;
        windowCount = read ? std::min(windowValues, run.count - inRun) : 1;
        // Windows start at multiples of windowValues within their run, not at from itself, as
        // unpackRun has to begin on a whole byte.
        if (read) unpackRun(run, width, inRun, windowCount, window);
        else window[0] = 0;
        // checkedTo counts the indices from the first on that are known to lie below entries. It
        // grows only where this window joins on to them without a gap; after a jump ahead the part
        // between stays open for restBelowEntries.
        if (checkedTo < indexCount && anyPast(window, windowCount, width, entries)) pastEntries = true;
        else if (windowFirst <= checkedTo) checkedTo = std::max(checkedTo, windowFirst + windowCount);
    }
    if (pastEntries) {
        wanted = 0;
        return window;
    }
    const size_t offset = from - windowFirst;
    // With 200 values in the window and from 50 into it, a wish for 1000 becomes 150. It is never
    // less than 1, so a loop over the values moves on.
    wanted = std::max<size_t>(std::min(wanted, windowCount - offset), 1);
    return window + offset;
}

// Tests the indices that no window has covered, so that one past the dictionary is found even
// where the comparison did not read that far.
bool decodedPage::restBelowEntries()
{
    // A buffer and a run of its own: the window and the run at hand of indicesAt stay as they are,
    // and the walk starts again at the first run.
    uint32_t piece[windowValues];
    size_t at = 0;
    indexRun some;
    for (size_t first = 0; !pastEntries && checkedTo < indexCount; first += some.count) {
        // The assignment inside the return marks the page as bad and returns false in one step.
        if (!nextRun(runs, runBytes, width, indexCount - first, at, some).empty()) return !(pastEntries = true);
        // Runs that end at or before checkedTo are passed without unpacking. In one that reaches
        // beyond it, pieces already tested are skipped, and a piece tested in part is tested again
        // whole.
        for (size_t from = 0; first + some.count > checkedTo; from += windowValues) {
            if (first + from + windowValues <= checkedTo) continue;
            const size_t wanted = std::min(windowValues, some.count - from);
            unpackRun(some, width, from, wanted, piece);
            if (anyPast(piece, wanted, width, entries)) return !(pastEntries = true);
            // The last piece sets this to first + some.count, which ends the loop over the run.
            checkedTo = first + from + wanted;
        }
    }
    return !pastEntries;
}

namespace {

// The four varints that open a DELTA_BINARY_PACKED block sequence, in this order; only the first
// value is signed.
struct deltaHeader {
    uint64_t blockValues = 0;
    uint64_t miniblocks = 0;
    uint64_t total = 0;
    int64_t first = 0;
};

std::string readDeltaHeader(const unsigned char* data, size_t size, size_t& at, deltaHeader& header)
{
    uint64_t first = 0;
    if (!varintAt(data, size, at, header.blockValues) || !varintAt(data, size, at, header.miniblocks) ||
        !varintAt(data, size, at, header.total) || !varintAt(data, size, at, first))
        return "its deltas' header is cut short";
    // Undoes the zigzag coding, in which small negative numbers stay short: 4 gives 2, and 3 gives
    // 1 ^ -1 = -2.
    header.first = static_cast<int64_t>(first >> 1) ^ -static_cast<int64_t>(first & 1);
    // The format asks for blocks in multiples of 128 and miniblocks in multiples of 32.
    // decodeDeltas relies on the latter: 32 values of any width fill whole bytes. The tests for 0
    // come before the divisions they protect.
    if (header.blockValues == 0 || header.blockValues % 128 != 0 || header.blockValues > (1u << 20) ||
        header.miniblocks == 0 || header.blockValues % header.miniblocks != 0 ||
        (header.blockValues / header.miniblocks) % 32 != 0)
        return "its deltas' blocks are of a shape out of range";
    return "";
}

}  // namespace

std::string decodeDeltas(const unsigned char* data, size_t size, size_t count, int64_t* out, size_t* used)
{
    size_t at = 0;
    deltaHeader header;
    if (std::string why = readDeltaHeader(data, size, at, header); !why.empty()) return why;
    // out has room for count values only, so the header's own total must agree before anything is
    // written.
    if (header.total != count)
        return "its deltas hold " + std::to_string(header.total) + " values where " + std::to_string(count) + " are due";
    const size_t perMiniblock = static_cast<size_t>(header.blockValues / header.miniblocks);
    // Kept unsigned because sums of deltas may wrap round 2^64, which is defined for unsigned
    // numbers and undefined for signed ones.
    uint64_t last = static_cast<uint64_t>(header.first);
    // The first value stands in the header, so the blocks hold count - 1 deltas, and a page of one
    // value has no block at all.
    if (count > 0) out[0] = header.first;
    size_t done = count > 0 ? 1 : 0;
    while (done < count) {
        uint64_t least = 0;
        if (!varintAt(data, size, at, least)) return "a block of deltas is cut short";
        const uint64_t minimum = static_cast<uint64_t>(static_cast<int64_t>(least >> 1) ^ -static_cast<int64_t>(least & 1));
        // One byte of width for each miniblock stands before the blocks' packed bits, also for
        // miniblocks left unused.
        if (header.miniblocks > size - at) return "a block of deltas is cut short";
        const unsigned char* widths = data + at;
        at += static_cast<size_t>(header.miniblocks);
        // Stops with the last value: miniblocks after it have a width byte but are not read,
        // whatever that width says.
        for (size_t m = 0; m < header.miniblocks && done < count; ++m) {
            const unsigned width = widths[m];
            if (width > 64) return "a miniblock of deltas " + std::to_string(width) + " bits wide";
            const size_t take = std::min(perMiniblock, count - done);
            const uint64_t full = uint64_t{perMiniblock} * width / 8;
            // Only the bits of the values taken have to be there; the padding that fills up the
            // last miniblock may be missing.
            if ((uint64_t{take} * width + 7) / 8 > size - at) return "a miniblock of deltas passes the end of its bytes";
            for (size_t i = 0; i < take; ++i) {
                // Stored deltas are relative to the block's least one. For 7, 5, 9 the deltas are
                // -2 and 4, the least is -2 and 0 and 6 are stored: 7 - 2 + 0 = 5, then 5 - 2 + 6
                // = 9.
                last += minimum + bitsAt(data + at, size - at, uint64_t{i} * width, width);
                out[done + i] = static_cast<int64_t>(last);
            }
            // Past the whole miniblock, padding included, or to the end of the bytes if it is cut.
            // deltaLengths and deltaStrings find the bytes that follow by this position.
            at += static_cast<size_t>(std::min<uint64_t>(full, size - at));
            done += take;
        }
    }
    if (used != nullptr) *used = at;
    return "";
}

// --- The column cursor ---

struct pageHeader {
    // Stays -1 when a header gives no type, which nextPage and readChunkPages then refuse as
    // unknown.
    int64_t type = -1;
    int64_t plainBytes = 0;   // uncompressed_page_size
    int64_t storedBytes = 0;  // compressed_page_size
    integerFields page;       // of its data, dictionary or v2 data page header
    size_t headerBytes = 0;
};

// What a cursor keeps between pages. layout is a reference and has to outlive it. The buffers
// below are reused from page to page, and the views and pointers in a decodedPage lead into them.
struct columnCursorState {
    int fd;
    const parquetLayout& layout;
    size_t column;
    parquetColumn info;
    // The group after the one whose chunk is open, so in fault messages it is that group's number
    // counted from 1.
    size_t nextGroup = 0;
    // The file offsets of the next page header and of the chunk's end, and the chunk's values not
    // yet read, NULLs among them.
    uint64_t at = 0, end = 0, valuesLeft = 0;
    int32_t codec = 0;
    std::vector<unsigned char> headerRoom, stored, plain;
    // The chunk's dictionary: its bytes, and its values as numbers or in place.
    bool hasDictionary = false;
    // dictionaryViews lead into these bytes, so they may change only together with them.
    std::vector<unsigned char> dictionaryBytes;
    std::vector<int64_t> dictionaryNumbers;
    std::vector<uint32_t> dictionaryCounts;  // its numbers from 1 to 2^32 - 1, the others 0
    std::vector<std::string_view> dictionaryViews;
    std::vector<uint32_t> indices;
    std::vector<int64_t> lengths;
    std::vector<std::string> built;  // the values DELTA_BYTE_ARRAY makes
    // Made at the first GZIP page and kept for the following ones; the destructor frees it.
    libdeflate_decompressor* inflater = nullptr;
    // Of pageOf: the chunk it read last, the data page after that one, and
    // the dictionary pages read before it.
    size_t pagesGroup = SIZE_MAX;
    size_t pagesNext = 0;
    uint64_t dictionariesRead = 0;

    columnCursorState(int file, const parquetLayout& read, size_t c)
        : fd(file), layout(read), column(c), info(read.columns[c])
    {
    }
    ~columnCursorState()
    {
        if (inflater != nullptr) libdeflate_free_decompressor(inflater);
    }
    std::string fault(const std::string& why) const
    {
        return "column " + shownBytes(info.name) + ", row group " + std::to_string(nextGroup) + ": " + why;
    }
};

namespace {

// The page header at cursor.at, read in a window that grows until it holds it.
std::string readPageHeader(columnCursorState& cursor, pageHeader& header)
{
    const uint64_t left = cursor.end - cursor.at;
    // The windows are 256 bytes, 4 KiB, 64 KiB, 1 MiB and 16 MiB, each cut to what is left of the
    // chunk. Most headers are short, but statistics in them can make one long.
    for (size_t window = 256;; window *= 16) {
        const size_t size = static_cast<size_t>(std::min<uint64_t>({left, window, mostHeaderBytes}));
        cursor.headerRoom.resize(size);
        if (!readAt(cursor.fd, cursor.headerRoom.data(), size, cursor.at)) return "its pages cannot be read";
        compactReader in{cursor.headerRoom.data(), cursor.headerRoom.data() + size};
        // Each try parses from the start, so what a try that was cut short had filled in must not
        // remain.
        header = pageHeader{};
        int16_t field = 0;
        unsigned type = 0;
        while (in.nextField(field, type)) {
            if (field >= 1 && field <= 3 && type == 5) {
                const int64_t value = in.integer();
                (field == 1 ? header.type : field == 2 ? header.plainBytes : header.storedBytes) = value;
            } else if ((field == 5 || field == 7 || field == 8) && type == 12) {
                readIntegers(in, header.page);
            } else {
                in.skip(type);
            }
        }
        // A failure may only mean that the window ended within the header, so it counts as a fault
        // only when there is no larger window to try.
        if (in.ok) {
            header.headerBytes = static_cast<size_t>(in.at - cursor.headerRoom.data());
            break;
        }
        if (size == left || size == mostHeaderBytes) return "a page header cannot be read";
    }
    // The signs are tested before the casts, and the bounds before anything is sized by these
    // numbers.
    if (header.plainBytes < 0 || header.storedBytes < 0 || static_cast<uint64_t>(header.plainBytes) > mostPageBytes ||
        static_cast<uint64_t>(header.storedBytes) > mostPageBytes)
        return "a page's sizes are out of range";
    // The header was read from within left bytes, so the difference cannot wrap.
    if (static_cast<uint64_t>(header.storedBytes) > left - header.headerBytes) return "a page passes its chunk's end";
    return "";
}

const char* codecName(int32_t codec)
{
    // In the order of the format's codec numbers, which index it.
    static const char* const names[] = {"UNCOMPRESSED", "SNAPPY", "GZIP", "LZO", "BROTLI", "LZ4", "ZSTD", "LZ4_RAW"};
    return codec >= 0 && codec < 8 ? names[codec] : "an unknown codec";
}

// Decompresses size bytes at from into plain (plainBytes).
std::string decompress(columnCursorState& cursor, const unsigned char* from, size_t size, size_t plainBytes)
{
    // The result is left in cursor.plain and is overwritten by the next call; readDictionary swaps
    // it out for that reason.
    cursor.plain.resize(plainBytes);
    auto* to = cursor.plain.data();
    const char* in = reinterpret_cast<const char*>(from);
    switch (cursor.codec) {
    // Reached for dictionaries only: readDataPage reads an uncompressed page where it lies.
    case 0:
        if (size != plainBytes) return "an uncompressed page whose two sizes differ";
        memcpy(to, from, size);
        return "";
    case 1: {
        size_t length = 0;
        // The length that the stream itself states is compared first, as snappy_uncompress has to
        // be given a buffer large enough for it.
        if (snappy_uncompressed_length(in, size, &length) != SNAPPY_OK || length != plainBytes ||
            snappy_uncompress(in, size, reinterpret_cast<char*>(to), &length) != SNAPPY_OK || length != plainBytes)
            return "a page cannot be decompressed (SNAPPY)";
        return "";
    }
    case 2: {
        if (cursor.inflater == nullptr) cursor.inflater = libdeflate_alloc_decompressor();
        if (cursor.inflater == nullptr) return "no room to decompress a page";
        size_t length = 0;
        // Tried as a gzip stream first, then as a zlib one, so a page in either wrapping is read.
        if (libdeflate_gzip_decompress(cursor.inflater, from, size, to, plainBytes, &length) != LIBDEFLATE_SUCCESS &&
            libdeflate_zlib_decompress(cursor.inflater, from, size, to, plainBytes, &length) != LIBDEFLATE_SUCCESS)
            return "a page cannot be decompressed (GZIP)";
        return length == plainBytes ? "" : "a page cannot be decompressed (GZIP)";
    }
    case 6: {
        const size_t length = ZSTD_decompress(to, plainBytes, from, size);
        return !ZSTD_isError(length) && length == plainBytes ? "" : "a page cannot be decompressed (ZSTD)";
    }
    default:
        return std::string("its pages are compressed with ") + codecName(cursor.codec) + ", which is not read here";
    }
}

// Count values in PLAIN from data into numbers or views.
std::string decodePlain(const parquetColumn& info, const unsigned char* data, size_t size, size_t count,
                        std::vector<int64_t>& numbers, std::vector<std::string_view>& views)
{
    // int32 and int64 fill numbers, the byte types fill views and leave numbers alone. Views are
    // not copies: data has to stay in place as long as they are used.
    const char* bytes = reinterpret_cast<const char*>(data);
    switch (info.physical) {
    case parquetPhysical::int32:
    case parquetPhysical::int64: {
        const size_t width = info.physical == parquetPhysical::int32 ? 4 : 8;
        // Divided rather than multiplied, so that a large count cannot overflow the test. It comes
        // before the resize, which therefore cannot outgrow the page's own bytes.
        if (count > size / width) return "its values pass the end of their page";
        numbers.resize(count);
        for (size_t i = 0; i < count; ++i) {
            if (width == 4) {
                int32_t value;
                // Copied out, since values in a page need not be aligned for their type.
                memcpy(&value, data + 4 * i, 4);
                numbers[i] = value;
            } else {
                memcpy(&numbers[i], data + 8 * i, 8);
            }
        }
        return "";
    }
    case parquetPhysical::byteArray: {
        views.resize(count);
        size_t at = 0;
        for (size_t i = 0; i < count; ++i) {
            // at never passes size, so the difference cannot wrap. The bytes 03 00 00 00 61 62 63
            // give "abc" and move at by 7.
            if (size - at < 4) return "its values pass the end of their page";
            const uint32_t length = littleEndian32(data + at);
            at += 4;
            if (length > size - at) return "its values pass the end of their page";
            views[i] = std::string_view(bytes + at, length);
            at += length;
        }
        return "";
    }
    case parquetPhysical::fixedBytes: {
        const size_t width = static_cast<size_t>(info.typeLength);
        // readSchema let only lengths from 1 up through, so this divides by no 0.
        if (count > size / width) return "its values pass the end of their page";
        views.resize(count);
        for (size_t i = 0; i < count; ++i) views[i] = std::string_view(bytes + i * width, width);
        return "";
    }
    default:
        return "its values are of a type that is not read here";
    }
}

// Byte i of every value in stream i: BYTE_STREAM_SPLIT, made PLAIN again in built.
std::string unsplit(columnCursorState& cursor, const unsigned char* data, size_t size, size_t count,
                    decodedPage& page)
{
    const parquetColumn& info = cursor.info;
    const size_t width = info.physical == parquetPhysical::int32   ? 4
                         : info.physical == parquetPhysical::int64 ? 8
                         : info.physical == parquetPhysical::fixedBytes ? static_cast<size_t>(info.typeLength)
                                                                         : 0;
    if (width == 0) return "BYTE_STREAM_SPLIT values of a type that has no width";
    if (count > size / width) return "its values pass the end of their page";
    // Kept in the cursor and not in a local string, as the views that decodePlain makes of
    // fixed-length values lead into it.
    cursor.built.assign(1, std::string(count * width, '\0'));
    std::string& joined = cursor.built[0];
    // The streams are count bytes long, one for each byte of the width. With 2 values of 4 bytes,
    // byte 2 of value 1 is at 2 * 2 + 1 = 5.
    for (size_t i = 0; i < count; ++i)
        for (size_t b = 0; b < width; ++b) joined[i * width + b] = static_cast<char>(data[b * count + i]);
    return decodePlain(info, reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), count,
                       page.numbers, page.bytes);
}

}  // namespace

namespace {

// DELTA_LENGTH_BYTE_ARRAY: the lengths in deltas, then the bytes one after another.
std::string deltaLengths(columnCursorState& cursor, const unsigned char* data, size_t size, size_t count,
                         std::vector<std::string_view>& views)
{
    cursor.lengths.resize(count);
    size_t at = 0;
    // decodeDeltas leaves at behind the lengths, which is where the first value's bytes start.
    if (std::string why = decodeDeltas(data, size, count, cursor.lengths.data(), &at); !why.empty()) return why;
    views.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const int64_t length = cursor.lengths[i];
        // The lengths come from signed deltas and can be negative; that is tested before the cast,
        // which would hide it.
        if (length < 0 || static_cast<uint64_t>(length) > size - at) return "its values pass the end of their page";
        views[i] = std::string_view(reinterpret_cast<const char*>(data) + at, static_cast<size_t>(length));
        at += static_cast<size_t>(length);
    }
    return "";
}

// DELTA_BYTE_ARRAY: each value the first bytes of the one before it (their
// count in deltas) and a suffix of its own (DELTA_LENGTH_BYTE_ARRAY).
std::string deltaStrings(columnCursorState& cursor, const unsigned char* data, size_t size, size_t count,
                         std::vector<std::string_view>& views)
{
    // A vector of its own, because deltaLengths uses cursor.lengths for the suffixes while the
    // prefixes are still needed.
    std::vector<int64_t> prefixes(count);
    size_t at = 0;
    if (std::string why = decodeDeltas(data, size, count, prefixes.data(), &at); !why.empty()) return why;
    std::vector<std::string_view> suffixes;
    if (std::string why = deltaLengths(cursor, data + at, size - at, count, suffixes); !why.empty()) return why;
    // Sized once for all values: if it grew in the loop, its strings would move and the views to
    // short ones, held within the string itself, would dangle.
    cursor.built.assign(count, std::string());
    views.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const uint64_t prefix = static_cast<uint64_t>(prefixes[i]);
        // The first value has none before it, so only a prefix of 0 is accepted for it.
        const size_t before = i == 0 ? 0 : cursor.built[i - 1].size();
        if (prefixes[i] < 0 || prefix > before) return "a value's prefix is longer than the value before it";
        cursor.built[i].reserve(static_cast<size_t>(prefix) + suffixes[i].size());
        // After "apple", a prefix of 3 and the suffix "ly" make "apply". The prefix is taken from
        // the rebuilt value before it, so the values have to be made in order.
        if (i > 0) cursor.built[i].assign(cursor.built[i - 1], 0, static_cast<size_t>(prefix));
        cursor.built[i].append(suffixes[i]);
        views[i] = cursor.built[i];
    }
    return "";
}

// Count dictionary indices (their width first) looked up in the chunk's dictionary.
std::string lookUp(columnCursorState& cursor, const unsigned char* data, size_t size, size_t count, decodedPage& page)
{
    if (!cursor.hasDictionary) return "dictionary indices without a dictionary";
    // A page whose values are all NULL has no indices and may lack even the byte with their width.
    if (count == 0) return "";
    if (size == 0) return "its dictionary indices are missing";
    const bool numbers = cursor.info.physical == parquetPhysical::int32 || cursor.info.physical == parquetPhysical::int64;
    // The first byte is the width of the indices, and the runs follow it. Unlike for strings
    // below, an index past the dictionary is not reported here but when the comparison meets it.
    if (numbers) {
        // Read as they are compared, a window at a time.
        return startIndices(page, data + 1, size - 1, data[0], count, cursor.dictionaryNumbers.data(),
                            cursor.dictionaryCounts.data(), cursor.dictionaryNumbers.size());
    }
    std::vector<uint32_t>& indices = cursor.indices;
    indices.resize(count);
    if (std::string why = decodeHybrid(data + 1, size - 1, data[0], count, indices.data()); !why.empty()) return why;
    uint32_t largest = 0;
    for (size_t i = 0; i < count; ++i) largest = std::max(largest, indices[i]);
    // Tested over the whole page before the first lookup, so the loop below needs no test of its
    // own.
    if (largest >= cursor.dictionaryViews.size()) return "a dictionary index past its dictionary's end";
    page.bytes.resize(count);
    for (size_t i = 0; i < count; ++i) page.bytes[i] = cursor.dictionaryViews[indices[i]];
    return "";
}

// The count values that are not NULL of a data page, in its encoding.
std::string decodeValues(columnCursorState& cursor, int64_t encoding, const unsigned char* data, size_t size,
                         size_t count, decodedPage& page)
{
    const parquetColumn& info = cursor.info;
    const bool numbers = info.physical == parquetPhysical::int32 || info.physical == parquetPhysical::int64;
    switch (encoding) {
    case plainEncoding:
        if (numbers) {
            // Read in place as they are compared.
            page.plainWidth = info.physical == parquetPhysical::int32 ? 4 : 8;
            // The only test on these values: the comparison reads them straight from the page, so
            // their bytes must be known to be there.
            if (count > size / page.plainWidth) return "its values pass the end of their page";
            page.plainNumbers = data;
            return "";
        }
        return decodePlain(info, data, size, count, page.numbers, page.bytes);
    case plainDictionary:
    case rleDictionary:
        return lookUp(cursor, data, size, count, page);
    case deltaBinaryPacked: {
        if (!numbers) return "DELTA_BINARY_PACKED values of a type that is no integer";
        page.numbers.resize(count);
        if (std::string why = decodeDeltas(data, size, count, page.numbers.data()); !why.empty()) return why;
        // Deltas of an INT32 column wrap at 32 bits, but decodeDeltas adds in 64: a sum of
        // 2147483648 has to become -2147483648.
        if (info.physical == parquetPhysical::int32)
            for (int64_t& value : page.numbers) value = static_cast<int32_t>(static_cast<uint32_t>(value));
        return "";
    }
    case deltaLengthByteArray:
        if (info.physical != parquetPhysical::byteArray) return "DELTA_LENGTH_BYTE_ARRAY values that are no bytes";
        return deltaLengths(cursor, data, size, count, page.bytes);
    case deltaByteArray:
        // Fixed-length columns may use this encoding as well as byte arrays, so only the integer
        // types are refused.
        if (numbers) return "DELTA_BYTE_ARRAY values that are no bytes";
        return deltaStrings(cursor, data, size, count, page.bytes);
    case byteStreamSplit:
        return unsplit(cursor, data, size, count, page);
    default:
        return "its values are in encoding " + std::to_string(encoding) + ", which is not read here";
    }
}

// The page's definition levels (bit width 1) into page.defined, left empty
// where none is a NULL; returns the values that are not NULL in present.
std::string readLevels(const unsigned char* data, size_t size, size_t count, decodedPage& page, size_t& present)
{
    page.defined.clear();
    present = count;
    // Most often every value is there: one repeated run of 1s.
    size_t at = 0;
    uint64_t header = 0;
    // For 1000 values such a run is the bytes d0 0f 01: header 2000, an even number whose half is
    // 1000, then the level 1. It is accepted without making room for the levels.
    if (count == 0 || (varintAt(data, size, at, header) && (header & 1) == 0 && (header >> 1) >= count && at < size &&
                       data[at] == 1))
        return "";
    std::vector<uint32_t> levels(count);
    if (std::string why = decodeHybrid(data, size, 1, count, levels.data()); !why.empty())
        return "its definition levels: " + why;
    present = 0;
    // At bit width 1 a level is 0 or 1, as nextRun refuses wider ones, so the sum is the number of
    // values that are there.
    for (uint32_t level : levels) present += level;
    // Levels may also be all 1 in several runs or packed; defined then stays empty just as on the
    // short way above.
    if (present != count) page.defined.assign(levels.begin(), levels.end());
    return "";
}

std::string readDictionary(columnCursorState& cursor, const pageHeader& header)
{
    const int64_t count = header.page.value[1];
    const int64_t encoding = header.page.has[2] ? header.page.value[2] : int64_t{plainEncoding};
    // Dictionary pages of some writers name PLAIN_DICTIONARY for what is stored as PLAIN, so both
    // numbers are read alike.
    if (encoding != plainEncoding && encoding != plainDictionary) return "a dictionary not in PLAIN";
    if (count < 0 || static_cast<uint64_t>(count) > mostPageValues) return "a dictionary's count is out of range";
    if (std::string why = decompress(cursor, cursor.stored.data(), cursor.stored.size(),
                                     static_cast<size_t>(header.plainBytes));
        !why.empty())
        return why;
    // Taken out of cursor.plain, which the next compressed data page overwrites while its values
    // still point into the dictionary.
    cursor.dictionaryBytes.swap(cursor.plain);
    cursor.hasDictionary = true;
    // decodePlain fills one of the two lists and does not touch the other, so both are emptied of
    // the dictionary before.
    cursor.dictionaryNumbers.clear();
    cursor.dictionaryViews.clear();
    cursor.dictionaryCounts.clear();
    if (std::string why = decodePlain(cursor.info, cursor.dictionaryBytes.data(), cursor.dictionaryBytes.size(),
                                      static_cast<size_t>(count), cursor.dictionaryNumbers, cursor.dictionaryViews);
        !why.empty())
        return why;
    // Parallel to dictionaryNumbers, one entry for each. 5 stays 5; 0, -1 and 4294967296 all
    // become 0, which here means no such count.
    for (int64_t number : cursor.dictionaryNumbers)
        cursor.dictionaryCounts.push_back(number > 0 && number <= INT64_C(0xffffffff) ? static_cast<uint32_t>(number) : 0);
    return "";
}

// A data page, v1 (its levels compressed with its values) or v2 (its levels before them, never compressed).
std::string readDataPage(columnCursorState& cursor, const pageHeader& header, decodedPage& page)
{
    const bool second = header.type == dataPageV2;
    const int64_t count = header.page.value[1];
    // The limit by valuesLeft keeps the pages together from giving more values than the chunk has,
    // and so keeps the subtraction at the end from wrapping.
    if (!header.page.has[1] || count < 0 || static_cast<uint64_t>(count) > mostPageValues ||
        static_cast<uint64_t>(count) > cursor.valuesLeft)
        return "a data page's count of values is out of range";
    // The encoding is field 2 of a v1 header and field 4 of a v2 header.
    const int64_t encoding = header.page.value[second ? 4 : 2];
    const unsigned char* stored = cursor.stored.data();
    size_t storedSize = cursor.stored.size();
    size_t plainSize = static_cast<size_t>(header.plainBytes);
    const unsigned char* levels = nullptr;
    size_t levelBytes = 0;
    if (second) {
        // A v2 page has its repetition levels first, then its definition levels, then the values.
        // Both page sizes include the levels, so both are tested before the lengths are taken off
        // them.
        const int64_t definition = header.page.value[5];
        const int64_t repetition = header.page.value[6];
        if (definition < 0 || repetition < 0 || static_cast<uint64_t>(definition) + repetition > storedSize ||
            static_cast<uint64_t>(definition) + repetition > plainSize)
            return "a data page's levels pass its end";
        // With no repetition levels, 6 bytes of definition levels and 100 stored bytes, the levels
        // are bytes 0 to 5 and the values the 94 from byte 6 on.
        levels = stored + repetition;
        levelBytes = static_cast<size_t>(definition);
        stored += repetition + definition;
        storedSize -= static_cast<size_t>(repetition + definition);
        plainSize -= static_cast<size_t>(repetition + definition);
    }
    // A v2 header can say that its values are not compressed although the chunk has a codec (7).
    // Where it says nothing they are, as in a v1 page.
    const bool compressed = (!second || !header.page.has[7] || header.page.value[7] != 0) && cursor.codec != 0;
    // An uncompressed page is read where it was read into.
    const unsigned char* data = stored;
    size_t size = storedSize;
    if (!compressed && storedSize != plainSize) return "an uncompressed page whose two sizes differ";
    if (compressed) {
        if (std::string why = decompress(cursor, stored, storedSize, plainSize); !why.empty()) return why;
        data = cursor.plain.data();
        size = cursor.plain.size();
    }
    // In a v1 page the levels stand within the decompressed bytes, behind their length in 4 bytes,
    // so this has to follow the decompression. A required column has no levels, and its values
    // start at once.
    if (!second && cursor.info.optional) {
        if (header.page.has[3] && header.page.value[3] != rleHybrid) return "its definition levels are not in RLE";
        if (size < 4 || littleEndian32(data) > size - 4) return "a data page's levels pass its end";
        levels = data + 4;
        levelBytes = littleEndian32(data);
        data += 4 + levelBytes;
        size -= 4 + levelBytes;
    }
    // The page object may come from the page before with another encoding. What that one left has
    // to be cleared, or the reader of the page would take old indices or plain bytes for its own.
    page.count = static_cast<size_t>(count);
    page.numeric = cursor.info.physical == parquetPhysical::int32 || cursor.info.physical == parquetPhysical::int64;
    page.dictionary = nullptr;
    page.dictionaryCounts = nullptr;
    page.plainNumbers = nullptr;
    page.runs = nullptr;
    page.runAt = page.runFirst = page.windowFirst = page.windowCount = page.checkedTo = 0;
    page.pastEntries = false;
    page.run = indexRun{};
    size_t present = page.count;
    page.defined.clear();
    if (cursor.info.optional)
        if (std::string bad = readLevels(levels, levelBytes, page.count, page, present); !bad.empty()) return bad;
    // NULLs count too: the chunk's number of values includes them, while decodeValues is asked
    // only for those present.
    cursor.valuesLeft -= page.count;
    // Has to follow the clearing above, since it sets the fields for the way the values are to be
    // read.
    return decodeValues(cursor, encoding, data, size, present, page);
}

// The next column chunk: false past the last row group.
bool openChunk(columnCursorState& cursor)
{
    if (cursor.nextGroup == cursor.layout.groups.size()) return false;
    const parquetChunk& chunk = cursor.layout.groups[cursor.nextGroup++].chunks[cursor.column];
    cursor.at = chunk.start;
    cursor.end = chunk.start + chunk.bytes;
    cursor.valuesLeft = chunk.values;
    cursor.codec = chunk.codec;
    // A dictionary belongs to its chunk. Indices of a chunk that has none of its own must fail and
    // not be looked up in the last one's.
    cursor.hasDictionary = false;
    return true;
}

}  // namespace

columnCursor::columnCursor(int fd, const parquetLayout& layout, size_t column)
    : state(std::make_unique<columnCursorState>(fd, layout, column))
{
    state->nextGroup = 0;
    // With no values left, the first call of nextPage opens the first row group's chunk like any
    // later one.
    state->valuesLeft = 0;
}

// Defined here, where columnCursorState is complete, as unique_ptr needs the whole type to delete
// it.
columnCursor::~columnCursor() = default;

std::string columnCursor::nextPage(decodedPage& page)
{
    columnCursorState& cursor = *state;
    for (;;) {
        // A loop because chunks of row groups without rows have no values and are passed over.
        while (cursor.valuesLeft == 0)
            if (!openChunk(cursor)) return "column " + shownBytes(cursor.info.name) + ": no values past its last row group";
        // Values are still due but no bytes remain. Without this test a header would be looked for
        // in a window of no bytes.
        if (cursor.at >= cursor.end) return cursor.fault("its chunk ends before its values");
        pageHeader header;
        if (std::string why = readPageHeader(cursor, header); !why.empty()) return cursor.fault(why);
        cursor.at += header.headerBytes;
        cursor.stored.resize(static_cast<size_t>(header.storedBytes));
        if (!readAt(cursor.fd, cursor.stored.data(), cursor.stored.size(), cursor.at))
            return cursor.fault("its pages cannot be read");
        // Moved past the page before it is decoded, so an index page or a dictionary leaves the
        // cursor at the next header.
        cursor.at += cursor.stored.size();
        std::string why;
        // A dictionary only changes the cursor, and the loop goes on to the page after it. Only a
        // data page ends the loop without a fault; an index page is skipped.
        if (header.type == dictionaryPage) {
            why = readDictionary(cursor, header);
        } else if (header.type == dataPage || header.type == dataPageV2) {
            why = readDataPage(cursor, header, page);
            if (why.empty()) return "";
        } else if (header.type != indexPage) {
            why = "a page of unknown type " + std::to_string(header.type);
        }
        if (!why.empty()) return cursor.fault(why);
    }
}

chunkPages readChunkPages(int fd, const parquetLayout& layout, size_t group, size_t column)
{
    // A cursor of its own, so that no other's place is disturbed. Only headers are read with it,
    // no page bytes, and so it needs no codec.
    columnCursorState cursor(fd, layout, column);
    const parquetChunk& chunk = layout.groups[group].chunks[column];
    cursor.at = chunk.start;
    cursor.end = chunk.start + chunk.bytes;
    cursor.valuesLeft = chunk.values;
    chunkPages pages;
    // As nextPage goes: until the chunk's values are all there, each
    // header's fault where nextPage would find it.
    while (cursor.valuesLeft > 0) {
        if (cursor.at >= cursor.end) {
            pages.fault = "its chunk ends before its values";
            break;
        }
        pageHeader header;
        if (std::string why = readPageHeader(cursor, header); !why.empty()) {
            pages.fault = why;
            break;
        }
        const uint64_t at = cursor.at;
        // Steps over the page's bytes unread; readPageHeader has made sure that they lie within
        // the chunk.
        cursor.at += header.headerBytes + static_cast<uint64_t>(header.storedBytes);
        if (header.type == dictionaryPage) {
            pages.dictionaries.push_back(at);
        } else if (header.type == dataPage || header.type == dataPageV2) {
            const int64_t count = header.page.value[1];
            if (!header.page.has[1] || count < 0 || static_cast<uint64_t>(count) > mostPageValues ||
                static_cast<uint64_t>(count) > cursor.valuesLeft) {
                pages.fault = "a data page's count of values is out of range";
                break;
            }
            // The second number is the page's first value within the chunk: with 1000 values in
            // pages of 400 and 600 it is 0, then 400. The last is how many dictionaries stand
            // before the page, by which pageOf finds the one it needs.
            pages.data.push_back({at, chunk.values - cursor.valuesLeft, static_cast<uint32_t>(count),
                                  static_cast<uint64_t>(pages.dictionaries.size())});
            cursor.valuesLeft -= static_cast<uint64_t>(count);
        } else if (header.type != indexPage) {
            pages.fault = "a page of unknown type " + std::to_string(header.type);
            break;
        }
    }
    // The values of the data pages listed, which is fewer than the chunk's own count where a fault
    // ended the walk.
    pages.values = chunk.values - cursor.valuesLeft;
    return pages;
}

namespace {

// The page whose header is at `at`, of the chunk the cursor is in: its
// header into header, its bytes into cursor.stored.
std::string readPageAt(columnCursorState& cursor, uint64_t at, pageHeader& header)
{
    // The chunk's end has to be set in the cursor before, since readPageHeader measures the bytes
    // left from it.
    cursor.at = at;
    if (std::string why = readPageHeader(cursor, header); !why.empty()) return why;
    cursor.at += header.headerBytes;
    cursor.stored.resize(static_cast<size_t>(header.storedBytes));
    if (!readAt(cursor.fd, cursor.stored.data(), cursor.stored.size(), cursor.at)) return "its pages cannot be read";
    cursor.at += cursor.stored.size();
    return "";
}

// The dictionary pages [from, to) of pages, one after another.
std::string readDictionaries(columnCursorState& cursor, const chunkPages& pages, uint64_t from, uint64_t to)
{
    // Each one replaces the one before and only the last stays in effect, but all are read so that
    // a fault in an earlier one is reported too.
    for (uint64_t d = from; d < to; ++d) {
        pageHeader header;
        if (std::string why = readPageAt(cursor, pages.dictionaries[static_cast<size_t>(d)], header); !why.empty())
            return why;
        if (std::string why = readDictionary(cursor, header); !why.empty()) return why;
    }
    return "";
}

}  // namespace

// Gives any data page of a chunk without going through those before it, as nextPage would give it
// in its turn. An index equal to the number of data pages stands for the fault that ended
// readChunkPages' walk.
std::string columnCursor::pageOf(size_t group, const chunkPages& pages, size_t index, decodedPage& page)
{
    columnCursorState& cursor = *state;
    const parquetChunk& chunk = cursor.layout.groups[group].chunks[cursor.column];
    // True when this is the page after the one read last here; then the dictionary at hand still
    // holds and only newer ones are read.
    const bool following = cursor.pagesGroup == group && cursor.pagesNext == index;
    const uint64_t before = index == 0 ? 0 : pages.data[index - 1].dictionariesBefore;
    // Example for a page not read in sequence: with one dictionary at the chunk's start, page 3
    // has before = 1 and upTo = 1, so from is 0 and that dictionary is read again. Page 0 has
    // before = 0 and upTo = 1, with the same result.
    const uint64_t upTo = index < pages.data.size() ? pages.data[index].dictionariesBefore : pages.dictionaries.size();
    // Afresh: the dictionaries since the page before, or else the one in effect.
    const uint64_t from = following ? cursor.dictionariesRead : before < upTo ? before : upTo > 0 ? upTo - 1 : 0;
    // Set as openChunk would leave them, so that fault names this group and readPageHeader stops
    // at this chunk's end.
    cursor.nextGroup = group + 1;
    cursor.end = chunk.start + chunk.bytes;
    cursor.codec = chunk.codec;
    // Stays unset until the page has been read whole, so that after a failure the next call starts
    // afresh and does not trust a half-read dictionary.
    cursor.pagesGroup = SIZE_MAX;
    if (!following) cursor.hasDictionary = false;
    if (std::string why = readDictionaries(cursor, pages, from, upTo); !why.empty()) return cursor.fault(why);
    // Comes after the dictionaries, so a fault in one of the last of them is reported before the
    // one that ended the walk.
    if (index == pages.data.size()) return cursor.fault(pages.fault);
    const pageSpan& span = pages.data[index];
    pageHeader header;
    if (std::string why = readPageAt(cursor, span.at, header); !why.empty()) return cursor.fault(why);
    // As many as would be left had the pages before been read, which makes readDataPage's test of
    // the count the same on both ways.
    cursor.valuesLeft = chunk.values - span.first;
    if (std::string why = readDataPage(cursor, header, page); !why.empty()) return cursor.fault(why);
    cursor.pagesGroup = group;
    cursor.pagesNext = index + 1;
    cursor.dictionariesRead = upTo;
    return "";
}

// Names the row group whose chunk was opened last, so it suits faults a caller finds while
// comparing the page just read.
std::string columnCursor::fault(const std::string& why) const
{
    return state->fault(why);
}
