// The comparison by values: the schema's columns against the dataset's, then
// a sink whose threads each compare the chunk of records they draw with the
// file's pages that hold it, found through an index of the pages built from
// their headers, finding the first record (and in it the first column)
// whose value differs; the chunks' findings are then taken in order.

#include "verify/parquetByValues.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "formats/recordFormat.h"
#include "run.h"
#include "text/shown.h"
#include "types/columnType.h"

namespace {

// The most bytes of a value that a difference shows.
constexpr size_t shownValue = 48;

// What the dataset holds in a column, and how it is compared.
struct expectedColumn {
    enum class kind { key, plain, number, bytes } is = kind::plain;
    size_t attribute = 0;              // of an attribute's column, from 0
    const columnType* type = nullptr;  // of a typed column
    std::vector<char> room;            // for the text of a value
    // A timestamp in a unit other than the file's: the dataset's numbers
    // times up, or the file's times down, are in the same unit.
    int64_t up = 1;
    int64_t down = 1;
};

// Where the dataset's timestamps are in another unit than the file's column, its factors.
void matchTimeUnit(expectedColumn& mine, const parquetColumn& column)
{
    if (mine.type == nullptr || mine.type->entry->logical != logicalKind::timestamp || column.timeDigits == 0) return;
    const unsigned ours = mine.type->digits;
    for (unsigned d = ours; d < column.timeDigits; ++d) mine.up *= 10;
    for (unsigned d = column.timeDigits; d < ours; ++d) mine.down *= 10;
}

bool numeric(parquetPhysical physical)
{
    return physical == parquetPhysical::int32 || physical == parquetPhysical::int64;
}

const char* physicalName(parquetPhysical physical)
{
    static const char* const names[] = {"BOOLEAN", "INT32", "INT64", "INT96",
                                        "FLOAT", "DOUBLE", "BYTE_ARRAY", "FIXED_LEN_BYTE_ARRAY"};
    return names[static_cast<int>(physical)];
}

std::vector<expectedColumn> expectedColumns(const runPlan& plan)
{
    std::vector<expectedColumn> columns;
    if (plan.asked.key) columns.push_back({expectedColumn::kind::key, 0, nullptr, {}});
    for (uint32_t a = 0; a < plan.numberOfAttributes; ++a) {
        expectedColumn column{expectedColumn::kind::plain, a, nullptr, {}};
        if (a < plan.types.size() && !isPlain(plan.types[a])) {
            const columnType& type = plan.types[a];
            const uint32_t c = plan.cardinalities[a];
            const storedAs storage = type.entry->storage(type, c);
            column.type = &type;
            column.is = storage == storedAs::int32 || storage == storedAs::int64 ? expectedColumn::kind::number
                                                                                 : expectedColumn::kind::bytes;
            if (storage == storedAs::byteArray && type.labels == nullptr)
                column.room.resize(type.entry->widestText(type, c) + 32);
            else if (storage == storedAs::fixed16)
                column.room.resize(16);
        }
        columns.push_back(std::move(column));
    }
    return columns;
}

// "" or the schema's first difference from the dataset's columns.
std::string schemaDifference(const runPlan& plan, const parquetLayout& layout,
                             const std::vector<expectedColumn>& expected)
{
    if (!layout.schemaFault.empty()) return "the file's schema is no table of the dataset's: " + layout.schemaFault;
    if (layout.columns.size() != expected.size())
        return "the file's schema has " + std::to_string(layout.columns.size()) + " columns where the dataset has " +
               std::to_string(expected.size());
    for (size_t c = 0; c < expected.size(); ++c) {
        const parquetColumn& column = layout.columns[c];
        const expectedColumn& mine = expected[c];
        const std::string name = mine.is == expectedColumn::kind::key ? keyName : plan.columnNames[mine.attribute];
        const std::string where = "the file's schema, column " + std::to_string(c + 1) + ": ";
        if (column.name != name)
            return where + "the file has " + shownBytes(column.name) + " where the dataset has " + shownBytes(name);
        const bool bytes = mine.is == expectedColumn::kind::bytes;
        const bool fits = bytes ? !numeric(column.physical) && (column.physical == parquetPhysical::byteArray ||
                                                               column.physical == parquetPhysical::fixedBytes)
                                : numeric(column.physical) || (column.physical == parquetPhysical::fixedBytes &&
                                                               column.typeLength <= 16);
        if (!fits)
            return where + name + " holds " + physicalName(column.physical) + " values where the dataset has " +
                   (bytes ? "bytes" : "integers");
    }
    return "";
}

void matchTimeUnits(const parquetLayout& layout, std::vector<expectedColumn>& expected)
{
    for (size_t c = 0; c < expected.size() && c < layout.columns.size(); ++c) matchTimeUnit(expected[c], layout.columns[c]);
}

// A value as a difference shows it.
std::string shownNumber(int64_t number)
{
    return std::to_string(number);
}

std::string shownText(std::string_view bytes)
{
    if (bytes.empty()) return "an empty value";
    const bool cut = bytes.size() > shownValue;
    std::string shown(1, '"');
    shown += shownBytes(bytes.substr(0, shownValue));
    shown += cut ? "...\"" : "\"";
    return shown;
}

// Bytes of a FIXED_LEN_BYTE_ARRAY decimal, big-endian two's complement, as a
// number; false where it does not fit 64 bits.
bool bigEndianNumber(std::string_view bytes, int64_t& number)
{
    uint64_t value = bytes.empty() || static_cast<signed char>(bytes[0]) >= 0 ? 0 : UINT64_MAX;
    const size_t high = bytes.size() > 8 ? bytes.size() - 8 : 0;
    for (size_t i = 0; i < high; ++i)
        if (static_cast<unsigned char>(bytes[i]) != (value == 0 ? 0 : 0xff)) return false;
    for (size_t i = high; i < bytes.size(); ++i) value = value << 8 | static_cast<unsigned char>(bytes[i]);
    number = static_cast<int64_t>(value);
    return bytes.size() <= 8 ? true : (number < 0) == (value >> 63 != 0);
}

// The first of count values, mine[k * stride], that the file's differ from
// (or that is 0, a NULL), or count: the file's numbers, or its indices into
// a dictionary. Eight at a time, then the one among them.
template <typename fileValue>
size_t firstOtherOf(const fileValue& file, const uint32_t* mine, size_t stride, size_t count)
{
    size_t k = 0;
    for (const uint32_t* at = mine; k + 8 <= count; k += 8) {
        // Any bit of other: a value that is not the file's, or a NULL (0 - 1 wraps past 32 bits).
        uint64_t other = 0;
        for (size_t j = 0; j < 8; ++j, at += stride) {
            const uint64_t v = *at;
            other |= (static_cast<uint64_t>(file(k + j)) ^ v) | ((v - 1) >> 32);
        }
        if (other != 0) break;
    }
    for (; k < count; ++k) {
        const uint32_t v = mine[k * stride];
        if (file(k) != v || v == 0) return k;
    }
    return count;
}

size_t firstOther(const int64_t* got, const uint32_t* mine, size_t stride, size_t count)
{
    return firstOtherOf([got](size_t k) { return got[k]; }, mine, stride, count);
}

// The dictionary's counts (0 for any other number, which no value that is
// not a NULL is).
size_t firstOther(const uint32_t* counts, const uint32_t* indices, const uint32_t* mine, size_t stride, size_t count)
{
    return firstOtherOf([counts, indices](size_t k) { return counts[indices[k]]; }, mine, stride, count);
}

// The same of a page of numbers in PLAIN, read in place.
template <typename stored>
size_t firstOtherStored(const unsigned char* numbers, const uint32_t* mine, size_t stride, size_t count)
{
    return firstOtherOf([numbers](size_t k) { return storedNumber<stored>(numbers, k); }, mine, stride, count);
}

size_t firstOtherInPlace(const decodedPage& page, size_t first, const uint32_t* mine, size_t stride, size_t count)
{
    const unsigned char* at = page.plainNumbers + page.plainWidth * first;
    return page.plainWidth == 4 ? firstOtherStored<int32_t>(at, mine, stride, count)
                                : firstOtherStored<int64_t>(at, mine, stride, count);
}

// The first of count values of a page in a dictionary, from its index
// first on, that differs from mine[k * stride], or count: a window of
// indices at a time.
size_t firstOtherInDictionary(decodedPage& page, size_t first, const uint32_t* mine, size_t stride, size_t count)
{
    size_t at = 0;
    while (at < count) {
        size_t some = count - at;
        const uint32_t* indices = page.indicesAt(first + at, some);
        const size_t same = firstOther(page.dictionaryCounts, indices, mine + at * stride, stride, some);
        at += same;
        if (same < some) break;
    }
    return at;
}

// The dataset's value v of record (of the run, from 0) in column, as a difference shows it.
std::string datasetValue(const runPlan& plan, expectedColumn& column, uint64_t record, uint32_t v)
{
    if (column.is == expectedColumn::kind::key) return shownNumber(static_cast<int64_t>(plan.firstRecord + record + 1));
    if (v == 0) return "NULL";
    if (column.is == expectedColumn::kind::plain) return shownNumber(v);
    const columnType& type = *column.type;
    if (column.is == expectedColumn::kind::number) return shownNumber(type.entry->storedNumber(type, v) * column.up);
    if (type.labels != nullptr) return shownText(type.labels->label(v));
    if (column.room.size() == 16) {
        type.entry->writeBytes(type, v, reinterpret_cast<unsigned char*>(column.room.data()));
        return shownText(std::string_view(column.room.data(), 16));
    }
    const char* end = type.entry->writeText(type, v, column.room.data());
    return shownText(std::string_view(column.room.data(), static_cast<size_t>(end - column.room.data())));
}

// Whether the file's value (present, a number or bytes) is the dataset's
// value v of record (of the run, from 0) in column.
bool equal(const runPlan& plan, expectedColumn& column, uint64_t record, uint32_t v, bool present, int64_t number,
           std::string_view bytes)
{
    if (column.is == expectedColumn::kind::key)
        return present && number == static_cast<int64_t>(plan.firstRecord + record + 1);
    if (v == 0 || !present) return v == 0 && !present;
    if (column.is == expectedColumn::kind::bytes) {
        const columnType& type = *column.type;
        if (type.labels != nullptr) return bytes == type.labels->label(v);
        if (column.room.size() == 16) {
            type.entry->writeBytes(type, v, reinterpret_cast<unsigned char*>(column.room.data()));
            return bytes == std::string_view(column.room.data(), 16);
        }
        const char* end = type.entry->writeText(type, v, column.room.data());
        return bytes == std::string_view(column.room.data(), static_cast<size_t>(end - column.room.data()));
    }
    const int64_t mine = column.is == expectedColumn::kind::plain ? v : column.type->entry->storedNumber(*column.type, v);
    return number * column.down == mine * column.up;
}

// The pages of every column chunk of the file, each chunk's read from its
// headers once, by the first thread that needs them, then kept.
struct pageIndex {
    struct entry {
        std::once_flag once;
        chunkPages pages;
    };
    int fd;
    const parquetLayout& layout;
    std::vector<uint64_t> groupStarts;  // each row group's first record, then the file's rows
    std::unique_ptr<entry[]> entries;

