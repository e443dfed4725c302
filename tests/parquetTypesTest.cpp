// Typed and named Parquet columns (--type, --column-names), read back by
// readers that no one here wrote (DuckDB, hyparquet, parquet-wasm): each
// type's SQL type as DuckDB sees it, every value as the type's rule makes it
// from the rand() value of its cell (and as the CSV of the same run writes
// it), NULLs where the CSV has empty fields, dictionaries and PLAIN pages,
// the ends of texts and UUIDs in the order of their bytes (of each chunk and
// of each page in the page index), the same bytes for
// any threads and both targets, and the made-from keys of the types and
// label files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "expectedValues.h"
#include "formats/recordFormat.h"
#include "parquetReaders.h"
#include "runProgram.h"

namespace {

const std::string labelFixture = std::string(TARNWELL_FIXTURES) + "/labels-quoted-utf8.txt";

// The fields of one CSV line (double quotes around a field, doubled inside).
std::vector<std::string> csvFields(const std::string& line)
{
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char ch = line[i];
        if (quoted && ch == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            fields.back() += '"';
            ++i;
        } else if (ch == '"') {
            quoted = !quoted;
        } else if (ch == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += ch;
        }
    }
    return fields;
}

std::vector<std::vector<std::string>> csvTable(const std::string& text)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) rows.push_back(csvFields(line));
    return rows;
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Milliseconds from 1970-01-01T00:00:00 as "2024-01-01 06:15:00.250".
std::string timestampText(int64_t ms)
{
    const int64_t days = (ms >= 0 ? ms : ms - 86399999) / 86400000;
    const int64_t of = ms - days * 86400000;
    char text[96];
    std::snprintf(text, sizeof text, " %02lld:%02lld:%02lld.%03lld", static_cast<long long>(of / 3600000),
                  static_cast<long long>(of / 60000 % 60), static_cast<long long>(of / 1000 % 60),
                  static_cast<long long>(of % 1000));
    return dateText(days) + text;
}

// How the test makes the text of value v of a column itself; byText: none,
// the CSV's text is taken (text:W and uuid), its ends checked by bytes.
enum class rule { integer, date, timestamp, decimal2, label, byText };

struct typedColumnCase {
    std::string type;  // the --type item's type
    uint32_t c;
    rule how;
    int64_t start = 0;  // integer: OFFSET; date: START's day; timestamp: START in ms
    int64_t step = 0;   // timestamp: STEP in ms
    const char* duckdbType = "";
};

const std::vector<std::string> fixtureLines = [] { return linesOf(readFile(labelFixture)); }();

// The text of v, as the CSV shows it (a timestamp with its milliseconds).
std::string ruleText(const typedColumnCase& column, uint32_t v)
{
    switch (column.how) {
    case rule::integer:
        return std::to_string(column.start + v);
    case rule::date:
        return dateText(column.start + v - 1);
    case rule::timestamp:
        return timestampText(column.start + (int64_t{v} - 1) * column.step);
    case rule::decimal2: {
        char text[32];
        std::snprintf(text, sizeof text, "%u.%02u", v / 100, v % 100);
        return text;
    }
    case rule::label:
        return fixtureLines.at(v - 1);
    case rule::byText:
        break;
    }
    return "";
}

// A timestamp's CSV text with milliseconds, as the readers print it.
std::string withMilliseconds(const typedColumnCase& column, const std::string& text)
{
    if (column.how != rule::timestamp || text.empty() || text.find('.') != std::string::npos) return text;
    return text + ".000";
}

