// Parquet files read by readers that no one here wrote (DuckDB, hyparquet,
// parquet-wasm, installed by tests/run-all into build/readers): each reads
// the table of the CSV of the same run; DuckDB's metadata shows the row
// groups, encodings and statistics; hyparquet reads the page index (each
// page's ends, NULLs and place), the encoding stats and the key's order, and
// reads pages through it; the bytes are the same for any threads, path and
// target; a footer that readers would refuse is refused before writing.
// Every compressor that Parquet has a codec for, and none, is run through
// each case.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "compressors/compressor.h"
#include "expectedValues.h"
#include "formats/recordFormat.h"
#include "inProcessRun.h"
#include "parquetReaders.h"
#include "parse.h"
#include "runProgram.h"
#include "unpack.h"
#include "version.h"

namespace {

// Every compressor that Parquet has a codec for, none (null) first.
std::vector<const compressorEntry*> parquetCompressors()
{
    std::vector<const compressorEntry*> all{nullptr};
    for (const compressorEntry* entry : compressorRegistry())
        if (entry->parquet != parquetCodec::none) all.push_back(entry);
    return all;
}

// The file of compressor i of parquetCompressors(), named so that the
// readers read them, and DuckDB lists their chunks, in that order.
std::string compressedFile(const scratchDir& dir, size_t i)
{
    char name[32];
    std::snprintf(name, sizeof name, "out%02zu.parquet", i);
    return dir.file(name);
}

// text count times; with header, its first line (the column names, as the
// readers print them once for files read one after the other) once.
std::string repeated(const std::string& text, size_t count, bool header = false)
{
    const size_t body = header ? text.find('\n') + 1 : 0;
    std::string all = text.substr(0, body);
    for (size_t i = 0; i < count; ++i) all += text.substr(body);
    return all;
}

std::vector<uint32_t> cycling(size_t count, uint32_t period)
{
    std::vector<uint32_t> cards(count);
    for (size_t i = 0; i < count; ++i) cards[i] = static_cast<uint32_t>(i % period) + 1;
    return cards;
}

// The CSV and the Parquet file of one run's options, side by side.
struct bothForms {
    std::string csv;
    std::string parquet;
};

// The options of the CSV run of the table of a Parquet run: those of the
// Parquet run but --compress and --row-group, which are the Parquet file's
// own.
std::vector<std::string> csvOptions(const std::vector<std::string>& options)
{
    std::vector<std::string> csv;
    for (size_t i = 0; i < options.size(); ++i) {
        if (options[i] == "--compress" || options[i] == "--compress-level" || options[i] == "--row-group")
            ++i;
        else
            csv.push_back(options[i]);
    }
    return csv;
}

bothForms writeBoth(const smallJob& job, const std::vector<std::string>& options)
{
    bothForms both{job.dir.file("same.csv"), job.dir.file("out.parquet")};
    std::vector<std::string> csv = csvOptions(options);
    csv.insert(csv.end(), {"--quiet", "--to", "csv", "-f", both.csv});
    std::vector<std::string> parquet = options;
    parquet.insert(parquet.end(), {"--quiet", "--to", "parquet", "-f", both.parquet});
    for (const auto& args : {csv, parquet}) {
        const programRun run = runTarnwell(job.args(args));
        EXPECT_EQ(run.status, 0) << run.err;
    }
    return both;
}

// What DuckDB's parquet_metadata() says of each column chunk (row group,
// column, name, type, least, largest, null count), from the CSV of the same
// table (an empty field a NULL) in row groups of groupRecords; and which
// columns have a NULL at all.
std::string chunkStatistics(const std::string& csv, uint64_t groupRecords, std::vector<bool>* anyNull = nullptr)
{
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line);
    std::vector<std::string> names;
    std::istringstream head(line);
    for (std::string name; std::getline(head, name, ',');) names.push_back(name);
    const size_t columns = names.size();
    std::vector<std::vector<int64_t>> least, most;
    std::vector<std::vector<uint64_t>> nulls, rows;
    if (anyNull != nullptr) anyNull->assign(columns, false);
    for (uint64_t record = 0; std::getline(lines, line); ++record) {
        const size_t group = static_cast<size_t>(record / groupRecords);
        if (group == least.size()) {
            least.emplace_back(columns, INT64_MAX);
            most.emplace_back(columns, INT64_MIN);
            nulls.emplace_back(columns, 0);
            rows.emplace_back(columns, 0);
        }
        line += ',';  // so that an empty last field is a field too
        std::istringstream cells(line);
        std::string cell;
        for (size_t a = 0; a < columns && std::getline(cells, cell, ','); ++a) {
            ++rows[group][a];
            if (cell.empty()) {
                ++nulls[group][a];
                if (anyNull != nullptr) (*anyNull)[a] = true;
                continue;
            }
            least[group][a] = std::min<int64_t>(least[group][a], std::stoll(cell));
            most[group][a] = std::max<int64_t>(most[group][a], std::stoll(cell));
        }
    }
    std::string statistics;
    for (size_t group = 0; group < least.size(); ++group)
        for (size_t a = 0; a < columns; ++a) {
            const bool all = nulls[group][a] == rows[group][a];
            statistics += std::to_string(group) + "\t" + std::to_string(a) + "\t" + names[a] + "\t" +
                          (names[a] == "Id" ? "INT64" : "INT32") + "\t" +
                          (all ? "null" : std::to_string(least[group][a])) + "\t" +
                          (all ? "null" : std::to_string(most[group][a])) + "\t" + std::to_string(nulls[group][a]) +
                          "\n";
        }
    return statistics;
}

// From the lines of duckdb-metadata: the same fields of each column chunk, and
// each column's name and repetition ("Attr1 OPTIONAL").
void duckdbChunks(const std::string& metadata, std::string& chunks, std::string& repetitions)
{
    for (const std::vector<std::string>& fields : metadataLines(metadata)) {
        if (fields.size() == 11)
            chunks += fields[0] + "\t" + fields[2] + "\t" + fields[3] + "\t" + fields[4] + "\t" + fields[5] + "\t" +
                      fields[6] + "\t" + fields[7] + "\n";
        else if (fields.size() == 5 && fields[0] != "schema")
            repetitions += fields[0] + " " + fields[2] + "\n";
    }
}

// "Id REQUIRED\nAttr1 OPTIONAL\n...": the key required, an attribute optional
// where its cells may be NULL.
std::string repetitionsOf(bool key, const std::vector<bool>& nullable)
{
    std::string expected = key ? "Id REQUIRED\n" : "";
    for (size_t a = 0; a < nullable.size(); ++a)
        expected += "Attr" + std::to_string(a + 1) + (nullable[a] ? " OPTIONAL\n" : " REQUIRED\n");
    return expected;
}

// A column of cells fed straight to the group writer: its cardinality, whether
// it may be NULL, and which of its cells are (by record).
struct fedColumn {
    uint32_t cardinality;
    bool nullable;
    bool (*isNull)(uint64_t record);
};

// A made-up table of records cells per column (0 for NULL, else in 1..c),
// record after record.
std::vector<uint32_t> fedCells(const std::vector<fedColumn>& columns, uint64_t records)
{
    std::vector<uint32_t> cells;
    uint64_t state = 12345;
    for (uint64_t r = 0; r < records; ++r)
        for (const fedColumn& column : columns) {
            state = state * 6364136223846793005u + 1442695040888963407u;
            const uint32_t value = static_cast<uint32_t>((state >> 33) % column.cardinality) + 1;
            cells.push_back(column.nullable && column.isNull(r) ? 0 : value);
        }
    return cells;
}