    pageIndex(int file, const parquetLayout& read)
        : fd(file), layout(read), entries(new entry[read.groups.size() * read.columns.size()])
    {
        groupStarts.push_back(0);
        for (const parquetGroup& group : read.groups) groupStarts.push_back(groupStarts.back() + group.rows);
    }
    const chunkPages& pages(size_t group, size_t column)
    {
        entry& one = entries[group * layout.columns.size() + column];
        std::call_once(one.once, [&] { one.pages = readChunkPages(fd, layout, group, column); });
        return one.pages;
    }
    // The row group that holds record (below the file's rows).
    size_t groupOf(uint64_t record) const
    {
        return static_cast<size_t>(std::upper_bound(groupStarts.begin(), groupStarts.end(), record) -
                                   groupStarts.begin()) - 1;
    }
};

// The data page of pages that a reader from value offset of the chunk on
// reads first: the one that holds it, or, where the value begins a page,
// the pages of no values before that one, as a reader going from page to
// page reads them; past the pages' values, pages.data.size(), the fault.
size_t firstPage(const chunkPages& pages, uint64_t offset)
{
    const auto holds = std::upper_bound(pages.data.begin(), pages.data.end(), offset,
                                        [](uint64_t value, const pageSpan& page) { return value < page.first + page.count; });
    size_t index = static_cast<size_t>(holds - pages.data.begin());
    const uint64_t start = index < pages.data.size() ? pages.data[index].first : pages.values;
    if (offset == start)
        while (index > 0 && pages.data[index - 1].count == 0) --index;
    return index;
}

// One column of the file as a thread reads it: a page at a time, from
// whichever record its chunk of the run begins with.
struct columnReader {
    std::unique_ptr<columnCursor> cursor;
    decodedPage page;
    uint64_t record = UINT64_MAX;  // of the run, the one at the page's value next
    size_t group = 0, index = 0;   // the page's row group, and its place among the chunk's data pages
    size_t next = 0;               // of the page's values
    size_t present = 0;            // of its values before next, those that are not NULL
    // The page's first record, where this reader read it from there: then
    // it reads it to its end, or checks the rest, before its chunk tells
    // what it found after that record.
    uint64_t pageStart = UINT64_MAX;
};

// What a chunk of the run found: the first record (of the run) and in it
// the first column whose value differs, or that cannot be read there.
struct chunkFinding {
    uint64_t record = 0;
    size_t column = 0;
    std::string unreadable;  // the whole message, where it cannot be read
    std::string shown;       // the file's value
    std::string dataset;     // and the dataset's
};

// A comparing thread's own: its readers, its rooms for values' text, and
// whether its chunk has found what it differs in.
struct threadComparison {
    std::vector<expectedColumn> expected;
    std::vector<columnReader> readers;
    uint64_t chunk = UINT64_MAX;
    bool found = false;
};

// The comparing sink, and what it found.
struct valueComparison : valueSink {
    const runPlan& plan;
    const parquetLayout& layout;
    int fd;
    std::vector<expectedColumn> expected;
    pageIndex index;
    std::vector<std::unique_ptr<threadComparison>> threads;
    std::mutex findingsLock;
    std::map<uint64_t, chunkFinding> findings;  // of the chunks not yet taken
    uint64_t compared = 0;                      // records compared and equal
    std::string difference;                     // the first one, when there is one
    failure unreadable;
    std::string path;

