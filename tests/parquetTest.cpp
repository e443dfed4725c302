// Parquet files read by readers that no one here wrote (DuckDB, hyparquet,
// parquet-wasm, installed by tests/run-all into build/readers): each reads
// the table of the CSV of the same run; DuckDB's metadata shows the row
// groups, encodings and statistics; the bytes are the same for any threads,
// path and target.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "inProcessRun.h"
#include "parse.h"
#include "runProgram.h"

namespace {

const char* const readers[] = {"duckdb", "hyparquet", "parquet-wasm"};

// node and the readers' script, or why they cannot be used.
struct parquetReaders {
    std::string node;
    std::string script = std::string(TARNWELL_SOURCE_DIR) + "/build/readers/readParquet.mjs";
    std::string missing;

    parquetReaders()
    {
        node = runShell("command -v node").out;
        if (!node.empty() && node.back() == '\n') node.pop_back();
        if (node.empty())
            missing = "node is not installed (tests/run-all installs Debian's nodejs)";
        else if (!fileExists(script))
            missing = "the Parquet readers are not installed in build/readers (tests/run-all installs them)";
    }

    // The table that reader reads from files, one after the other, as CSV.
    programRun read(const std::string& reader, const std::vector<std::string>& files) const
    {
        std::vector<std::string> args{"node", script, reader};
        args.insert(args.end(), files.begin(), files.end());
        return runProgram(node, args);
    }
};

#define NEED_READERS(readers)                             \
    const parquetReaders readers;                         \
    if (!readers.missing.empty()) GTEST_SKIP() << readers.missing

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

// The options of the CSV run are those of the Parquet run but --compress and
// --row-group, which are the Parquet file's own.
bothForms writeBoth(const smallJob& job, const std::vector<std::string>& options)
{
    bothForms both{job.dir.file("same.csv"), job.dir.file("out.parquet")};
    std::vector<std::string> csv;
    for (size_t i = 0; i < options.size(); ++i) {
        if (options[i] == "--compress" || options[i] == "--compress-level" || options[i] == "--row-group")
            ++i;
        else
            csv.push_back(options[i]);
    }
    csv.insert(csv.end(), {"--quiet", "--to", "csv", "-f", both.csv});
    std::vector<std::string> parquet = options;
    parquet.insert(parquet.end(), {"--quiet", "--to", "parquet", "-f", both.parquet});
    for (const auto& args : {csv, parquet}) {
        const programRun run = runTarnwell(job.args(args));
        EXPECT_EQ(run.status, 0) << run.err;
    }
    return both;
}

}  // namespace

// The cases that break writers: c = 1 (indices of no bits), c at powers of two
// and one either side, PLAIN columns, record counts of 1, 7, 8 and not a
// multiple of a page (2^16 values) or of the row group, one attribute and
// 1000, every codec.
TEST(Parquet, EveryReaderReadsTheCsvOfTheSameRun)
{
    NEED_READERS(parquet);
    std::vector<uint32_t> edges{1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 255, 256, 257, 1023, 1024, 1025, 46340};
    const struct {
        const char* what;
        std::vector<uint32_t> cards;
        uint32_t records;
        std::vector<std::string> options;
    } cases[] = {
        {"c = 1 everywhere", {1, 1, 1}, 100, {"--compress", "none"}},
        {"c at powers of two and either side", edges, 3001, {"--compress", "none", "--row-group", "1000"}},
        {"the same, snappy", edges, 3001, {"--compress", "snappy", "--row-group", "1000"}},
        {"the same, zstd", edges, 3001, {"--compress", "zstd", "--row-group", "1000"}},
        {"the same, gzip", edges, 3001, {"--compress", "gzip", "--compress-level", "9", "--row-group", "1000"}},
        {"dictionaries at 2^15 and either side, PLAIN beyond",
         {32767, 32768, 32769, 65535, 65536, 65537, 1048577, 2147483647},
         200003,
         {"--distribution", "uniform", "--row-group", "100000", "--compress", "zstd"}},
        {"the same uncompressed: PLAIN values gathered into their pages, a page and a short one a group",
         {32767, 32768, 32769, 65535, 65536, 65537, 1048577, 2147483647},
         200003,
         {"--distribution", "uniform", "--row-group", "100000", "--compress", "none"}},
        {"one record", {3, 1000}, 1, {}},
        {"7 records", {3, 1000}, 7, {"--compress", "none"}},
        {"8 records", {3, 1000}, 8, {"--compress", "gzip"}},
        {"pages of 2^16 values and a short one", {6}, 131077, {"--compress", "none"}},
        {"zipf, one attribute in groups of 10007", {1000000}, 30000, {"--distribution", "zipf:1.1", "--row-group", "10007"}},
        {"1000 attributes", cycling(1000, 300), 30, {"--compress", "snappy"}},
        {"no records", {3, 5}, 0, {}},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.what);
        smallJob job(one.cards, one.records);
        std::vector<std::string> options = one.options;
        options.insert(options.end(), {"--threads", "3"});
        const bothForms both = writeBoth(job, options);
        const std::string table = readFile(both.csv);
        for (const char* reader : readers) {
            const programRun run = parquet.read(reader, {both.parquet});
            EXPECT_EQ(run.status, 0) << reader << ": " << run.err;
            EXPECT_TRUE(sameBytes(run.out, table)) << reader;
        }
    }
}