// Writes cells to path through Parquet's group writer as a run would hand
// them, on one thread, in blocks of at most mostBlockCells; returns the
// bytes of what follows the groups.
size_t writeThroughGroups(const groupSettings& settings, const std::vector<uint32_t>& cells, const std::string& path)
{
    const size_t attributes = settings.cardinalities.size();
    const std::unique_ptr<groupWriter> writer = parquetFormat.groups->makeWriter(settings);
    std::unique_ptr<pieceCompressor> compressor;
    if (settings.compressor != nullptr)
        compressor = settings.compressor->make(settings.compressor->defaultLevel, writer->largestPiece());
    std::string file = writer->prologue();
    std::vector<char> group(writer->mostGroupBytes());
    std::vector<uint64_t> offsets;
    const size_t block = writer->blockCells() != 0 ? writer->blockCells() : settings.mostBlockCells;
    for (uint64_t first = 0, g = 0; first < settings.records; first += settings.groupRecords, ++g) {
        const uint64_t records = std::min(settings.groupRecords, settings.records - first);
        const size_t cellsHere = static_cast<size_t>(records * attributes);
        const uint32_t* values = cells.data() + first * attributes;
        writer->beginGroup(0, g, records, group.data());
        for (size_t done = 0; done < cellsHere; done += block)
            writer->takeValues(0, done, values + done, std::min(block, cellsHere - done));
        const char* failed = nullptr;
        const size_t size = writer->encodeGroup(0, g, records, compressor.get(), group.data(), &failed);
        EXPECT_NE(size, 0u) << failed;
        if (size == 0) return 0;
        offsets.push_back(file.size());
        file.append(group.data(), size);
    }
    const std::string epilogue = writer->epilogue(offsets);
    file += epilogue;
    writeFile(path, file);
    return epilogue.size();
}

// A table as its CSV gives it: the column names, then each row's fields (an
// empty one a NULL).
struct csvTable {
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> rows;
};

std::vector<std::string> fieldsOf(std::string line, char separator = ',')
{
    std::vector<std::string> fields;
    line += separator;  // so that an empty last field is a field too
    for (size_t at = 0, end; (end = line.find(separator, at)) != std::string::npos; at = end + 1)
        fields.push_back(line.substr(at, end - at));
    return fields;
}

csvTable tableOf(const std::string& csv)
{
    csvTable table;
    std::istringstream lines(csv);
    std::string line;
    if (std::getline(lines, line)) table.names = fieldsOf(line);
    while (std::getline(lines, line)) table.rows.push_back(fieldsOf(line));
    return table;
}

// Rows of a data page at most.
constexpr uint64_t pageRows = 65536;

// The least and largest value and the NULLs of column c in rows [from, to).
struct pageSummary {
    int64_t least = INT64_MAX;
    int64_t most = INT64_MIN;
    uint64_t nulls = 0;
};

pageSummary summaryOf(const csvTable& table, size_t c, uint64_t from, uint64_t to)
{
    pageSummary page;
    for (uint64_t r = from; r < to; ++r) {
        const std::string& cell = table.rows[r][c];
        if (cell.empty()) {
            ++page.nulls;
            continue;
        }
        page.least = std::min<int64_t>(page.least, std::stoll(cell));
        page.most = std::max<int64_t>(page.most, std::stoll(cell));
    }
    return page;
}

// What hyparquet-index must print of each row group, column chunk and page
// (its group, chunk and page lines) of a file of table in row groups of
// groupRecords, pages of pageRows rows, whose chunks are encoded as
// encodings says (by row group, then column: "dictionary", "delta" or
// "plain"): the key, Id, first and ascending, each page's ends those of its
// values that are not NULL.
std::string pageIndexOf(const csvTable& table, uint64_t groupRecords, const std::vector<std::string>& encodings)
{
    const bool key = !table.names.empty() && table.names[0] == "Id";
    const uint64_t records = table.rows.size();
    const size_t columns = table.names.size();
    std::string lines;
    for (uint64_t first = 0, g = 0; first < records; first += groupRecords, ++g) {
        const uint64_t rows = std::min(groupRecords, records - first);
        const std::string pages = std::to_string((rows + pageRows - 1) / pageRows);
        const std::string group = std::to_string(g);
        lines += "group\t" + group + "\t" + std::to_string(rows) + (key ? "\tId ascending\n" : "\tunsorted\n");
        for (size_t c = 0; c < columns; ++c) {
            const bool isKey = key && c == 0;
            const std::string& encoding = encodings.at(g * columns + c);
            const std::string stats = isKey || encoding == "delta" ? "DATA_PAGE DELTA_BINARY_PACKED "
                                      : encoding == "dictionary"    ? "DICTIONARY_PAGE PLAIN 1, DATA_PAGE RLE_DICTIONARY "
                                                                    : "DATA_PAGE PLAIN ";
            const std::string& name = table.names[c];
            lines += "chunk\t" + group + "\t" + name + "\t" + stats + pages + (isKey ? "\tASCENDING\t" : "\tUNORDERED\t") +
                     pages + "\n";
            for (uint64_t from = 0; from < rows; from += pageRows) {
                const uint64_t to = std::min(rows, from + pageRows);
                const pageSummary page = summaryOf(table, c, first + from, first + to);
                const bool empty = page.nulls == to - from;
                lines += "page\t" + group + "\t" + name + "\t" + std::to_string(from) + (empty ? "\ttrue\t" : "\tfalse\t") +
                         (empty ? "null\tnull" : std::to_string(page.least) + "\t" + std::to_string(page.most)) + "\t" +
                         std::to_string(page.nulls) + "\n";
            }
        }
    }
    return lines;
}

// One file of hyparquet-index's lines: its size and footer length, its
// group, chunk and page lines, and each chunk's layout and indexes lines.
struct printedIndex {
    uint64_t fileBytes = 0;
    uint64_t footerBytes = 0;
    std::string lines;
    std::vector<std::vector<std::string>> layouts, indexes;
};

std::vector<printedIndex> printedIndexes(const std::string& printed)
{
    std::vector<printedIndex> files;
    std::istringstream lines(printed);
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> fields = fieldsOf(line, '\t');
        if (fields[0] == "file") {
            files.push_back({std::stoull(fields.at(1)), std::stoull(fields.at(2)), "", {}, {}});
        } else if (files.empty()) {
            ADD_FAILURE() << "a line before the first file's: " << line;
        } else if (fields[0] == "layout") {
            files.back().layouts.push_back(fields);
        } else if (fields[0] == "indexes") {
            files.back().indexes.push_back(fields);
        } else {
            files.back().lines += line + "\n";
        }
    }
    return files;
}

