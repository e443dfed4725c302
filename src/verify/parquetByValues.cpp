// The comparison by values: the schema's columns against the dataset's, then
// a sink that takes the run's values chunk by chunk and reads as many
// records of each column from the file, a page at a time, finding the first
// record (and in it the first column) whose value differs.

#include "verify/parquetByValues.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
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

// The first of count values that is not mine's (or is where mine is 0, a
// NULL), or count: the file's numbers, or its indices into a dictionary.
size_t firstOther(const int64_t* got, const uint32_t* mine, size_t count)
{
    for (size_t k = 0; k < count; ++k)
        if (got[k] != mine[k] || mine[k] == 0) return k;
    return count;
}

size_t firstOther(const int64_t* dictionary, const uint32_t* indices, const uint32_t* mine, size_t count)
{
    for (size_t k = 0; k < count; ++k)
        if (dictionary[indices[k]] != mine[k] || mine[k] == 0) return k;
    return count;
}

struct columnState {
    std::unique_ptr<columnCursor> cursor;
    decodedPage page;
    size_t next = 0;     // of the page's values
    size_t present = 0;  // of its values that are not NULL
    // Of the last chunk compared: the first record that differs (or the
    // chunk's count), the file's value there, or why the column could not be
    // read there.
    size_t found = 0;
    std::string shown;
    std::string unreadable;
};

// Threads that compare the columns of a chunk at once, each column by one
// of them (the calling thread one of them too).
struct columnWorkers {
    std::vector<std::thread> threads;
    std::mutex lock;
    std::condition_variable wake, finished;
    std::function<void(size_t)> job;
    size_t tasks = 0, nextTask = 0, doneTasks = 0;
    uint64_t round = 0;
    bool stopping = false;

    explicit columnWorkers(unsigned helpers)
    {
        for (unsigned t = 0; t < helpers; ++t) threads.emplace_back([this] { serve(); });
    }
    ~columnWorkers()
    {
        {
            std::lock_guard<std::mutex> held(lock);
            stopping = true;
        }
        wake.notify_all();
        for (std::thread& thread : threads) thread.join();
    }
    // Takes tasks of the round until there are none; true while the pool runs.
    void work(std::unique_lock<std::mutex>& held)
    {
        while (nextTask < tasks) {
            const size_t task = nextTask++;
            held.unlock();
            job(task);
            held.lock();
            if (++doneTasks == tasks) finished.notify_all();
        }
    }
    void serve()
    {
        std::unique_lock<std::mutex> held(lock);
        uint64_t seen = 0;
        for (;;) {
            wake.wait(held, [&] { return stopping || round != seen; });
            if (stopping) return;
            seen = round;
            work(held);
        }
    }
    // Runs job(0) .. job(count - 1), returning when all are done.
    void runAll(size_t count, std::function<void(size_t)> each)
    {
        std::unique_lock<std::mutex> held(lock);
        job = std::move(each);
        tasks = count;
        nextTask = doneTasks = 0;
        ++round;
        wake.notify_all();
        work(held);
        finished.wait(held, [&] { return doneTasks == tasks; });
    }
};

// The comparing sink, and what it found.
struct valueComparison : valueSink {
    const runPlan& plan;
    const parquetLayout& layout;
    std::vector<expectedColumn> expected;
    std::vector<columnState> columns;
    uint64_t compared = 0;   // records compared and equal
    std::string difference;  // the first one, when there is one
    failure unreadable;
    std::string path;
    columnWorkers workers;

    valueComparison(const runPlan& madePlan, const parquetLayout& read, int fd, const std::string& name)
        : plan(madePlan), layout(read), expected(expectedColumns(madePlan)), columns(read.columns.size()), path(name),
          workers(static_cast<unsigned>(std::min<size_t>(madePlan.threads, read.columns.size())) - 1)
    {
        for (size_t c = 0; c < columns.size(); ++c) columns[c].cursor = std::make_unique<columnCursor>(fd, read, c);
    }

    failure take(uint64_t first, const uint32_t* values, uint64_t records) override;
    void compareColumn(size_t c, uint64_t first, const uint32_t* values, uint64_t records, size_t limit);
    size_t firstDifference(size_t c, uint64_t first, const uint32_t* column, size_t limit);
    size_t mixedDifference(size_t c, uint64_t first, const uint32_t* column, size_t count);
    std::string valueDifference(size_t c, uint64_t first, const uint32_t* values, size_t i);
    bool equal(size_t c, uint64_t record, uint32_t v, bool present, int64_t number, std::string_view bytes);
    std::string datasetValue(size_t c, uint64_t record, uint32_t v);
    std::string groupOf(uint64_t record) const;
};