// Every part is a whole file; the parts, read in order as one table, are the
// single run's table, parts without records included.
TEST(Parquet, PartsReadInOrderAreTheSingleRun)
{
    NEED_READERS(parquet);
    for (uint32_t records : {10u, 2u}) {
        SCOPED_TRACE(std::to_string(records) + " records in 4 parts");
        smallJob job({2, 1000, 46340}, records);
        const bothForms whole = writeBoth(job, {"--row-group", "3"});
        std::vector<std::string> parts;
        for (int part = 1; part <= 4; ++part) {
            parts.push_back(job.dir.file("part" + std::to_string(part) + ".parquet"));
            const programRun run = runTarnwell(
                job.args({"--shards", "4", "--shard", std::to_string(part), "--row-group", "3", "--quiet", "-f", parts.back()}));
            ASSERT_EQ(run.status, 0) << run.err;
        }
        for (const char* reader : readers) {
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
            // The dictionary of 46340 values would take more than its 10000 values in PLAIN.
            const bool dictionary = a < 3;
            expected += std::to_string(group) + "\t" + (group < 2 ? "10000" : "5000") + "\t" + std::to_string(a) + "\tAttr" +
                        std::to_string(a + 1) + "\tINT32\t" + std::to_string(least[group][a]) + "\t" +
                        std::to_string(most[group][a]) + "\t0\tZSTD\t" +
                        (dictionary ? "PLAIN, RLE, RLE_DICTIONARY\ttrue\n" : "PLAIN, RLE\tfalse\n");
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

// The same bytes whatever the threads, to a file or to standard output,
// from this process's rand() or the generator's copies, on either target;
// and the file is what the readers read (the test above), so this is enough.
TEST(Parquet, SameBytesForAnyThreadsPathAndTarget)
{
    for (const char* codec : {"none", "snappy", "zstd", "gzip"}) {
        SCOPED_TRACE(codec);
        smallJob job({2, 1000, 46340, 1}, 20011);
        const std::vector<std::string> options{"--to", "parquet", "--compress", codec, "--row-group", "997", "--quiet"};
        auto with = [&](std::vector<std::string> more) {
            std::vector<std::string> all = options;
            all.insert(all.end(), more.begin(), more.end());
            return job.args(all);
        };
        ASSERT_EQ(runTarnwell(with({"--threads", "1", "-f", job.dir.file("one")})).status, 0);
        const std::string bytes = readFile(job.dir.file("one"));
        ASSERT_EQ(bytes.substr(0, 4), "PAR1");
        for (const char* threads : {"2", "5", "16", "64"}) {
            ASSERT_EQ(runTarnwell(with({"--threads", threads, "-f", job.dir.file("many")})).status, 0);
            EXPECT_TRUE(sameBytes(readFile(job.dir.file("many")), bytes)) << "--threads " << threads;
        }
        const programRun piped = runTarnwell(with({"--stdout"}));
        ASSERT_EQ(piped.status, 0) << piped.err;
        EXPECT_TRUE(sameBytes(piped.out, bytes)) << "--stdout";
        const failure failed = writeInProcess(with({"-f", job.dir.file("rand")}), job.cards);
        EXPECT_FALSE(failed) << failed.message;
        EXPECT_TRUE(sameBytes(readFile(job.dir.file("rand")), bytes)) << "drawn from rand()";
        const std::string peer = TARNWELL_PEER_PROGRAM;
        if (peer.empty()) continue;
        std::vector<std::string> args{"tarnwell"};
        for (const std::string& arg : with({"--threads", "3", "-f", job.dir.file("peer")})) args.push_back(arg);
        const programRun run = runProgram(peer, args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(sameBytes(readFile(job.dir.file("peer")), bytes)) << "the other target: " << peer;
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