// Where a file's pages and indexes lie, as its layout and indexes lines say:
// each chunk's dictionary page before its data pages, these one after the
// other from its data page offset to its end, the chunks one after the other
// from byte 4 on; after them every chunk's ColumnIndex, then every one's
// OffsetIndex, back to back, up to the footer. Returns what is amiss, and
// where the chunks end.
std::string misplaced(const printedIndex& file, uint64_t& chunksEnd)
{
    std::string amiss;
    auto expect = [&](uint64_t actual, uint64_t expected, const std::vector<std::string>& line, const char* what) {
        if (actual != expected && amiss.size() < 2000)
            amiss += std::string(what) + " of group " + line[1] + " " + line[2] + ": " + std::to_string(actual) +
                     ", not " + std::to_string(expected) + "\n";
    };
    uint64_t at = 4;
    for (const std::vector<std::string>& line : file.layouts) {
        const bool dictionary = line.at(3) != "none";
        const uint64_t data = std::stoull(line.at(4));
        const uint64_t start = dictionary ? std::stoull(line[3]) : data;
        expect(start, at, line, "the chunk's start");
        if (dictionary && start >= data) expect(start, data - 1, line, "the dictionary page");
        at = data;
        std::istringstream pages(line.at(6));
        for (std::string page; pages >> page;) {
            expect(std::stoull(page.substr(0, page.find('+'))), at, line, "a page's offset");
            at += std::stoull(page.substr(page.find('+') + 1));
        }
        expect(at, start + std::stoull(line.at(5)), line, "the end of the pages");
    }
    chunksEnd = at;
    for (const std::vector<std::string>& line : file.indexes) {
        expect(std::stoull(line.at(3)), at, line, "the ColumnIndex");
        at += std::stoull(line.at(4));
    }
    for (const std::vector<std::string>& line : file.indexes) {
        expect(std::stoull(line.at(5)), at, line, "the OffsetIndex");
        at += std::stoull(line.at(6));
    }
    if (at + file.footerBytes + 8 != file.fileBytes)
        amiss += "the footer begins at " + std::to_string(file.fileBytes - file.footerBytes - 8) + ", not after the page index at " +
                 std::to_string(at) + "\n";
    return amiss;
}

// Each of files, of table in row groups of groupRecords, as hyparquet reads
// its page index: the lines that the table gives, its pages and indexes in
// place, and what follows the groups within the bound that runs are planned by.
void expectPageIndex(const parquetReaders& parquet, const std::vector<std::string>& files, const csvTable& table,
                     uint64_t groupRecords)
{
    const programRun run = parquet.read("hyparquet-index", files);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<printedIndex> printed = printedIndexes(run.out);
    ASSERT_EQ(printed.size(), files.size()) << run.out.substr(0, 2000);
    const bool key = !table.names.empty() && table.names[0] == "Id";
    const uint64_t records = table.rows.size();
    const uint64_t groups = (records + groupRecords - 1) / groupRecords;
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        // A chunk with a dictionary page has indices; one without, PLAIN
        // values or, where it printed so, DELTA_BINARY_PACKED (whichever is
        // smaller, which the file's size shows, not its index).
        std::vector<std::string> encodings;
        for (const std::vector<std::string>& layout : printed[i].layouts) encodings.push_back(layout.at(3) != "none" ? "dictionary" : "plain");
        ASSERT_EQ(encodings.size(), groups * table.names.size());
        size_t chunk = 0;
        std::string line;
        for (std::istringstream lines(printed[i].lines); std::getline(lines, line);)
            if (line.rfind("chunk\t", 0) == 0 && chunk < encodings.size()) {
                if (encodings[chunk] == "plain" && line.find("\tDATA_PAGE DELTA_BINARY_PACKED ") != std::string::npos)
                    encodings[chunk] = "delta";
                ++chunk;
            }
        EXPECT_EQ(printed[i].lines, pageIndexOf(table, groupRecords, encodings));
        uint64_t chunksEnd = 0;
        EXPECT_EQ(misplaced(printed[i], chunksEnd), "");
        EXPECT_LE(printed[i].fileBytes - chunksEnd,
                  parquetFormat.groups->mostEpilogueBytes(table.names.size() - (key ? 1 : 0), key, records, groups, {}));
    }
}

}  // namespace

// NULLs (value 0) fed straight to the group writer: every reader reads them
// as NULL and the other cells as given; a nullable column is OPTIONAL, the
// others stay REQUIRED; each column chunk's null count is its NULLs, its
// least and largest value those of the rest (none where all are NULL), and
// so are each page's in the page index (a page all NULL marked so). The
// cases that break writers: a column all NULL, one with none, NULLs in long
// runs (repeated runs of levels), alone and at a page's end, c = 1, PLAIN
// columns, 1, 7, 8 and 9 records, a page boundary, a key beside them, blocks
// too small to pack the indices as they come; each with every codec.
TEST(Parquet, NullCellsFedToTheWriterReadAsNull)
{
    NEED_READERS(parquet);
    const std::vector<fedColumn> columns{
        {1000, true, [](uint64_t r) { return (r * 2654435761u) % 100 < 5; }},  // about 5 %
        {1, true, [](uint64_t r) { return r % 2 == 0; }},
        {1000000, true, [](uint64_t r) { return (r / 100) % 3 == 0; }},        // PLAIN, runs of 100
        {6, true, [](uint64_t) { return true; }},
        {6, true, [](uint64_t) { return false; }},
        {1000, false, nullptr},
        {17, true, [](uint64_t r) { return (r >= 65530 && r < 65600) || r % 9 == 4; }},
    };
    std::vector<uint32_t> cards;
    std::vector<bool> nullable;
    for (const fedColumn& column : columns) {
        cards.push_back(column.cardinality);
        nullable.push_back(column.nullable);
    }
    const struct {
        uint64_t records, groupRecords;
        bool key;
        size_t mostBlockCells;
    } cases[] = {
        {1, 100, false, 4096},      {7, 100, true, 4096},         {8, 3, true, 4096},           {9, 100, false, 5},
        {65545, 70000, true, 4096}, {150001, 70000, false, 4096}, {150001, 65536, true, 13},
    };
    const std::vector<const compressorEntry*> compressors = parquetCompressors();
    for (const auto& one : cases) {
        SCOPED_TRACE(std::to_string(one.records) + " records in groups of " + std::to_string(one.groupRecords) +
                     (one.key ? ", key" : "") + ", blocks of " + std::to_string(one.mostBlockCells));
        scratchDir dir;
        groupSettings settings;
        settings.cardinalities = cards;
        settings.records = one.records;
        settings.groupRecords = one.groupRecords;
        settings.mostBlockCells = one.mostBlockCells;
        settings.key = one.key;
        settings.firstRecord = 1000;
        settings.nullable = nullable;
        const std::vector<uint32_t> cells = fedCells(columns, one.records);
        std::vector<std::string> files;
        for (size_t i = 0; i < compressors.size(); ++i) {
            settings.compressor = compressors[i];
            files.push_back(compressedFile(dir, i));
            writeThroughGroups(settings, cells, files.back());
        }
        // The table as CSV, a NULL an empty field.
        std::string table;
        for (size_t a = 0; a < columns.size(); ++a) table += "Attr" + std::to_string(a + 1) + (a + 1 < columns.size() ? "," : "\n");
        for (uint64_t r = 0; r < one.records; ++r) {
            for (size_t a = 0; a < columns.size(); ++a) {
                const uint32_t value = cells[r * columns.size() + a];
                if (value != 0) table += std::to_string(value);
                table += a + 1 < columns.size() ? "," : "\n";
            }
        }
        if (one.key) table = withKey(table, true, settings.firstRecord);
        // Each compressor's file, read one after the other.
        for (const std::string& reader : parquet.tables) {
            const programRun run = parquet.read(reader, files);
            EXPECT_EQ(run.status, 0) << reader << ": " << run.err;
            EXPECT_TRUE(sameBytes(run.out, repeated(table, files.size(), true))) << reader;
        }
        const programRun metadata = parquet.read("duckdb-metadata", files);
        ASSERT_EQ(metadata.status, 0) << metadata.err;
        std::string chunks, repetitions;
        duckdbChunks(metadata.out, chunks, repetitions);
        EXPECT_EQ(chunks, repeated(chunkStatistics(table, one.groupRecords), files.size()));
        EXPECT_EQ(repetitions, repeated(repetitionsOf(one.key, nullable), files.size()));
        expectPageIndex(parquet, files, tableOf(table), one.groupRecords);
    }
}

