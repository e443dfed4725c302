// The comparison by values: the schema's columns against the dataset's, then
// a sink that takes the run's values chunk by chunk and reads as many
// records of each column from the file, a page at a time, finding the first
// record (and in it the first column) whose value differs.

#include "verify/parquetByValues.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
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

struct columnState {
    std::unique_ptr<columnCursor> cursor;
    decodedPage page;
    size_t next = 0;     // of the page's values
    size_t present = 0;  // of its values that are not NULL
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
    std::string fileShown;   // the file's value at the difference that firstDifference found

    valueComparison(const runPlan& madePlan, const parquetLayout& read, int fd, const std::string& name)
        : plan(madePlan), layout(read), expected(expectedColumns(madePlan)), columns(read.columns.size()), path(name)
    {
        for (size_t c = 0; c < columns.size(); ++c) columns[c].cursor = std::make_unique<columnCursor>(fd, read, c);
    }

    failure take(uint64_t first, const uint32_t* values, uint64_t records) override;
    size_t firstDifference(size_t c, uint64_t first, const uint32_t* values, size_t limit);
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
// column c differs from the file's, or limit; the file's value shown in
// fileShown. A page that cannot be read sets unreadable.
size_t valueComparison::firstDifference(size_t c, uint64_t first, const uint32_t* values, size_t limit)
{
    columnState& state = columns[c];
    const expectedColumn::kind is = expected[c].is;
    const size_t attributes = plan.numberOfAttributes;
    const uint32_t* column = values + expected[c].attribute;
    const bool asNumber = is != expectedColumn::kind::bytes;
    for (size_t i = 0; i < limit;) {
        decodedPage& page = state.page;
        if (state.next == page.count) {
            if (std::string why = state.cursor->nextPage(page); !why.empty()) {
                unreadable = failWith(2, "Cannot read the file: " + path + ": " + why);
                return limit;
            }
            state.next = state.present = 0;
            continue;
        }
        const size_t take = std::min(limit - i, page.count - state.next);
        const bool whole = page.defined.empty() && !page.numbers.empty();
        if (whole && is == expectedColumn::kind::plain) {
            const int64_t* got = page.numbers.data() + state.present;
            const uint32_t* mine = column + i * attributes;
            for (size_t k = 0; k < take; ++k)
                if (got[k] != mine[k * attributes] || mine[k * attributes] == 0) {
                    fileShown = shownNumber(got[k]);
                    return i + k;
                }
            state.present += take;
        } else if (whole && is == expectedColumn::kind::key) {
            const int64_t* got = page.numbers.data() + state.present;
            const int64_t record = static_cast<int64_t>(plan.firstRecord + first + i + 1);
            for (size_t k = 0; k < take; ++k)
                if (got[k] != record + static_cast<int64_t>(k)) {
                    fileShown = shownNumber(got[k]);
                    return i + k;
                }
            state.present += take;
        } else {
            for (size_t k = 0; k < take; ++k) {
                const bool present = page.defined.empty() || page.defined[state.next + k] != 0;
                int64_t number = 0;
                std::string_view bytes;
                bool readable = true;
                if (present && !page.numbers.empty()) number = page.numbers[state.present];
                if (present && page.numbers.empty()) {
                    bytes = page.bytes[state.present];
                    if (asNumber) readable = bigEndianNumber(bytes, number);
                }
                state.present += present;
                const uint32_t v = column[(i + k) * attributes];
                if (!readable || !equal(c, first + i + k, v, present, number, bytes)) {
                    fileShown = !present ? "NULL" : readable && asNumber ? shownNumber(number) : shownText(bytes);
                    return i + k;
                }
            }
        }
        state.next += take;
        i += take;
    }
    return limit;
}

failure valueComparison::take(uint64_t first, const uint32_t* values, uint64_t records)
{
    const uint64_t inFile = layout.rows > first ? layout.rows - first : 0;
    const size_t count = static_cast<size_t>(std::min(records, inFile));
    size_t earliest = count;
    size_t where = 0;
    std::string shown;
    for (size_t c = 0; c < columns.size() && earliest > 0; ++c) {
        const size_t found = firstDifference(c, first, values, earliest);
        if (unreadable) return unreadable;
        if (found < earliest) {
            earliest = found;
            where = c;
            shown = fileShown;
        }
    }
    if (earliest < count) {
        const uint64_t record = first + earliest;
        const expectedColumn& column = expected[where];
        const std::string name =
            column.is == expectedColumn::kind::key ? "the key" : "attribute " + std::to_string(column.attribute + 1);
        difference = "record " + std::to_string(plan.firstRecord + record + 1) + ", " + name + ": the file has " + shown +
                     " where the dataset has " +
                     datasetValue(where, record, values[earliest * plan.numberOfAttributes + column.attribute]) + " (" +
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