// The columns that every case draws from: each type, and int past 32 bits.
const std::vector<typedColumnCase> allColumns = {
    {"int:-500", 1000, rule::integer, -500, 0, "INTEGER"},
    {"int:4294967000", 46340, rule::integer, 4294967000, 0, "BIGINT"},
    {"date:2024-02-01", 1000, rule::date, daysOfDate(2024, 2, 1), 0, "DATE"},
    {"timestamp:2024-01-01T06:00:00:15m", 1000, rule::timestamp, daysOfDate(2024, 1, 1) * 86400000 + 6 * 3600000,
     900000, "TIMESTAMP"},
    {"timestamp:2023-12-31T23:59:59:250ms", 1000, rule::timestamp, daysOfDate(2024, 1, 1) * 86400000 - 1000, 250,
     "TIMESTAMP"},
    {"decimal:2", 1000, rule::decimal2, 0, 0, "DECIMAL(4,2)"},
    {"label:" + labelFixture, 12, rule::label, 0, 0, "VARCHAR"},
    {"text:6", 1000, rule::byText, 0, 0, "VARCHAR"},
    {"uuid", 1000, rule::byText, 0, 0, "UUID"},
    {"int", 1000, rule::integer, 0, 0, "INTEGER"},
};

struct typedRunCase {
    const char* what;
    std::vector<size_t> columns;  // of allColumns
    uint32_t records;
    std::vector<std::string> options;
    std::string encodings;  // per column: D a dictionary, P PLAIN pages
    bool nulls;
};

// What a run of a case wrote: the CSV and the Parquet file.
struct typedRun {
    size_t key = 0;  // 1 where the columns begin with the key, Id
    std::vector<typedColumnCase> columns;
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> csv;  // the header, then the records
    std::string parquet;
};

std::vector<std::string> runOptions(const typedRunCase& one, const std::vector<typedColumnCase>& columns,
                                    const std::vector<std::string>& names)
{
    std::string types;
    std::string nameList;
    for (size_t a = 0; a < columns.size(); ++a) {
        if (a > 0) {
            types += ',';
            nameList += ',';
        }
        types += std::to_string(a + 1) + "=" + columns[a].type;
        nameList += names[a];
    }
    std::vector<std::string> options = one.options;
    options.insert(options.end(), {"--type", types, "--column-names", nameList, "--quiet"});
    return options;
}

// The CSV and Parquet of a case, the Parquet with 4 threads, and the same
// bytes with 1 and from the other target.
typedRun writeCase(const smallJob& job, const typedRunCase& one)
{
    typedRun run;
    run.key = std::find(one.options.begin(), one.options.end(), "--key") != one.options.end() ? 1 : 0;
    for (size_t i : one.columns) run.columns.push_back(allColumns[i]);
    for (size_t a = 0; a < run.columns.size(); ++a) run.names.push_back((a == 0 ? "wert_ä" : "col") + std::to_string(a + 1));
    const std::vector<std::string> options = runOptions(one, run.columns, run.names);
    auto write = [&](const std::string& program, const std::vector<std::string>& asked, std::vector<std::string> more,
                     const std::string& file) {
        std::vector<std::string> args = job.args(asked);
        args.insert(args.end(), more.begin(), more.end());
        args.insert(args.end(), {"-f", file});
        if (!program.empty()) args.insert(args.begin(), "tarnwell");
        const programRun ran = program.empty() ? runTarnwell(args) : runProgram(program, args);
        EXPECT_EQ(ran.status, 0) << ran.err;
        return readFile(file);
    };
    // The CSV's options are the Parquet's but those of its row groups and pages.
    std::vector<std::string> csv;
    for (size_t i = 0; i < options.size(); ++i) {
        if (options[i] == "--row-group" || options[i] == "--compress")
            ++i;
        else
            csv.push_back(options[i]);
    }
    run.csv = csvTable(write("", csv, {"--to", "csv"}, job.dir.file("same.csv")));
    run.parquet = job.dir.file("out.parquet");
    const std::string bytes = write("", options, {"--threads", "4"}, run.parquet);
    EXPECT_TRUE(write("", options, {"--threads", "1"}, job.dir.file("one.parquet")) == bytes) << "--threads 1 and 4 differ";
    const std::string peer = TARNWELL_PEER_PROGRAM;
    if (!peer.empty()) {
        EXPECT_TRUE(write(peer, options, {"--threads", "3"}, job.dir.file("peer.parquet")) == bytes)
            << "the other target: " << peer;
    }
    return run;
}

