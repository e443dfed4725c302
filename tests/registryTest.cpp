// Every registered record format, distribution and compressor, together, on
// the same small shapes, with NULL cells (--missing) and without: each run's
// output against the values computed here from rand() after srand(1) and
// each distribution's rule as the README gives it, written by this test's
// own idea of each format, or for Parquet read by readers that no one here
// wrote, its footer naming the codec of its compressor; a compressor that a
// format does not take is refused with one line. A variant that is added to
// a registry is run here by that line alone; it needs its rule (in
// expectedValues.cpp), its writer, its decoder or its codec's name below, or
// this test says so.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "compressors/compressor.h"
#include "distributions/distribution.h"
#include "formats/recordFormat.h"
#include "inProcessRun.h"
#include "parquetReaders.h"
#include "plan/planRun.h"
#include "runProgram.h"
#include "unpack.h"

namespace {

// The item that a distribution is run with here: its name, with a parameter
// where it takes one; a roll-up's is made from the attribute of the largest
// cardinality (K below), which is not one itself.
const std::map<std::string, std::string> itemOfDistribution = {
    {"linear", "linear"},
    {"uniform", "uniform"},
    {"zipf", "zipf:1.2"},
    {"normal", "normal:3:2.5"},
    {"geometric", "geometric:0.3"},
    {"weights", "weights:@"},
    {"sorted", "sorted"},
    {"cycle", "cycle"},
    {"rollup", "rollup:K"},
    {"follow", "follow:K:1"},
};

// The weights file of a cardinality: w_k = k mod 3 (value 3 never drawn, 1 twice as rare as 2).
std::string weightFile(const scratchDir& dir, uint32_t c)
{
    const std::string name = dir.file("weights-" + std::to_string(c));
    std::string text;
    for (uint32_t k = 1; k <= c; ++k) text += std::to_string(k % 3) + "\n";
    if (c == 1) text = "5\n";
    writeFile(name, text);
    return name;
}

// A cell's text as the format writes it; 0 is a NULL.
std::string cellText(const std::string& format, uint32_t value)
{
    if (value != 0) return std::to_string(value);
    return format == "jsonl" ? "null" : "";
}

// The text of records of values (0 for a NULL), as the format writes them.
std::string textOf(const std::string& format, size_t attributes, const std::vector<uint32_t>& values, bool header)
{
    std::string text;
    if (format == "csv") {
        for (size_t a = 0; header && a < attributes; ++a) text += "Attr" + std::to_string(a + 1) + (a + 1 < attributes ? "," : "\n");
        for (size_t i = 0; i < values.size(); ++i)
            text += cellText(format, values[i]) + ((i + 1) % attributes != 0 ? "," : "\n");
    } else if (format == "jsonl") {
        for (size_t i = 0; i < values.size(); ++i) {
            const size_t a = i % attributes;
            text += std::string(a == 0 ? "{" : ",") + "\"Attr" + std::to_string(a + 1) + "\":" + cellText(format, values[i]);
            if (a + 1 == attributes) text += "}\n";
        }
    } else {
        ADD_FAILURE() << "no writer here for the format " << format;
    }
    return text;
}

// Whether a format takes a compressor: one written in row groups (Parquet)
// those that name a codec of its pages, the others those whose pieces
// joined make a whole file. Any other is refused.
bool takes(const formatEntry& format, const compressorEntry& compressor)
{
    if (format.groups != nullptr) return compressor.parquet != parquetCodec::none;
    return !compressor.pagesOnly;
}

// The compressors that a format takes, none first.
std::vector<const compressorEntry*> compressorsOf(const formatEntry& format)
{
    std::vector<const compressorEntry*> all{nullptr};
    for (const compressorEntry* entry : compressorRegistry()) {
        if (!takes(format, *entry)) continue;
        if (format.groups == nullptr && entry != &zstdCompressor && entry != &gzipCompressor)
            ADD_FAILURE() << "no decoder here for the compressor " << entry->name;
        all.push_back(entry);
    }
    return all;
}

// The name that DuckDB gives the codec of a compressor's pages
// (CompressionCodec of parquet.thrift); UNCOMPRESSED for none.
std::string codecName(const compressorEntry* compressor)
{
    static const char* const names[] = {"UNCOMPRESSED", "SNAPPY", "GZIP", "LZO", "BROTLI", "LZ4", "ZSTD", "LZ4_RAW"};
    const int code = compressor == nullptr ? 0 : static_cast<int>(compressor->parquet);
    if (code >= 0 && code < 8) return names[code];
    ADD_FAILURE() << "no name here for Parquet's codec " << code << " of " << compressor->name;
    return "";
}

// Each distribution on every attribute (a roll-up on every one but K, which
// is linear), then all of them mixed, one to an attribute (K not a roll-up).
std::vector<std::vector<std::string>> distributionColumns(const std::vector<uint32_t>& cards)
{
    const size_t attributes = cards.size();
    const size_t k = static_cast<size_t>(std::max_element(cards.begin(), cards.end()) - cards.begin());
    std::vector<std::vector<std::string>> lists;
    std::vector<std::string> names;
    for (const distributionEntry* entry : distributionRegistry()) {
        auto item = itemOfDistribution.find(entry->name);
        if (item == itemOfDistribution.end()) {
            ADD_FAILURE() << "no item here for the distribution " << entry->name;
            continue;
        }
        std::string name = item->second;
        if (entry->fromAttribute) name.replace(name.find('K'), 1, std::to_string(k + 1));
        lists.emplace_back(attributes, name);
        if (entry->fromAttribute) lists.back()[k] = "linear";
        names.push_back(name);
    }
    std::vector<std::string> mixed;
    for (size_t a = 0; a < attributes; ++a) mixed.push_back(names[a % names.size()]);
    if (mixed[k].rfind("rollup", 0) == 0 || mixed[k].rfind("follow", 0) == 0) mixed[k] = "uniform";
    lists.push_back(mixed);
    return lists;
}

std::string listOf(const std::vector<std::string>& items)
{
    std::string list;
    for (size_t a = 0; a < items.size(); ++a) {
        if (a > 0) list += ',';
        list += std::to_string(a + 1) + "=" + items[a];
    }
    return list;
}

// One dataset of a shape: the options that make it and its values, record
// after record, 0 for a NULL.
struct dataset {
    std::string what;
    std::vector<std::string> options;
    std::vector<uint32_t> values;
};

std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Each attribute's fraction of NULLs under --missing, in turn: some, all,
// none, half.
const char* const missingFractions[] = {"0.3", "1", "0", "0.5"};

// data with --missing (the fractions above): its values but where the CSV
// of the same run has an empty field, which must be where the fractions
// allow (none at 0, every cell at 1). Which cells those are comes from a
// hash that only the program knows; that the other cells keep their values
// is checked with the CSV's runs.
dataset withMissing(const smallJob& job, const dataset& data)
{
    const size_t attributes = job.cards.size();
    std::string list;
    for (size_t a = 0; a < attributes; ++a) list += std::string(a > 0 ? "," : "") + missingFractions[a % 4];
    dataset missing{data.what + " --missing " + list, joined(data.options, {"--missing", list}), data.values};
    const programRun run = runTarnwell(job.args(joined(missing.options, {"--to", "csv", "--quiet", "--stdout"})));
    EXPECT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    std::string line;
    std::getline(lines, line);  // the header
    std::vector<uint32_t> nulls(attributes);
    for (size_t r = 0; r < job.records && std::getline(lines, line); ++r) {
        line += ',';  // so that an empty last field is a field too
        std::istringstream cells(line);
        std::string cell;
        for (size_t a = 0; a < attributes && std::getline(cells, cell, ','); ++a) {
            if (!cell.empty()) continue;
            missing.values[r * attributes + a] = 0;
            ++nulls[a];
        }
    }
    for (size_t a = 0; a < attributes; ++a) {
        const std::string fraction = missingFractions[a % 4];
        SCOPED_TRACE("attribute " + std::to_string(a + 1) + ", --missing " + fraction);
        if (fraction == "0") EXPECT_EQ(nulls[a], 0u);
        else if (fraction == "1") EXPECT_EQ(nulls[a], job.records);
        else EXPECT_TRUE(nulls[a] > 0 && nulls[a] < job.records) << nulls[a];
    }
    return missing;
}

// A text format's runs of data with every compressor it takes: on 1 and 3
// threads, in 3 parts (and those joined, where its parts join), and drawn
// from this process's rand().
void checkTextRuns(const smallJob& job, const formatEntry& format, const dataset& data)
{
    const size_t attributes = job.cards.size();
    const std::string whole = textOf(format.name, attributes, data.values, format.hasHeader);
    const std::vector<std::string> formatOptions = joined({"--to", format.name, "--quiet"}, data.options);
    for (const compressorEntry* compressor : compressorsOf(format)) {
        SCOPED_TRACE(std::string("--compress ") + nameOf(compressor));
        const std::vector<std::string> options = joined(formatOptions, {"--compress", nameOf(compressor)});
        for (const char* threads : {"1", "3"}) {
            const programRun run = runTarnwell(job.args(joined(options, {"--threads", threads, "-f", job.dir.file("out")})));
            ASSERT_EQ(run.status, 0) << run.err;
            std::string why;
            EXPECT_TRUE(sameBytes(unpacked(compressor, readFile(job.dir.file("out")), &why), whole))
                << "--threads " << threads << " " << why;
        }
        if (!format.partsJoin) continue;
        std::string joinedParts;
        for (uint32_t part = 1; part <= 3; ++part) {
            uint32_t first, end;
            partRange(job.records, 3, part, first, end);
            const std::vector<uint32_t> values(data.values.begin() + first * attributes,
                                               data.values.begin() + end * attributes);
            const programRun run = runTarnwell(
                job.args(joined(options, {"--shards", "3", "--shard", std::to_string(part), "-f", job.dir.file("part")})));
            ASSERT_EQ(run.status, 0) << run.err;
            const std::string bytes = readFile(job.dir.file("part"));
            std::string why;
            EXPECT_TRUE(sameBytes(unpacked(compressor, bytes, &why),
                                  textOf(format.name, attributes, values, format.hasHeader && part == 1)))
                << "part " << part << " " << why;
            joinedParts += bytes;
        }
        std::string why;
        EXPECT_TRUE(sameBytes(unpacked(compressor, joinedParts, &why), whole)) << "the parts joined " << why;
    }
    const std::string file = job.dir.file("rand");
    const failure failed = writeInProcess(job.args(joined(formatOptions, {"-f", file})), job.cards);
    EXPECT_FALSE(failed) << failed.message;
    EXPECT_TRUE(sameBytes(readFile(file), whole)) << "drawn from rand() with --to " << format.name;
}

// Parquet files of a shape, read at the end by each reader at once (a node
// run each): the files, the codec that each one's footer must name, and
// the table that they hold together.
struct parquetBatch {
    std::vector<std::string> files;
    std::vector<std::string> codecs;
    std::string table;
};

// Parquet's runs of data, in row groups of 30000 records, with each of
// compressors: the same bytes on 3 threads and 1, and drawn from this
// process's rand(); the file joins the batch.
void writeParquetRuns(const smallJob& job, const formatEntry& format, const dataset& data,
                      const std::vector<const compressorEntry*>& compressors, parquetBatch& batch)
{
    const size_t attributes = job.cards.size();
    for (const compressorEntry* compressor : compressors) {
        SCOPED_TRACE(std::string("--compress ") + nameOf(compressor));
        char name[32];
        std::snprintf(name, sizeof name, "p%03zu.parquet", batch.files.size());  // the readers' order is the names'
        const std::string file = job.dir.file(name);
        const std::vector<std::string> options = joined(
            {"--to", format.name, "--compress", nameOf(compressor), "--row-group", "30000", "--quiet"}, data.options);
        const programRun run = runTarnwell(job.args(joined(options, {"--threads", "3", "-f", file})));
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string bytes = readFile(file);
        ASSERT_EQ(runTarnwell(job.args(joined(options, {"--threads", "1", "-f", job.dir.file("one")}))).status, 0);
        EXPECT_TRUE(sameBytes(readFile(job.dir.file("one")), bytes)) << "--threads 1 and 3 differ";
        const failure failed = writeInProcess(job.args(joined(options, {"-f", job.dir.file("rand")})), job.cards);
        EXPECT_FALSE(failed) << failed.message;
        EXPECT_TRUE(sameBytes(readFile(job.dir.file("rand")), bytes)) << "drawn from rand()";
        batch.files.push_back(file);
        batch.codecs.push_back(codecName(compressor));
        if (batch.table.empty()) batch.table = textOf("csv", attributes, {}, true);
        batch.table += textOf("csv", attributes, data.values, false);
    }
}

// Every reader reads the batch's table, and DuckDB's metadata names the
// codec of each file's compressor in every one of its column chunks.
void readParquetBatch(const parquetReaders& readers, const parquetBatch& batch)
{
    for (const std::string& reader : readers.tables) {
        const programRun run = readers.read(reader, batch.files);
        EXPECT_EQ(run.status, 0) << reader << ": " << run.err;
        EXPECT_TRUE(sameBytes(run.out, batch.table)) << reader;
    }
    const programRun metadata = readers.read("duckdb-metadata", batch.files);
    ASSERT_EQ(metadata.status, 0) << metadata.err;
    std::vector<std::string> named;  // per file, the codec of its chunks
    for (const std::vector<std::string>& fields : metadataLines(metadata.out)) {
        if (fields.size() != 11) continue;
        if (named.empty() || (fields[0] == "0" && fields[2] == "0")) named.push_back(fields[8]);
        else if (fields[8] != named.back()) named.back() += " and " + fields[8];
    }
    EXPECT_EQ(named, batch.codecs);
}

// Every registered compressor that the format does not take is refused: status
// 1, one line that names it, no file.
void checkRefusals(const smallJob& job, const formatEntry& format)
{
    for (const compressorEntry* entry : compressorRegistry()) {
        if (takes(format, *entry)) continue;
        SCOPED_TRACE(std::string("--compress ") + entry->name + " refused");
        const std::string file = job.dir.file("refused");
        const programRun run = runTarnwell(job.args({"--to", format.name, "--compress", entry->name, "-f", file}));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.err.find(std::string("--compress ") + entry->name + " "), std::string::npos) << run.err;
        EXPECT_FALSE(fileExists(file));
    }
}

}  // namespace