std::string valueComparison::datasetValue(size_t c, uint64_t record, uint32_t v)
{
    expectedColumn& column = expected[c];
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
// value v of record (of the run, from 0) in column c.
bool valueComparison::equal(size_t c, uint64_t record, uint32_t v, bool present, int64_t number,
                            std::string_view bytes)
{
    expectedColumn& column = expected[c];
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

// "row group 3", the file's, that holds record (of the run, from 0).
std::string valueComparison::groupOf(uint64_t record) const
{
    uint64_t start = 0;
    for (size_t g = 0; g < layout.groups.size(); ++g) {
        if (record < start + layout.groups[g].rows) return "row group " + std::to_string(g + 1);
        start += layout.groups[g].rows;
    }
    return "row group " + std::to_string(layout.groups.size());
}

// The first of the records [first, first + limit) of the run whose value in
// column c differs from the file's, or limit; the file's value shown in the
// column's shown. A page that cannot be read sets the column's unreadable.
size_t valueComparison::firstDifference(size_t c, uint64_t first, const uint32_t* column, size_t limit)
{
    columnState& state = columns[c];
    const expectedColumn::kind is = expected[c].is;
    for (size_t i = 0; i < limit;) {
        decodedPage& page = state.page;
        if (state.next == page.count) {
            if (std::string why = state.cursor->nextPage(page); !why.empty()) {
                state.unreadable = "Cannot read the file: " + path + ": " + why;
                return i;
            }
            state.next = state.present = 0;
            continue;
        }
        const size_t take = std::min(limit - i, page.count - state.next);
        const bool whole = page.defined.empty() && page.numeric;
        size_t at = take;
        if (whole && is == expectedColumn::kind::plain) {
            at = page.dictionary != nullptr
                     ? firstOther(page.dictionary, page.indices.data() + state.present, column + i, take)
                     : firstOther(page.numbers.data() + state.present, column + i, take);
        } else if (whole && is == expectedColumn::kind::key) {
            const int64_t record = static_cast<int64_t>(plan.firstRecord + first + i + 1);
            for (at = 0; at < take && page.number(state.present + at) == record + static_cast<int64_t>(at);) ++at;
        } else {
            if (const size_t found = mixedDifference(c, first + i, column + i, take); found < take) return i + found;
            state.next += take;
            i += take;
            continue;
        }
        if (at < take) {
            state.shown = shownNumber(page.number(state.present + at));
            return i + at;
        }
        state.present += take;
        state.next += take;
        i += take;
    }
    return limit;
}

// The first of count values of the page of column c from its next one on,
// of the run's records from first, that differs from column's: values that
// may be NULL, bytes, or numbers of a type, one by one. The page's place
// moves past those that are the same.
size_t valueComparison::mixedDifference(size_t c, uint64_t first, const uint32_t* column, size_t count)
{
    columnState& state = columns[c];
    const decodedPage& page = state.page;
    const bool asNumber = expected[c].is != expectedColumn::kind::bytes;
    for (size_t k = 0; k < count; ++k) {
        const bool present = page.defined.empty() || page.defined[state.next + k] != 0;
        int64_t number = 0;
        std::string_view bytes;
        bool readable = true;
        if (present && page.numeric) number = page.number(state.present);
        if (present && !page.numeric) {
            bytes = page.bytes[state.present];
            if (asNumber) readable = bigEndianNumber(bytes, number);
        }
        state.present += present;
        if (!readable || !equal(c, first + k, column[k], present, number, bytes)) {
            state.shown = !present ? "NULL" : readable && asNumber ? shownNumber(number) : shownText(bytes);
            return k;
        }
    }
    return count;
}

void valueComparison::compareColumn(size_t c, uint64_t first, const uint32_t* values, uint64_t records, size_t limit)
{
    columnState& state = columns[c];
    try {
        state.found = firstDifference(c, first, values + expected[c].attribute * records, limit);
    } catch (const std::bad_alloc&) {
        state.unreadable = cannotAllocateData;
        state.found = 0;
    }
}

failure valueComparison::take(uint64_t first, const uint32_t* values, uint64_t records)
{
    const uint64_t inFile = layout.rows > first ? layout.rows - first : 0;
    const size_t count = static_cast<size_t>(std::min(records, inFile));
    workers.runAll(columns.size(), [&](size_t c) { compareColumn(c, first, values, records, count); });
    // The first record that differs or cannot be read, and in it the first column.
    size_t earliest = count;
    size_t where = 0;
    for (size_t c = 0; c < columns.size(); ++c)
        if (columns[c].found < earliest) {
            earliest = columns[c].found;
            where = c;
        }
    if (earliest < count && !columns[where].unreadable.empty()) {
        unreadable = failWith(2, columns[where].unreadable);
        return unreadable;
    }
    const std::string shown = earliest < count ? columns[where].shown : "";
    if (earliest < count) {
        const uint64_t record = first + earliest;
        const expectedColumn& column = expected[where];
        const std::string name =
            column.is == expectedColumn::kind::key ? "the key" : "attribute " + std::to_string(column.attribute + 1);
        difference = "record " + std::to_string(plan.firstRecord + record + 1) + ", " + name + ": the file has " + shown +
                     " where the dataset has " +
                     datasetValue(where, record, values[column.attribute * records + earliest]) + " (" +
                     groupOf(record) + " of " + path + ")";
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

int verifyParquetValues(const runPlan& plan, const std::string& path, int fd, const parquetLayout& layout,
                        numberOrigin numbers, const std::string& clause)
{
    valueComparison compared(plan, layout, fd, path);
    compared.difference = schemaDifference(plan, layout, compared.expected);
    matchTimeUnits(layout, compared.expected);
    const uint64_t records = plan.endRecord - plan.firstRecord;
    if (compared.difference.empty()) {
        const failure failed = streamValues(plan, numbers, compared);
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
    if (!compared.difference.empty()) {
        printf("%s\n", compared.difference.c_str());
        return 1;
    }
    printf("verified: %llu %s, %llu bytes, the dataset of this command (compared by values: %s)\n",
           static_cast<unsigned long long>(records), records == 1 ? "record" : "records",
           static_cast<unsigned long long>(layout.fileBytes), clause.c_str());
    return 0;
}