// Every CSV cell that is not NULL is its rule's text of the rand() value of
// its cell; NULLs only where the case asks for them.
void expectRuleValues(const typedRun& run, const smallJob& job, bool nulls)
{
    std::vector<uint32_t> cards;
    for (const typedColumnCase& column : run.columns) cards.push_back(column.c);
    const std::vector<uint32_t> values = ruleValues(rulesOf(cards), 0, job.records);
    ASSERT_EQ(run.csv.size(), job.records + size_t{1});
    std::vector<std::string> header = run.names;
    if (run.key) header.insert(header.begin(), "Id");
    EXPECT_EQ(run.csv[0], header);
    size_t nullCells = 0;
    for (size_t r = 0; r < job.records; ++r) {
        const std::vector<std::string>& row = run.csv[r + 1];
        ASSERT_EQ(row.size(), run.key + run.columns.size()) << "record " << r;
        if (run.key) {
            EXPECT_EQ(row[0], std::to_string(r + 1));
        }
        for (size_t a = 0; a < run.columns.size(); ++a) {
            const std::string& cell = row[run.key + a];
            if (cell.empty()) {
                ++nullCells;
                continue;
            }
            const typedColumnCase& column = run.columns[a];
            if (column.how == rule::byText) continue;
            const uint32_t v = values[r * cards.size() + a];
            ASSERT_EQ(withMilliseconds(column, cell), ruleText(column, v)) << "record " << r << ", " << column.type;
        }
    }
    EXPECT_EQ(nullCells > 0, nulls);
}

// Each reader's table is the CSV's, a timestamp with its milliseconds.
void expectReadersReadTheCsv(const parquetReaders& readers, const typedRun& run)
{
    std::vector<std::vector<std::string>> expected = run.csv;
    for (size_t r = 1; r < expected.size(); ++r)
        for (size_t a = 0; a < run.columns.size(); ++a)
            expected[r][run.key + a] = withMilliseconds(run.columns[a], expected[r][run.key + a]);
    for (const char* reader : parquetReaderNames) {
        SCOPED_TRACE(reader);
        const programRun read = readers.read(reader, {run.parquet});
        ASSERT_EQ(read.status, 0) << read.err;
        const std::vector<std::vector<std::string>> table = csvTable(read.out);
        ASSERT_EQ(table.size(), expected.size());
        for (size_t r = 0; r < table.size(); ++r) ASSERT_EQ(table[r], expected[r]) << "line " << r;
    }
}

// DuckDB's SQL types; each chunk's dictionary or PLAIN; and the ends of
// texts, labels and UUIDs in the order of their bytes, row group by row group.
void expectTypesEncodingsAndEnds(const parquetReaders& readers, const typedRun& run, const std::string& encodings)
{
    const programRun types = readers.read("duckdb-types", {run.parquet});
    ASSERT_EQ(types.status, 0) << types.err;
    std::string expected = run.key ? "Id\tBIGINT\n" : "";
    for (size_t a = 0; a < run.columns.size(); ++a) expected += run.names[a] + "\t" + run.columns[a].duckdbType + "\n";
    EXPECT_EQ(types.out, expected);
    const programRun metadata = readers.read("duckdb-metadata", {run.parquet});
    ASSERT_EQ(metadata.status, 0) << metadata.err;
    size_t firstRow = 1;  // of the row group, in run.csv
    std::string lastGroup;
    uint64_t lastRows = 0;
    for (const std::vector<std::string>& line : metadataLines(metadata.out)) {
        if (line.size() != 11) continue;
        const uint64_t rows = std::stoull(line[1]);
        if (line[0] != lastGroup && !lastGroup.empty()) firstRow += lastRows;
        lastGroup = line[0];
        lastRows = rows;
        if (std::stoul(line[2]) < run.key) continue;
        const size_t a = std::stoul(line[2]) - run.key;
        ASSERT_LT(a, run.columns.size());
        EXPECT_EQ(line[3], run.names[a]);
        EXPECT_EQ(line[10], encodings[a] == 'D' ? "true" : "false") << run.columns[a].type << ", group " << line[0];
        if (run.columns[a].how != rule::byText && run.columns[a].how != rule::label) continue;
        std::string least, most;
        bool any = false;
        for (size_t r = firstRow; r < firstRow + rows && r < run.csv.size(); ++r) {
            const std::string& cell = run.csv[r][run.key + a];
            if (cell.empty()) continue;
            // std::string compares as unsigned bytes, as Parquet orders texts and UUIDs.
            if (!any || cell < least) least = cell;
            if (!any || cell > most) most = cell;
            any = true;
        }
        EXPECT_EQ(line[5], any ? least : "null") << run.columns[a].type << ", group " << line[0];
        EXPECT_EQ(line[6], any ? most : "null") << run.columns[a].type << ", group " << line[0];
    }
}