// With --missing, every reader reads the CSV of the same run, a NULL where the
// CSV has an empty field, with --key too, for 1 and several threads (the same
// file); an attribute with NULLs is OPTIONAL, one without stays REQUIRED; each
// chunk's null count is the CSV's empty fields, its ends those of the rest,
// and each page's in the page index; the cases that break writers: a column all NULL, chunks with no NULL in an
// optional column, 1, 7, 8 and 9 records, a page boundary, c = 1, PLAIN;
// each with every codec.
TEST(Parquet, NullsReadAsTheCsvsEmptyFields)
{
    NEED_READERS(parquet);
    const struct {
        const char* what;
        std::vector<uint32_t> cards;
        uint32_t records;
        std::vector<std::string> options;
        std::vector<bool> nullable;
    } cases[] = {
        {"a tenth of every column", {1, 2, 1000, 46340, 1000000}, 30011,
         {"--missing", "0.1", "--distribution", "5=uniform", "--row-group", "10000"}, {true, true, true, true, true}},
        {"every cell NULL, with the key", {3, 1000000}, 9, {"--missing", "1", "--key", "--distribution", "2=uniform"},
         {true, true}},
        {"one record", {3, 1000}, 1, {"--missing", "0.5,0", "--key"}, {true, false}},
        {"7 records", {3, 1000}, 7, {"--missing", "0,0.5"}, {false, true}},
        {"8 records", {3, 1000}, 8, {"--missing", "0.3", "--key"}, {true, true}},
        {"9 records", {3, 1000}, 9, {"--missing", "1,0.2"}, {true, true}},
        {"a page boundary", {6, 1000}, 65545, {"--missing", "0.00002,0.3", "--key", "--row-group", "70000"},
         {true, true}},
        {"chunks of an optional column with no NULL (26 of 30) and with one", {6, 1000}, 3000,
         {"--missing", "0.0005,0.3", "--row-group", "100"}, {true, true}},
        {"with the key: PLAIN before and after a column with NULLs (uncompressed: gathered in place)",
         {1000000, 1000, 1000000}, 3001,
         {"--missing", "0,0.3,0", "--key", "--distribution", "uniform", "--row-group", "1000"},
         {false, true, false}},
    };
    const std::vector<const compressorEntry*> compressors = parquetCompressors();
    for (const auto& one : cases) {
        SCOPED_TRACE(one.what);
        smallJob job(one.cards, one.records);
        auto written = [&](const std::vector<std::string>& options, const std::vector<std::string>& more,
                           const std::string& file) {
            std::vector<std::string> args = options;
            args.insert(args.end(), more.begin(), more.end());
            args.insert(args.end(), {"--quiet", "-f", file});
            const programRun run = runTarnwell(job.args(args));
            EXPECT_EQ(run.status, 0) << run.err;
            return readFile(file);
        };
        const std::string table = written(csvOptions(one.options), {"--to", "csv"}, job.dir.file("same.csv"));
        std::vector<std::string> files;
        for (size_t i = 0; i < compressors.size(); ++i) {
            SCOPED_TRACE(std::string("--compress ") + nameOf(compressors[i]));
            files.push_back(compressedFile(job.dir, i));
            const std::vector<std::string> asked{"--to", "parquet", "--compress", nameOf(compressors[i])};
            std::vector<std::string> threads = asked;
            threads.insert(threads.end(), {"--threads", "4"});
            const std::string bytes = written(one.options, threads, files.back());
            threads.back() = "1";
            EXPECT_TRUE(written(one.options, threads, job.dir.file("one.parquet")) == bytes) << "--threads 1 and 4 differ";
        }
        // Each compressor's file, read one after the other.
        for (const std::string& reader : parquet.tables) {
            const programRun run = parquet.read(reader, files);
            EXPECT_EQ(run.status, 0) << reader << ": " << run.err;
            EXPECT_TRUE(sameBytes(run.out, repeated(table, files.size(), true))) << reader;
        }
        const programRun metadata = parquet.read("duckdb-metadata", files);
        ASSERT_EQ(metadata.status, 0) << metadata.err;
        std::string chunks, repetitions;
        duckdbChunks(metadata.out, chunks, repetitions);
        const bool key = std::find(one.options.begin(), one.options.end(), "--key") != one.options.end();
        EXPECT_EQ(repetitions, repeated(repetitionsOf(key, one.nullable), files.size()));
        const auto group = std::find(one.options.begin(), one.options.end(), "--row-group");
        const uint64_t groupRecords = group != one.options.end() ? std::stoull(*(group + 1)) : 65536;
        EXPECT_EQ(chunks, repeated(chunkStatistics(table, groupRecords), files.size()));
        expectPageIndex(parquet, files, tableOf(table), groupRecords);
    }
}

// The parts of a run with NULLs and the key, read in order as one table, are
// the single run's CSV.
TEST(Parquet, PartsWithNullsReadInOrderAreTheSingleRun)
{
    NEED_READERS(parquet);
    smallJob job({2, 1000, 46340}, 1001);
    const std::vector<std::string> options{"--missing", "0.2,1,0", "--key", "--row-group", "100"};
    const bothForms whole = writeBoth(job, options);
    std::vector<std::string> parts;
    for (int part = 1; part <= 3; ++part) {
        parts.push_back(job.dir.file("part" + std::to_string(part) + ".parquet"));
        std::vector<std::string> more = options;
        more.insert(more.end(), {"--shards", "3", "--shard", std::to_string(part), "--quiet", "-f", parts.back()});
        ASSERT_EQ(runTarnwell(job.args(more)).status, 0);
    }
    for (const std::string& reader : parquet.tables) {
        const programRun run = parquet.read(reader, parts);
        EXPECT_EQ(run.status, 0) << reader << ": " << run.err;
        EXPECT_TRUE(sameBytes(run.out, readFile(whole.csv))) << reader;
    }
}