    valueComparison(const runPlan& madePlan, const parquetLayout& read, int file, const std::string& name)
        : plan(madePlan), layout(read), fd(file), expected(expectedColumns(madePlan)), index(file, read),
          threads(std::max(madePlan.threads, 1u)), path(name)
    {
    }

    void compare(unsigned thread, uint64_t chunk, uint64_t first, const uint32_t* values, size_t cells) override;
    void finish(unsigned thread, uint64_t chunk) override;
    failure take(uint64_t chunk, uint64_t first, uint64_t records) override;
    valueChunks chunkPlan(uint64_t records);
    threadComparison& threadOf(unsigned thread);
    std::string position(columnReader& reader, size_t c, uint64_t record);
    uint64_t firstDifference(threadComparison& mine, size_t c, uint64_t record, const uint32_t* values, size_t stride,
                             size_t count, chunkFinding& finding);
    uint64_t pageUnreadable(columnReader& reader, uint64_t record, chunkFinding& finding);
    void settle(threadComparison& mine, bool& found, chunkFinding& best);
    void report(threadComparison& mine, uint64_t chunk, chunkFinding& best);
    size_t mixedDifference(columnReader& reader, expectedColumn& column, uint64_t record, const uint32_t* values,
                           size_t stride, size_t count, std::string& shown);
    std::string groupOf(uint64_t record) const;
    // The message of a file that cannot be read, for why.
    std::string cannotRead(const std::string& why) const;
};

// "row group 3", the file's, that holds record (of the run, below the file's rows).
std::string valueComparison::groupOf(uint64_t record) const
{
    return "row group " + std::to_string(index.groupOf(record) + 1);
}

std::string valueComparison::cannotRead(const std::string& why) const
{
    return "Cannot read the file: " + path + ": " + why;
}

threadComparison& valueComparison::threadOf(unsigned thread)
{
    std::unique_ptr<threadComparison>& made = threads[thread];
    if (made == nullptr) {
        made = std::make_unique<threadComparison>();
        made->expected = expected;
        made->readers.resize(layout.columns.size());
        for (size_t c = 0; c < made->readers.size(); ++c)
            made->readers[c].cursor = std::make_unique<columnCursor>(fd, layout, c);
    }
    return *made;
}

// The chunks of the run, in records: a row group of the file a chunk, or
// small ones together, or a large one cut where its first column's pages
// end, so that a page is read by one thread the most often; the records
// past the file's in chunks of their own. About a million cells a chunk.
valueChunks valueComparison::chunkPlan(uint64_t records)
{
    const uint64_t most = std::max<uint64_t>((uint64_t{1} << 20) / std::max<uint32_t>(plan.numberOfAttributes, 1), 1);
    valueChunks chunks;
    chunks.add(0);
    uint64_t last = 0;  // the last chunk's first record
    const auto cut = [&](uint64_t at) {
        if (at <= last || at >= records) return;
        chunks.add(at);
        last = at;
    };
    // Chunks of most records from last + most on, below to.
    const auto cutEvenly = [&](uint64_t to) {
        const uint64_t from = last + most;
        to = std::min(to, records);
        if (from >= to) return;
        chunks.add(from, most);
        last = from + (to - 1 - from) / most * most;
    };
    for (size_t g = 0; g < layout.groups.size() && index.groupStarts[g] < records; ++g) {
        const uint64_t begin = index.groupStarts[g], end = std::min(index.groupStarts[g + 1], records);
        if (end - last > 2 * most) cut(begin);
        if (end - begin <= 2 * most) {
            if (end - last >= most) cut(end);
            continue;
        }
        for (const pageSpan& page : index.pages(g, 0).data) {
            const uint64_t pageStart = begin + page.first, pageEnd = std::min(pageStart + page.count, end);
            if (pageStart >= end) break;
            // A page of more than a chunk's records is cut in up to four.
            const uint64_t piece = std::max<uint64_t>(most, page.count / 4);
            for (uint64_t at = pageStart + piece; at < pageEnd; at += piece)
                if (at - last >= most) cut(at);
            if (pageEnd - last >= most) cut(pageEnd);
        }
        // The rest of the group, past its pages' fault.
        cutEvenly(end);
        cut(end);
    }
    // Past the file's records, or where it has none.
    cutEvenly(records);
    chunks.close(records);
    return chunks;
}

// Makes reader's page hold record (of the run, below the file's rows) at
// its value next: the page after the one it read, where it stands at that
// record, else the one the index finds. "" or why the file cannot be read there.
std::string valueComparison::position(columnReader& reader, size_t c, uint64_t record)
{
    while (reader.record != record || reader.next == reader.page.count) {
        size_t group = reader.group, at = reader.index + 1;
        if (reader.record != record || (at == index.pages(group, c).data.size() && index.pages(group, c).fault.empty())) {
            group = index.groupOf(record);
            at = firstPage(index.pages(group, c), record - index.groupStarts[group]);
        }
        const chunkPages& pages = index.pages(group, c);
        reader.record = reader.pageStart = UINT64_MAX;
        if (std::string why = reader.cursor->pageOf(group, pages, at, reader.page); !why.empty()) return why;
        const decodedPage& page = reader.page;
        reader.group = group;
        reader.index = at;
        reader.next = static_cast<size_t>(record - index.groupStarts[group] - pages.data[at].first);
        reader.present = page.defined.empty()
                             ? reader.next
                             : static_cast<size_t>(std::count_if(page.defined.begin(), page.defined.begin() + reader.next,
                                                                 [](uint8_t level) { return level != 0; }));
        reader.record = record;
        if (reader.next == 0) reader.pageStart = record;
    }
    return "";
}

// The first of the records [record, record + count) of the run whose value
// in column c differs from the dataset's (values[k * stride]), or
// UINT64_MAX; the file's value and the dataset's in finding, or why it
// cannot be read there.
uint64_t valueComparison::firstDifference(threadComparison& mine, size_t c, uint64_t record, const uint32_t* values,
                                          size_t stride, size_t count, chunkFinding& finding)
{
    columnReader& reader = mine.readers[c];
    expectedColumn& column = mine.expected[c];
    for (size_t i = 0; i < count;) {
        if (std::string why = position(reader, c, record + i); !why.empty()) {
            finding.unreadable = cannotRead(why);
            return record + i;
        }
        decodedPage& page = reader.page;
        const size_t take = std::min(count - i, page.count - reader.next);
        const bool whole = page.defined.empty() && page.numeric;
        const uint32_t* here = values + i * stride;
        size_t at = take;
        if (whole && column.is == expectedColumn::kind::plain) {
            at = page.dictionary != nullptr  ? firstOtherInDictionary(page, reader.present, here, stride, take)
                 : page.plainNumbers != nullptr ? firstOtherInPlace(page, reader.present, here, stride, take)
                                                : firstOther(page.numbers.data() + reader.present, here, stride, take);
        } else if (whole && column.is == expectedColumn::kind::key) {
            const int64_t key = static_cast<int64_t>(plan.firstRecord + record + i + 1);
            for (at = 0; at < take && page.number(reader.present + at) == key + static_cast<int64_t>(at);) ++at;
        } else {
            at = mixedDifference(reader, column, record + i, here, stride, take, finding.shown);
        }
        if (page.pastEntries) return pageUnreadable(reader, record + i, finding);
        if (at < take) {
            if (whole) finding.shown = shownNumber(page.number(reader.present + at));
            finding.dataset = datasetValue(plan, column, record + i + at, here[at * stride]);
            reader.record = UINT64_MAX;
            return record + i + at;
        }
        if (whole) reader.present += take;
        reader.next += take;
        reader.record += take;
        i += take;
    }
    return UINT64_MAX;
}

// Reader's page holds an index past its dictionary: it cannot be read from
// its first record on, where this reader read it from there, or else from
// record (the chunk that holds its first record finds it too, and first).
uint64_t valueComparison::pageUnreadable(columnReader& reader, uint64_t record, chunkFinding& finding)
{
    finding.unreadable = cannotRead(reader.cursor->fault("a dictionary index past its dictionary's end"));
    const uint64_t at = reader.pageStart != UINT64_MAX ? reader.pageStart : record;
    reader.record = reader.pageStart = UINT64_MAX;
    return at;
}

// Before a chunk tells what it found (found, best) or that it found
// nothing: the pages that its readers read from their first record on,
// before best's record, checked to their ends; one that cannot be read is
// found there, where that comes first.
void valueComparison::settle(threadComparison& mine, bool& found, chunkFinding& best)
{
    for (size_t c = 0; c < mine.readers.size(); ++c) {
        columnReader& reader = mine.readers[c];
        decodedPage& page = reader.page;
        const uint64_t start = reader.pageStart;
        if (start == UINT64_MAX || page.dictionary == nullptr || page.checkedTo >= page.indexCount) continue;
        if (found && (start > best.record || (start == best.record && c >= best.column))) continue;
        if (page.restBelowEntries()) continue;
        chunkFinding finding;
        finding.record = pageUnreadable(reader, start, finding);
        finding.column = c;
        best = std::move(finding);
        found = true;
    }
}

void valueComparison::report(threadComparison& mine, uint64_t chunk, chunkFinding& best)
{
    mine.found = true;
    std::lock_guard<std::mutex> held(findingsLock);
    findings.emplace(chunk, std::move(best));
}

// The first of count values of reader's page from its next one on, of the
// run's records from record, that differs from the dataset's (values[k *
// stride]): values that may be NULL, bytes, or numbers of a type, one by
// one, the file's shown in shown. The page's values that are not NULL are
// counted past those that are the same.
size_t valueComparison::mixedDifference(columnReader& reader, expectedColumn& column, uint64_t record,
                                        const uint32_t* values, size_t stride, size_t count, std::string& shown)
{
    decodedPage& page = reader.page;
    const bool asNumber = column.is != expectedColumn::kind::bytes;
    for (size_t k = 0; k < count; ++k) {
        const bool present = page.defined.empty() || page.defined[reader.next + k] != 0;
        int64_t number = 0;
        std::string_view bytes;
        bool readable = true;
        if (present && page.numeric) number = page.number(reader.present);
        if (present && !page.numeric) {
            bytes = page.bytes[reader.present];
            if (asNumber) readable = bigEndianNumber(bytes, number);
        }
        reader.present += present;
        if (!readable || !equal(plan, column, record + k, values[k * stride], present, number, bytes)) {
            shown = !present ? "NULL" : readable && asNumber ? shownNumber(number) : shownText(bytes);
            return k;
        }
    }
    return count;
}

void valueComparison::compare(unsigned thread, uint64_t chunk, uint64_t first, const uint32_t* values, size_t cells)
{
    threadComparison& mine = threadOf(thread);
    if (mine.chunk != chunk) {
        mine.chunk = chunk;
        mine.found = false;
    }
    if (mine.found) return;
    const size_t attributes = plan.numberOfAttributes;
    const size_t lead = static_cast<size_t>(first % attributes);
    chunkFinding best;
    bool found = false;
    // Column after column, each its cells of the block, records before the
    // one found so far: the first record that differs, and in it the first column.
    for (size_t c = 0; c < mine.expected.size(); ++c) {
        const expectedColumn& column = mine.expected[c];
        const size_t attribute = column.is == expectedColumn::kind::key ? 0 : column.attribute;
        const size_t offset = (attribute + attributes - lead) % attributes;
        const uint64_t record = (first + offset) / attributes;
        if (offset >= cells || record >= layout.rows || (found && record >= best.record)) continue;
        uint64_t count = std::min<uint64_t>((cells - offset + attributes - 1) / attributes, layout.rows - record);
        if (found) count = std::min(count, best.record - record);
        chunkFinding finding;
        uint64_t at = UINT64_MAX;
        try {
            at = firstDifference(mine, c, record, values + offset, attributes, static_cast<size_t>(count), finding);
        } catch (const std::bad_alloc&) {
            finding.unreadable = cannotAllocateData;
            mine.readers[c].record = mine.readers[c].pageStart = UINT64_MAX;
            at = record;
        }
        if (at == UINT64_MAX || (found && (at > best.record || (at == best.record && c > best.column)))) continue;
        finding.record = at;
        finding.column = c;
        best = std::move(finding);
        found = true;
    }
    if (!found) return;
    settle(mine, found, best);
    report(mine, chunk, best);
}

void valueComparison::finish(unsigned thread, uint64_t chunk)
{
    threadComparison& mine = threadOf(thread);
    if (mine.chunk != chunk || mine.found) return;
    chunkFinding best;
    bool found = false;
    settle(mine, found, best);
    if (found) report(mine, chunk, best);
}

failure valueComparison::take(uint64_t chunk, uint64_t first, uint64_t records)
{
    const uint64_t inFile = layout.rows > first ? layout.rows - first : 0;
    const uint64_t count = std::min(records, inFile);
    chunkFinding finding;
    bool found = false;
    {
        std::lock_guard<std::mutex> held(findingsLock);
        if (const auto at = findings.find(chunk); at != findings.end()) {
            finding = std::move(at->second);
            findings.erase(at);
            found = true;
        }
    }
    if (found && !finding.unreadable.empty()) {
        unreadable = failWith(2, finding.unreadable);
        return unreadable;
    }
    if (found) {
        const expectedColumn& column = expected[finding.column];
        const std::string name =
            column.is == expectedColumn::kind::key ? "the key" : "attribute " + std::to_string(column.attribute + 1);
        difference = "record " + std::to_string(plan.firstRecord + finding.record + 1) + ", " + name + ": the file has " +
                     finding.shown + " where the dataset has " + finding.dataset + " (" + groupOf(finding.record) +
                     " of " + path + ")";
        return failWith(1, "");
    }
    compared += count;
    if (count == records) return {};
    difference = layout.rows == 0 ? "the file is shorter than the dataset: it holds no records, where the dataset has some"
                                  : "the file is shorter than the dataset: it ends after record " +
                                        std::to_string(plan.firstRecord + layout.rows) + ", where the dataset goes on";
    return failWith(1, "");
}

}  // namespace