// In a file of one row group: each data page's ends in the page index, as
// hyparquet reads them, of the texts, labels and UUIDs of its rows.
void expectPageEnds(const parquetReaders& readers, const typedRun& run)
{
    const programRun index = readers.read("hyparquet-index", {run.parquet});
    ASSERT_EQ(index.status, 0) << index.err;
    if (index.out.find("\ngroup\t1\t") != std::string::npos) return;
    size_t pages = 0;
    for (const std::vector<std::string>& line : metadataLines(index.out)) {
        if (line.size() != 8 || line[0] != "page") continue;
        const size_t a = static_cast<size_t>(std::find(run.names.begin(), run.names.end(), line[2]) - run.names.begin());
        if (a == run.names.size() || (run.columns[a].how != rule::byText && run.columns[a].how != rule::label)) continue;
        const size_t first = 1 + std::stoul(line[3]);
        std::string least, most;
        size_t nulls = 0;
        for (size_t r = first; r < std::min(first + 65536, run.csv.size()); ++r) {
            const std::string& cell = run.csv[r][run.key + a];
            if (cell.empty()) {
                ++nulls;
                continue;
            }
            if (least.empty() || cell < least) least = cell;
            if (most.empty() || cell > most) most = cell;
        }
        EXPECT_EQ(line[5], least.empty() ? "null" : least) << line[2] << " page at " << line[3];
        EXPECT_EQ(line[6], most.empty() ? "null" : most) << line[2] << " page at " << line[3];
        EXPECT_EQ(line[7], std::to_string(nulls)) << line[2] << " page at " << line[3];
        ++pages;
    }
    EXPECT_GT(pages, 0u);
}

}  // namespace