// The command line in the metadata of a file with the key and NULLs makes
// the same file again.
TEST(Parquet, TheCommandOfAFileWithKeyAndNullsMakesItAgain)
{
    NEED_READERS(parquet);
    smallJob job({2, 1000, 46340}, 5000);
    const bothForms both = writeBoth(job, {"--missing", "0.25,0,1", "--key", "--row-group", "999", "--seed", "5"});
    const programRun run = parquet.read("duckdb-metadata", {both.parquet});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string mark = "tarnwell.command\t";
    const size_t at = run.out.find(mark);
    ASSERT_NE(at, std::string::npos) << run.out;
    const std::string command = run.out.substr(at + mark.size(), run.out.find('\n', at) - at - mark.size());
    EXPECT_NE(command.find(" --missing 0.25,0,1 "), std::string::npos) << command;
    EXPECT_NE(command.find(" --key "), std::string::npos) << command;
    std::string makeAgain = shellQuoted(TARNWELL_PROGRAM) + command.substr(std::string("tarnwell").size());
    makeAgain.replace(makeAgain.find("OUTPUT"), 6, shellQuoted(job.dir.file("again.parquet")));
    const programRun made = runShell(makeAgain + " --quiet");
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_TRUE(readFile(job.dir.file("again.parquet")) == readFile(both.parquet)) << command;
}

// The cases that break writers: c = 1 (indices of no bits), c at powers of two
// and one either side, PLAIN columns, record counts of 1, 7, 8 and not a
// multiple of a page (2^16 values) or of the row group, one attribute and
// 1000; each with every codec (at its default level, and once at its
// highest); each page's ends in the page index those of the CSV's.
TEST(Parquet, EveryReaderReadsTheCsvOfTheSameRun)
{
    NEED_READERS(parquet);
    std::vector<uint32_t> edges{1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 255, 256, 257, 1023, 1024, 1025, 46340};
    const std::vector<uint32_t> wide{32767, 32768, 32769, 65535, 65536, 65537, 1048577, 2147483647};
    const struct {
        const char* what;
        std::vector<uint32_t> cards;
        uint32_t records;
        std::vector<std::string> options;
        bool highestLevel = false;  // each compressor at its highest level, not its default
    } cases[] = {
        {"c = 1 everywhere", {1, 1, 1}, 100, {}},
        {"c at powers of two and either side", edges, 3001, {"--row-group", "1000"}},
        {"the same at the highest levels", edges, 3001, {"--row-group", "1000"}, true},
        {"dictionaries at 2^15 and either side, PLAIN beyond", wide, 200003,
         {"--distribution", "uniform", "--row-group", "100000"}},
        {"the same with the key (uncompressed: PLAIN values gathered into their pages), a page and a short one a group",
         wide, 200003, {"--distribution", "uniform", "--row-group", "100000", "--key"}},
        {"one record", {3, 1000}, 1, {"--key"}},
        {"7 records", {3, 1000}, 7, {}},
        {"8 records", {3, 1000}, 8, {"--key"}},
        {"pages of 2^16 values and a short one", {6}, 131077, {}},
        {"the same with the key, in groups of 70000", {6}, 131077, {"--key", "--row-group", "70000"}},
        {"zipf, one attribute in groups of 10007", {1000000}, 30000, {"--distribution", "zipf:1.1", "--row-group", "10007"}},
        {"1000 attributes", cycling(1000, 300), 30, {}},
        {"no records", {3, 5}, 0, {}},
    };
    const std::vector<const compressorEntry*> compressors = parquetCompressors();
    for (const auto& one : cases) {
        SCOPED_TRACE(one.what);
        smallJob job(one.cards, one.records);
        std::vector<std::string> csv = csvOptions(one.options);
        csv.insert(csv.end(), {"--quiet", "--to", "csv", "-f", job.dir.file("same.csv")});
        ASSERT_EQ(runTarnwell(job.args(csv)).status, 0);
        const std::string table = readFile(job.dir.file("same.csv"));
        std::vector<std::string> files;
        for (size_t i = 0; i < compressors.size(); ++i) {
            const compressorEntry* compressor = compressors[i];
            files.push_back(compressedFile(job.dir, i));
            std::vector<std::string> options = one.options;
            options.insert(options.end(), {"--compress", nameOf(compressor), "--threads", "3", "--quiet", "--to",
                                           "parquet", "-f", files.back()});
            if (one.highestLevel && compressor != nullptr && compressor->highestLevel != compressor->lowestLevel)
                options.insert(options.end(), {"--compress-level", std::to_string(compressor->highestLevel)});
            const programRun run = runTarnwell(job.args(options));
            ASSERT_EQ(run.status, 0) << nameOf(compressor) << ": " << run.err;
        }
        // Each compressor's file, read one after the other.
        for (const std::string& reader : parquet.tables) {
            const programRun run = parquet.read(reader, files);
            EXPECT_EQ(run.status, 0) << reader << ": " << run.err;
            EXPECT_TRUE(sameBytes(run.out, repeated(table, files.size(), true))) << reader;
        }
        const auto group = std::find(one.options.begin(), one.options.end(), "--row-group");
        const uint64_t groupRecords = group != one.options.end()
                                          ? std::stoull(*(group + 1))
                                          : parquetFormat.groups->defaultGroupRecords(static_cast<uint32_t>(one.cards.size()), one.cards, {}, {});
        expectPageIndex(parquet, files, tableOf(table), groupRecords);
    }
}