TEST(Registries, EveryFormatDistributionAndCompressorWritesTheRuleValues)
{
    const parquetReaders readers;
    const struct {
        const char* what;
        std::vector<uint32_t> cards;
        uint32_t records;
    } shapes[] = {
        {"a few records", {3, 20, 7, 1}, 50},
        // Several chunks (and row groups), records across their ends.
        {"several chunks", {1000, 2, 999, 45, 5}, 120001},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.what);
        smallJob job(shape.cards, shape.records);
        std::vector<dataset> datasets;
        for (std::vector<std::string> items : distributionColumns(shape.cards)) {
            for (size_t a = 0; a < items.size(); ++a)
                if (items[a] == "weights:@") items[a] = "weights:" + weightFile(job.dir, shape.cards[a]);
            const std::string list = listOf(items);
            datasets.push_back({"--distribution " + list, {"--distribution", list},
                                ruleValues(rulesOf(shape.cards, list, shape.records), 0, shape.records)});
        }
        datasets.push_back(withMissing(job, datasets.back()));  // the mixed list, with NULLs
        parquetBatch batch;
        for (const formatEntry* format : formatRegistry()) {
            SCOPED_TRACE(std::string("--to ") + format->name);
            checkRefusals(job, *format);
            for (size_t d = 0; d < datasets.size(); ++d) {
                SCOPED_TRACE(datasets[d].what);
                if (format->groups == nullptr) {
                    checkTextRuns(job, *format, datasets[d]);
                } else if (std::string(format->name) != "parquet") {
                    ADD_FAILURE() << "no reader here for the format " << format->name;
                } else {
                    // Every compressor with the mixed list, with NULLs and
                    // without; the other lists uncompressed (a codec takes
                    // the pages whatever their values).
                    const bool every = d + 2 >= datasets.size();
                    writeParquetRuns(job, *format, datasets[d],
                                     every ? compressorsOf(*format) : std::vector<const compressorEntry*>{nullptr}, batch);
                }
            }
        }
        if (readers.missing.empty() && !batch.files.empty()) readParquetBatch(readers, batch);
    }
    if (!readers.missing.empty()) GTEST_SKIP() << "the Parquet files were written but not read: " << readers.missing;
}

// A compressor without a codec of Parquet's (none here now) is refused for
// Parquet by the plan, as it would make pages that no reader reads.
TEST(Registries, ACompressorWithoutAParquetCodecIsRefusedForParquet)
{
    const compressorEntry noCodec = {
        .name = "nocodec",
        .bound = [](size_t size) { return size; },
        .parquet = parquetCodec::none,
    };
    scratchDir dir;
    const std::string file = dir.file("out.parquet");
    plannedLine line = planOf({"-a", "2", "--cardinality", "3", "-r", "10", "--compress", "zstd", "-f", file});
    ASSERT_FALSE(line.fault) << line.fault.message;
    runRequest request = line.settings.request;
    request.compressor = &noCodec;
    runPlan plan;
    const failure refused = planFromRequest(2, 10, file, "", request, plan);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.message,
              "--compress nocodec cannot compress the pages of Parquet (--to parquet): it has no codec of Parquet");
}