std::string parquetValuesDifference(const runPlan& plan, const std::string& path, int fd, const parquetLayout& layout,
                                    numberOrigin numbers)
{
    // Its index has room for every column chunk of the file.
    std::unique_ptr<valueComparison> made;
    try {
        made = std::make_unique<valueComparison>(plan, layout, fd, path);
    } catch (const std::bad_alloc&) {
        endWith(failWith(2, cannotAllocateData));
    }
    valueComparison& compared = *made;
    compared.difference = schemaDifference(plan, layout, compared.expected);
    matchTimeUnits(layout, compared.expected);
    const uint64_t records = plan.endRecord - plan.firstRecord;
    if (compared.difference.empty()) {
        valueChunks chunks;
        try {
            chunks = compared.chunkPlan(records);
        } catch (const std::bad_alloc&) {
            endWith(failWith(2, cannotAllocateData));
        }
        const failure failed = streamValues(plan, numbers, compared, chunks);
        if (compared.unreadable) endWith(compared.unreadable);
        if (failed && compared.difference.empty()) endWith(failed);
        // Never a verdict on records that were not all compared.
        if (!failed && compared.difference.empty() && compared.compared != records)
            endWith(failWith(2, "Cannot verify " + path + ": " + std::to_string(compared.compared) + " of its " +
                                    std::to_string(records) + " records were compared"));
        if (!failed && layout.rows > records)
            compared.difference = "the file is longer than the dataset: the dataset ends after its " +
                                  std::to_string(records) + (records == 1 ? " record" : " records") +
                                  ", where the file goes on to " + std::to_string(layout.rows);
    }
    return compared.difference;
}