// Every type, with a dictionary where it pays and PLAIN where it does not,
// with NULLs and without, compressed or not, read back by every reader as
// its rule makes it.
TEST(ParquetTypes, EveryTypeReadsAsItsRuleMakesIt)
{
    NEED_READERS(readers);
    const std::vector<size_t> every{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const typedRunCase cases[] = {
        // The plain int column takes DELTA_BINARY_PACKED there, smaller than
        // its dictionary in a group of 20000 records; typed ones keep theirs.
        {"dictionaries, without NULLs", every, 20000, {}, "DPDDDDDDDP", false},
        {"PLAIN (row groups of 256) with NULLs, uncompressed", every, 5000,
         {"--missing", "0.2", "--row-group", "256", "--compress", "none"}, "PPPPPPDPPP", true},
        {"PLAIN labels and texts, row groups of 8, with NULLs", {6, 7, 8}, 2000,
         {"--missing", "0.3", "--row-group", "8", "--compress", "snappy"}, "PPP", true},
        {"PLAIN labels, no NULLs, gzip", {6, 9}, 1000, {"--row-group", "8", "--compress", "gzip"}, "PP", false},
        {"the key before typed columns, NULLs in a dictionary", {3, 6, 8}, 70000,
         {"--key", "--missing", "0.1"}, "DDD", true},
    };
    for (const typedRunCase& one : cases) {
        SCOPED_TRACE(one.what);
        std::vector<uint32_t> cards;
        for (size_t i : one.columns) cards.push_back(allColumns[i].c);
        smallJob job(cards, one.records);
        const typedRun run = writeCase(job, one);
        expectRuleValues(run, job, one.nulls);
        expectReadersReadTheCsv(readers, run);
        expectTypesEncodingsAndEnds(readers, run, one.encodings);
        expectPageEnds(readers, run);
    }
}

// The file says which types and label files made it: tarnwell.types names
// every attribute's type, tarnwell.labels each label file's size and CRC-32;
// neither where no --type is given.
TEST(ParquetTypes, TheMadeFromKeysNameTheTypesAndLabelFiles)
{
    NEED_READERS(readers);
    const std::string fixture = readFile(labelFixture);
    uint32_t crc = 0xffffffff;
    for (unsigned char byte : fixture) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320 & (0u - (crc & 1)));
    }
    char crcText[9];
    std::snprintf(crcText, sizeof crcText, "%08x", ~crc);
    smallJob job({12, 5, 12}, 50);
    const std::string file = job.dir.file("out.parquet");
    const std::string label = "label:" + labelFixture;
    ASSERT_EQ(runTarnwell(job.args({"--type", "date,1=" + label + ",3=" + label, "--quiet", "-f", file})).status, 0);
    const programRun metadata = readers.read("duckdb-metadata", {file});
    ASSERT_EQ(metadata.status, 0) << metadata.err;
    std::map<std::string, std::string> keys;
    for (const std::vector<std::string>& line : metadataLines(metadata.out))
        if (line.size() == 2) keys[line[0]] = line[1];
    EXPECT_EQ(keys["tarnwell.types"], label + ",date," + label);
    const std::string one = labelFixture + " " + std::to_string(fixture.size()) + " bytes crc32 " + crcText;
    EXPECT_EQ(keys["tarnwell.labels"], "1=" + one + "; 3=" + one);
    EXPECT_NE(keys["tarnwell.command"].find("--type 1=" + label + ",2=date,3=" + label + " "), std::string::npos)
        << keys["tarnwell.command"];

    ASSERT_EQ(runTarnwell(job.args({"--column-names", "x,y,z", "--quiet", "-f", file})).status, 0);
    const programRun plain = readers.read("duckdb-metadata", {file});
    EXPECT_EQ(plain.out.find("tarnwell.types"), std::string::npos);
    EXPECT_EQ(plain.out.find("tarnwell.labels"), std::string::npos);
    EXPECT_NE(plain.out.find("\nz\tINT32\tREQUIRED"), std::string::npos) << plain.out;
}

// A label too long for a page of its values (a page's size is a signed
// 32-bit field) is refused before anything is written, in one line naming
// the item; CSV, whose records have no such bound, writes it. Names of 200
// bytes, in every chunk's metadata, keep the footer within its bound.
TEST(ParquetTypes, LongLabelsAndNamesStayWithinTheirBounds)
{
    smallJob job({2, 2}, 20);
    const std::string labels = job.dir.file("long.txt");
    writeFile(labels, "short\n" + std::string(40000, 'x') + "\n");
    const std::string parquet = job.dir.file("long.parquet");
    const programRun refused = runTarnwell(job.args({"--type", "2=label:" + labels, "--quiet", "-f", parquet}));
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "Cannot write --type 2=label:" + labels +
                               " to Parquet: a text of 40000 bytes is longer than the 32700 that its pages hold\n");
    EXPECT_FALSE(fileExists(parquet));
    EXPECT_EQ(runTarnwell(job.args({"--type", "2=label:" + labels, "--quiet", "-f", job.dir.file("long.csv")})).status, 0);

    const std::string wide(200, 'n');
    const programRun named = runTarnwell(
        job.args({"--column-names", wide + "1," + wide + "2", "--row-group", "1", "--quiet", "-f", parquet}));
    ASSERT_EQ(named.status, 0) << named.err;
    const uint64_t bound = parquetFormat.groups->mostEpilogueBytes(
        2, false, 20, 20, epilogueWidthsOf(std::vector<std::string>{wide + "1", wide + "2"}, {}, {}));
    const uint64_t boundWithout = parquetFormat.groups->mostEpilogueBytes(2, false, 20, 20, {});
    EXPECT_GT(bound, boundWithout);
    EXPECT_LE(readFile(parquet).size(), bound);
}