// The page index of a file whose values the test draws from rand() after
// srand(1): each page's least and largest value, pages of 2^16 rows and
// short ones, a dictionary column, a PLAIN one, the key ascending and its
// order in the row groups; hyparquet reads rows across a page's end, a row
// group's and the file's through the offset index, and a range of the key
// reading only the pages that the column index says may hold it, and of a
// PLAIN column whose pages' least values decide; each with every codec.
TEST(Parquet, ThePageIndexHoldsEachPagesEndsAndPlace)
{
    NEED_READERS(parquet);
    const std::vector<uint32_t> cards{5, 1000000, 700};
    const uint32_t records = 200003;
    const uint64_t groupRecords = 100000;
    smallJob job(cards, records);
    const std::string table = withKey(expectedRuleDataset(rulesOf(cards, "2=uniform"), records), true, 0);
    std::vector<std::string> files;
    const std::vector<const compressorEntry*> compressors = parquetCompressors();
    for (size_t i = 0; i < compressors.size(); ++i) {
        files.push_back(compressedFile(job.dir, i));
        const programRun run = runTarnwell(job.args({"--distribution", "2=uniform", "--row-group", std::to_string(groupRecords),
                                                     "--key", "--compress", nameOf(compressors[i]), "--quiet", "-f",
                                                     files.back()}));
        ASSERT_EQ(run.status, 0) << nameOf(compressors[i]) << ": " << run.err;
    }
    const csvTable cells = tableOf(table);
    expectPageIndex(parquet, files, cells, groupRecords);
    std::vector<std::string> lines;
    std::istringstream text(table);
    for (std::string line; std::getline(text, line);) lines.push_back(line + "\n");
    auto read = [&](std::vector<std::string> args) {
        args.insert(args.end(), files.begin(), files.end());
        return parquet.read(args[0], std::vector<std::string>(args.begin() + 1, args.end()));
    };
    for (const auto& [from, to] : {std::pair<uint64_t, uint64_t>{65530, 65542}, {99990, 100010}, {165530, 165542},
                                   {199990, 200003}}) {
        SCOPED_TRACE("rows " + std::to_string(from) + " to " + std::to_string(to));
        std::string expected = lines[0];
        for (uint64_t r = from; r < to; ++r) expected += lines[r + 1];
        const programRun run = read({"hyparquet-rows", std::to_string(from), std::to_string(to)});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(sameBytes(run.out, repeated(expected, files.size(), true)));
    }
    // Ids least to most are records least - 1 to most - 1.
    for (const auto& [least, most] : {std::pair<uint64_t, uint64_t>{130000, 130009}, {165530, 165540}}) {
        SCOPED_TRACE("Id from " + std::to_string(least) + " to " + std::to_string(most));
        std::string expected = lines[0];
        for (uint64_t id = least; id <= most; ++id) expected += lines[id];
        // The pages that hold them, each rows first to end - 1 (Ids first + 1 to end).
        std::vector<std::string> pagesRead;
        for (uint64_t group = 0; group * groupRecords < records; ++group) {
            const uint64_t groupEnd = std::min<uint64_t>((group + 1) * groupRecords, records);
            for (uint64_t first = group * groupRecords; first < groupEnd; first += pageRows) {
                const uint64_t end = std::min(first + pageRows, groupEnd);
                if (first + 1 > most || end < least) continue;
                for (size_t i = 0; i < files.size(); ++i)
                    for (const std::string& name : cells.names)
                        pagesRead.push_back(name + " " + std::to_string(first) + "-" + std::to_string(end) + "\n");
            }
        }
        std::sort(pagesRead.begin(), pagesRead.end());
        const programRun run = read({"hyparquet-where", "Id", std::to_string(least), std::to_string(most)});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(sameBytes(run.out, repeated(expected, files.size(), true)));
        std::string expectedPages;
        for (const std::string& line : pagesRead) expectedPages += line;
        EXPECT_EQ(run.err, expectedPages);
    }
    std::string expected = lines[0];
    for (const std::vector<std::string>& row : cells.rows)
        if (std::stoul(row[2]) <= 20) expected += row[0] + "," + row[1] + "," + row[2] + "," + row[3] + "\n";
    const programRun run = read({"hyparquet-where", "Attr2", "1", "20"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(sameBytes(run.out, repeated(expected, files.size(), true))) << "Attr2 from 1 to 20";
}

// The bound that runs are planned by holds what follows the groups by its
// parts for the columns, row groups and pages alone, without its room for
// the rest of the metadata: 1000 attributes with the key and NULLs in 100
// row groups of 1 record, and 20 in row groups of 70000 (pages of 2^16 and
// short ones).
TEST(Parquet, TheBoundOfTheFooterHoldsItByItsPartsAlone)
{
    const struct {
        size_t attributes;
        uint64_t records, groupRecords;
    } cases[] = {{1000, 100, 1}, {20, 140000, 70000}};
    for (const auto& one : cases) {
        SCOPED_TRACE(std::to_string(one.attributes) + " attributes, " + std::to_string(one.records) + " records in groups of " +
                     std::to_string(one.groupRecords));
        std::vector<fedColumn> columns;
        for (size_t a = 0; a < one.attributes; ++a)
            columns.push_back({a % 2 == 0 ? 46340u : 2147483647u, a % 3 == 0, [](uint64_t r) { return r % 7 == 3; }});
        std::vector<uint32_t> cards;
        std::vector<bool> nullable;
        for (const fedColumn& column : columns) {
            cards.push_back(column.cardinality);
            nullable.push_back(column.nullable);
        }
        groupSettings settings;
        settings.cardinalities = cards;
        settings.records = one.records;
        settings.groupRecords = one.groupRecords;
        settings.mostBlockCells = 1 << 16;
        settings.key = true;
        settings.firstRecord = uint64_t{1} << 40;  // keys of 6 bytes
        settings.nullable = nullable;
        scratchDir dir;
        const size_t epilogue = writeThroughGroups(settings, fedCells(columns, one.records), dir.file("wide.parquet"));
        const uint64_t groups = (one.records + one.groupRecords - 1) / one.groupRecords;
        const auto bound = parquetFormat.groups->mostEpilogueBytes;
        EXPECT_LE(epilogue, bound(one.attributes, true, one.records, groups, {}) - bound(0, false, 0, 0, {}));
        EXPECT_LT(bound(one.attributes, true, one.records, groups, {}), parquetFormat.groups->epilogueLimit);
    }
}

// A file whose page index and footer may reach 2 GiB, which readers refuse
// (Arrow's reader takes a footer under INT32_MAX bytes, Java's reads its
// length as a signed 32-bit number), is refused before anything is
// written: row groups asked for too small, the message naming the least
// row group that keeps it within; attributes too many even for one row
// group. The default row group grows to that least one, past what the limit
// of row groups alone needs.
TEST(Parquet, AFooterThatReadersRefuseIsRefusedBeforeWriting)
{
    scratchDir dir;
    const std::string output = dir.file("x.parquet");
    const std::string prefix = "Too many columns and row groups for one Parquet file: ";
    const std::string refused = " may make a footer of 2 GiB or more, which readers refuse";
    const std::vector<std::string> thousand{"-a", "1000", "--cardinality", "5", "-f", output, "-r"};
    auto with = [](std::vector<std::string> args, const std::vector<std::string>& more) {
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    const programRun small = runTarnwell(with(thousand, {"32767", "--row-group", "1"}));
    EXPECT_EQ(small.status, 1);
    const std::string named = prefix + "1000 attributes in 32767 row groups" + refused + " (--row-group ";
    ASSERT_EQ(small.err.substr(0, named.size()), named) << small.err;
    const uint64_t least = std::stoull(small.err.substr(named.size()));
    EXPECT_EQ(small.err, named + std::to_string(least) + " or more keeps it within)\n");
    EXPECT_FALSE(planOf(with(thousand, {"32767", "--row-group", std::to_string(least)})).fault);
    const plannedLine fewer = planOf(with(thousand, {"32767", "--row-group", std::to_string(least - 1)}));
    EXPECT_EQ(fewer.fault.status, 1);
    EXPECT_EQ(fewer.fault.message.substr(0, prefix.size()), prefix) << fewer.fault.message;

    const programRun wide = runTarnwell({"-a", "9000000", "--cardinality", "5", "-r", "1", "--key", "-f", output});
    EXPECT_EQ(wide.status, 1);
    EXPECT_EQ(wide.err, prefix + "9000000 attributes and the key in 1 row group" + refused + "\n");
    EXPECT_EQ(runShell("ls -A " + shellQuoted(dir.path)).out, "");

    const uint64_t records = 40000000;
    const plannedLine grown = planOf(with(thousand, {std::to_string(records)}));
    ASSERT_FALSE(grown.fault) << grown.fault.message;
    const uint64_t groupRecords = grown.plan.groupRecords;
    EXPECT_GT(groupRecords, (records + 32766) / 32767);
    const plannedLine below = planOf(with(thousand, {std::to_string(records), "--row-group", std::to_string(groupRecords - 1)}));
    EXPECT_EQ(below.fault.message, prefix + "1000 attributes in " + std::to_string((records + groupRecords - 2) / (groupRecords - 1)) +
                                       " row groups" + refused + " (--row-group " + std::to_string(groupRecords) +
                                       " or more keeps it within)");
}

// Every part is a whole file; the parts, read in order as one table, are the
// single run's table, parts without records included, the key numbering the
// records of the whole dataset.
TEST(Parquet, PartsReadInOrderAreTheSingleRun)
{
    NEED_READERS(parquet);
    for (const auto& [records, key] : {std::pair{10u, false}, std::pair{2u, false}, std::pair{10u, true}}) {
        SCOPED_TRACE(std::to_string(records) + " records in 4 parts" + (key ? ", --key" : ""));
        smallJob job({2, 1000, 46340}, records);
        std::vector<std::string> options{"--row-group", "3"};
        if (key) options.push_back("--key");
        const bothForms whole = writeBoth(job, options);
        std::vector<std::string> parts;
        for (int part = 1; part <= 4; ++part) {
            parts.push_back(job.dir.file("part" + std::to_string(part) + ".parquet"));
            std::vector<std::string> more = options;
            more.insert(more.end(), {"--shards", "4", "--shard", std::to_string(part), "--quiet", "-f", parts.back()});
            const programRun run = runTarnwell(job.args(more));
            ASSERT_EQ(run.status, 0) << run.err;
        }
        for (const std::string& reader : parquet.tables) {
            const programRun run = parquet.read(reader, parts);
            EXPECT_EQ(run.status, 0) << reader << ": " << run.err;
            EXPECT_TRUE(sameBytes(run.out, readFile(whole.csv))) << reader;
        }
    }
}

// DuckDB's view of the file: a row group per --row-group records, INT32
// columns with the signed 32-bit logical type, the identity dictionary where
// it pays and PLAIN beyond, each column chunk's least and largest value
// (those of the CSV's column), no nulls, the codec; tarnwell and its version,
// and how to make the file again.
TEST(Parquet, DuckDbShowsTheRowGroupsEncodingsAndStatistics)
{
    NEED_READERS(parquet);
    smallJob job({1, 2, 1000, 46340, 1000000}, 25000);
    const bothForms both = writeBoth(job, {"--distribution", "5=uniform", "--row-group", "10000", "--compress", "zstd", "--seed", "7"});
    // Each row group's least and largest value per column, from the CSV.
    std::istringstream lines(readFile(both.csv));
    std::string line;
    std::getline(lines, line);
    std::vector<std::vector<uint32_t>> least(3, std::vector<uint32_t>(5, UINT32_MAX));
    std::vector<std::vector<uint32_t>> most(3, std::vector<uint32_t>(5, 0));
    for (uint32_t record = 0; std::getline(lines, line); ++record) {
        std::istringstream cells(line);
        std::string cell;
        for (size_t a = 0; std::getline(cells, cell, ','); ++a) {
            const uint32_t value = static_cast<uint32_t>(std::stoul(cell));
            least[record / 10000][a] = std::min(least[record / 10000][a], value);
            most[record / 10000][a] = std::max(most[record / 10000][a], value);
        }
    }
    std::string expected;
    for (size_t group = 0; group < 3; ++group) {
        for (size_t a = 0; a < 5; ++a) {
            // In groups of 10000, the dictionaries of 1000 values and more
            // take more than DELTA_BINARY_PACKED's differences of 11 bits
            // and more a value, which are less than PLAIN's 32.
            const bool dictionary = a < 2;
            expected += std::to_string(group) + "\t" + (group < 2 ? "10000" : "5000") + "\t" + std::to_string(a) + "\tAttr" +
                        std::to_string(a + 1) + "\tINT32\t" + std::to_string(least[group][a]) + "\t" +
                        std::to_string(most[group][a]) + "\t0\tZSTD\t" +
                        (dictionary ? "PLAIN, RLE, RLE_DICTIONARY\ttrue\n" : "DELTA_BINARY_PACKED, RLE\tfalse\n");
        }
    }
    expected += "schema\tnull\tnull\tnull\tnull\n";
    for (size_t a = 0; a < 5; ++a)
        expected += "Attr" + std::to_string(a + 1) + "\tINT32\tREQUIRED\tINT_32\tIntType(bitWidth= , isSigned=1)\n";
    expected += std::string("tarnwell version ") + tarnwellVersion + "\t3\t25000\n";
    const programRun run = parquet.read("duckdb-metadata", {both.parquet});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, expected.size()), expected);
    const std::string madeFrom = run.out.substr(std::min(expected.size(), run.out.size()));
    const std::string command =
        "tarnwell -a 5 --cardinality 1,2,1000,46340,1000000 -r 25000 --seed 7 --distribution "
        "1=linear,2=linear,3=linear,4=linear,5=uniform --to parquet --compress zstd --compress-level 1 "
        "--row-group 10000 -f OUTPUT";
    EXPECT_NE(madeFrom.find("tarnwell.command\t" + command + "\n"), std::string::npos) << madeFrom;
    // The command makes the same file again, with no domain file.
    const std::string again = job.dir.file("again.parquet");
    std::string makeAgain = shellQuoted(TARNWELL_PROGRAM) + command.substr(std::string("tarnwell").size());
    makeAgain.replace(makeAgain.find("OUTPUT"), 6, shellQuoted(again));
    const programRun made = runShell(makeAgain + " --quiet");
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_TRUE(readFile(again) == readFile(both.parquet)) << "the file that the command makes again differs";
    EXPECT_NE(madeFrom.find("tarnwell.cardinalities\t1,2,1000,46340,1000000\n"), std::string::npos) << madeFrom;
    EXPECT_NE(madeFrom.find("tarnwell.seed\t7\n"), std::string::npos) << madeFrom;
}

namespace {

// The file of a job's options made again is bytes: at each of threads, on
// standard output (the options of piped), from this process's rand(), and
// by the other target where it is built.
template <typename withMore>
void expectTheSameBytesEverywhere(const smallJob& job, const withMore& with, const std::string& bytes,
                                  std::initializer_list<const char*> threads, const std::vector<std::string>& piped)
{
    for (const char* count : threads) {
        ASSERT_EQ(runTarnwell(with({"--threads", count, "-f", job.dir.file("many")})).status, 0);
        EXPECT_TRUE(sameBytes(readFile(job.dir.file("many")), bytes)) << "--threads " << count;
    }
    const programRun out = runTarnwell(with(piped));
    ASSERT_EQ(out.status, 0) << out.err;
    EXPECT_TRUE(sameBytes(out.out, bytes)) << "--stdout";
    const failure failed = writeInProcess(with({"-f", job.dir.file("rand")}), job.cards);
    EXPECT_FALSE(failed) << failed.message;
    EXPECT_TRUE(sameBytes(readFile(job.dir.file("rand")), bytes)) << "drawn from rand()";
    const std::string peer = TARNWELL_PEER_PROGRAM;
    if (peer.empty()) return;
    std::vector<std::string> args{"tarnwell"};
    for (const std::string& arg : with({"--threads", "3", "-f", job.dir.file("peer")})) args.push_back(arg);
    const programRun run = runProgram(peer, args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(sameBytes(readFile(job.dir.file("peer")), bytes)) << "the other target: " << peer;
}

}  // namespace

// The same bytes whatever the threads, to a file or to standard output,
// from this process's rand() or the generator's copies, on either target,
// with the key and NULLs or without;
// and the file is what the readers read (the test above), so this is enough.
TEST(Parquet, SameBytesForAnyThreadsPathAndTarget)
{
    const std::vector<std::string> shapes[] = {
        {},
        {"--key"},
        {"--missing", "0.1,0,1,0.5"},
        {"--key", "--missing", "0.3"},
    };
    std::vector<std::pair<std::string, std::vector<std::string>>> cases;
    for (const compressorEntry* compressor : parquetCompressors())
        for (const std::vector<std::string>& shape : shapes) cases.emplace_back(nameOf(compressor), shape);
    for (const auto& [codec, shape] : cases) {
        std::string what = "--compress " + codec;
        for (const std::string& option : shape) what += " " + option;
        SCOPED_TRACE(what);
        smallJob job({2, 1000, 46340, 1}, 20011);
        std::vector<std::string> options{"--to", "parquet", "--compress", codec, "--row-group", "997", "--quiet"};
        options.insert(options.end(), shape.begin(), shape.end());
        auto with = [&](std::vector<std::string> more) {
            std::vector<std::string> all = options;
            all.insert(all.end(), more.begin(), more.end());
            return job.args(all);
        };
        ASSERT_EQ(runTarnwell(with({"--threads", "1", "-f", job.dir.file("one")})).status, 0);
        const std::string bytes = readFile(job.dir.file("one"));
        ASSERT_EQ(bytes.substr(0, 4), "PAR1");
        expectTheSameBytesEverywhere(job, with, bytes, {"2", "5", "16", "64"}, {"--stdout"});
    }
}

// Row groups of more records than a page are made in slabs of a page by any
// thread and joined in order: the same bytes at 1, 3 and 15 threads, to a
// file or to standard output, from this process's rand() and on the other
// target, for the default group (one of three slabs and a short one) and
// groups of 70000 (a slab and a short one, and a short last group of one),
// with the key and NULLs, dictionaries and DELTA_BINARY_PACKED, compressed
// or not; and groups of 65537 (a slab and one record) through 13 slabs, more
// than the slabs held at once at 1 and 3 threads, so that their room is
// taken again.
TEST(Parquet, GroupsOfSeveralSlabsAreTheSameBytesForAnyThreads)
{
    const struct {
        std::vector<std::string> options;
        uint32_t records = 150011;
    } shapes[] = {
        {{"--compress", "none"}},
        {{"--compress", "none", "--row-group", "70000", "--key", "--missing", "0.2,0,0,0.05"}},
        {{"--compress", "zstd", "--key"}},
        {{"--compress", "snappy", "--row-group", "70000", "--missing", "0,0.5,0,0"}},
        {{"--compress", "none", "--row-group", "65537", "--key"}, 400000},
        {{"--compress", "zstd", "--row-group", "65537", "--missing", "0.1"}, 400000},
    };
    for (const auto& [shape, records] : shapes) {
        std::string what;
        for (const std::string& option : shape) what += " " + option;
        SCOPED_TRACE(what);
        smallJob job({2, 46340, 1000000, 300}, records);
        std::vector<std::string> options{"--to", "parquet", "--distribution", "uniform", "--quiet"};
        options.insert(options.end(), shape.begin(), shape.end());
        auto with = [&](std::vector<std::string> more) {
            std::vector<std::string> all = options;
            all.insert(all.end(), more.begin(), more.end());
            return job.args(all);
        };
        ASSERT_EQ(runTarnwell(with({"--threads", "1", "-f", job.dir.file("one")})).status, 0);
        const std::string bytes = readFile(job.dir.file("one"));
        ASSERT_EQ(bytes.substr(0, 4), "PAR1");
        const programRun verified = runTarnwell(with({"--verify", job.dir.file("one"), "--threads", "7"}));
        EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
        expectTheSameBytesEverywhere(job, with, bytes, {"3", "15"}, {"--stdout", "--threads", "15"});
    }
}

// The table of uniform attributes, record after record, from rand() after
// srand(1), as the readers print it.
std::string uniformTable(const std::vector<uint32_t>& cards, uint64_t records)
{
    std::string table;
    for (size_t a = 0; a < cards.size(); ++a) table += (a == 0 ? "Attr" : ",Attr") + std::to_string(a + 1);
    table += '\n';
    srand(1);
    for (uint64_t r = 0; r < records; ++r)
        for (size_t a = 0; a < cards.size(); ++a) {
            table += std::to_string(uniformRuleValue(static_cast<uint32_t>(rand()), cards[a]));
            table += a + 1 == cards.size() ? '\n' : ',';
        }
    return table;
}

// Where a group is made in slabs, each column takes the identity dictionary,
// DELTA_BINARY_PACKED or PLAIN by the size of the whole group: cardinalities
// on either side of where the dictionary stops paying beside the deltas in
// the default group (one of the whole table) and in groups of 70000, and of
// where the deltas stop paying beside PLAIN; every reader reads the values
// that rand() after srand(1) gives, and the file has both dictionaries and
// deltas.
TEST(Parquet, SlabbedGroupsReadAsTheValuesOfTheirRule)
{
    NEED_READERS(parquet);
    const std::vector<uint32_t> cards{2, 2000, 2100, 2200, 2300, 4500, 4700, 4900, 65537, 1073741823, 2147483647};
    const uint32_t records = 150011;
    const std::string table = uniformTable(cards, records);
    for (const char* group : {"", "70000"}) {
        SCOPED_TRACE(std::string("--row-group ") + group);
        smallJob job(cards, records);
        std::vector<std::string> files;
        for (const char* codec : {"none", "zstd"}) {
            files.push_back(job.dir.file(std::string(codec) + ".parquet"));
            std::vector<std::string> options{"--to", "parquet", "--distribution", "uniform", "--compress", codec,
                                             "--threads", "3", "--quiet", "-f", files.back()};
            if (*group != '\0') options.insert(options.end(), {"--row-group", group});
            const programRun run = runTarnwell(job.args(options));
            ASSERT_EQ(run.status, 0) << run.err;
        }
        for (const std::string& reader : parquet.tables) {
            const programRun run = parquet.read(reader, files);
            EXPECT_EQ(run.status, 0) << reader << ": " << run.err;
            EXPECT_TRUE(sameBytes(run.out, repeated(table, files.size(), true))) << reader;
        }
        const programRun metadata = parquet.read("duckdb-metadata", {files[0]});
        ASSERT_EQ(metadata.status, 0) << metadata.err;
        EXPECT_NE(metadata.out.find("RLE_DICTIONARY"), std::string::npos) << metadata.out;
        EXPECT_NE(metadata.out.find("DELTA_BINARY_PACKED"), std::string::npos) << metadata.out;
        EXPECT_NE(metadata.out.find("PLAIN, RLE\t"), std::string::npos) << metadata.out;
    }
}

// The no-loss rules hold as for CSV: a run that fails part way (here at the
// file-size limit) leaves no file at a new name, and an existing file as it
// was, and no temporary file.
TEST(Parquet, AFailedRunKeepsTheExistingFile)
{
    for (bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "existing file" : "new file");
        smallJob job({1000, 46340, 7}, 2000000);
        const std::string output = job.dir.file("data.parquet");
        const std::string older = "an older dataset\n";
        if (existing) writeFile(output, older);
        const programRun run =
            runShell("ulimit -f 64 && trap - XFSZ && " + job.command({"--quiet", "--threads", "4", "-f", output}));
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "Cannot write the file: " + output + ": " + strerror(EFBIG) +
                               (existing ? " (the existing file was kept)" : "") + "\n");
        EXPECT_EQ(fileExists(output), existing);
        if (existing) {
            EXPECT_EQ(readFile(output), older);
        }
        EXPECT_EQ(runShell("ls -A " + shellQuoted(job.dir.path)).out, existing ? "data.parquet\ndomains\n" : "domains\n");
    }
}
