// The shape of the table: --key (a first column with each record's number)
// and --delimiter (the field separator of CSV), run as a user runs them; the
// refusals of these and of --missing.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "compressors/compressor.h"
#include "inProcessRun.h"
#include "runProgram.h"
#include "unpack.h"

namespace {

// text with a first column: Id on the header, then each record's number from first + 1.
std::string withKey(const std::string& text, bool header, uint64_t first, char delimiter = ',')
{
    std::istringstream lines(text);
    std::string out, line;
    uint64_t record = first;
    for (bool head = header; std::getline(lines, line); head = false)
        out += (head ? std::string("Id") : std::to_string(++record)) + delimiter + line + "\n";
    return out;
}

}  // namespace

// Every record begins with its number in the whole dataset, so that the parts
// still join into the single run; the other columns are the run without it.
TEST(TableShape, TheKeyNumbersEveryRecordOfTheWholeDataset)
{
    smallJob job({2, 1000, 9}, 300007);
    const std::string plain = expectedDataset(job.cards, job.records);
    const std::string keyed = withKey(plain, true, 0);
    for (const char* threads : {"1", "4"}) {
        const programRun run = runTarnwell(job.args({"--key", "--threads", threads, "-f", job.dir.file("k.csv")}));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(sameBytes(readFile(job.dir.file("k.csv")), keyed)) << "--threads " << threads;
    }
    std::string joined;
    for (uint32_t part = 1; part <= 3; ++part) {
        const programRun run = runTarnwell(job.args({"--key", "--shards", "3", "--shard", std::to_string(part),
                                                     "--compress", "zstd", "-f", job.dir.file("p.csv.zst")}));
        ASSERT_EQ(run.status, 0) << run.err;
        joined += readFile(job.dir.file("p.csv.zst"));
    }
    std::string why;
    EXPECT_TRUE(sameBytes(unpacked(&zstdCompressor, joined, &why), keyed)) << "the parts joined " << why;
    // JSON Lines: "Id" first in every object.
    const programRun json = runTarnwell(job.args({"--key", "--shards", "3", "--shard", "2", "-f", job.dir.file("k.jsonl")}));
    ASSERT_EQ(json.status, 0) << json.err;
    uint32_t first, end;
    partRange(job.records, 3, 2, first, end);
    std::istringstream lines(readFile(job.dir.file("k.jsonl")));
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line.rfind("{\"Id\":" + std::to_string(first + 1) + ",\"Attr1\":", 0), 0u) << line;
    // From this process's rand() too.
    const failure failed = writeInProcess(job.args({"--key", "--quiet", "-f", job.dir.file("rand.csv")}), job.cards);
    EXPECT_FALSE(failed) << failed.message;
    EXPECT_TRUE(sameBytes(readFile(job.dir.file("rand.csv")), keyed)) << "drawn from rand()";
}

// The separator of every field, in the header as well; with the key too.
TEST(TableShape, TheDelimiterSeparatesEveryField)
{
    smallJob job({3, 46340, 1000000}, 20001);
    std::string plain;
    {
        const programRun run = runTarnwell(job.args({"--distribution", "3=uniform", "--quiet", "-f", job.dir.file("c.csv")}));
        ASSERT_EQ(run.status, 0) << run.err;
        plain = readFile(job.dir.file("c.csv"));
    }
    const struct {
        std::string option;
        char byte;
    } cases[] = {{"tab", '\t'}, {"|", '|'}, {";", ';'}, {":", ':'}, {"\t", '\t'}};
    for (const auto& one : cases) {
        SCOPED_TRACE("--delimiter '" + one.option + "'");
        std::string expected = plain;
        for (char& ch : expected)
            if (ch == ',') ch = one.byte;
        for (const bool key : {false, true}) {
            std::vector<std::string> more{"--distribution", "3=uniform", "--delimiter", one.option, "--quiet",
                                          "-f", job.dir.file("d.csv")};
            if (key) more.push_back("--key");
            const programRun run = runTarnwell(job.args(more));
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_TRUE(sameBytes(readFile(job.dir.file("d.csv")), key ? withKey(expected, true, 0, one.byte) : expected));
        }
    }
}

TEST(TableShape, ShapesThatMeanNothingAreRefused)
{
    smallJob job({3, 5}, 4);
    const std::string needsByte = "tab or one of , ; | : ^ ~ ! # $ % & * / < = > ? @ _ is needed";
    // A byte that values hold, or that breaks the CSV for its readers, is named.
    const auto refusedByte = [&](const std::string& shown, const char* hex) {
        return "Invalid value for --delimiter: \"" + shown + "\" (the byte " + hex +
               " can stand in a value or breaks the CSV for its readers; " + needsByte + ")";
    };
    const std::string needsFraction =
        "a fraction from 0 to 1 with at most 9 decimals (0.05), or a comma-separated list of them, is needed";
    const struct {
        std::vector<std::string> options;
        std::string message;
    } cases[] = {
        {{"--delimiter", "ab"}, "Invalid value for --delimiter: \"ab\" (" + needsByte + ")"},
        {{"--delimiter="}, "Invalid value for --delimiter: \"\" (" + needsByte + ")"},
        {{"--delimiter", "7"}, refusedByte("7", "0x37")},
        {{"--delimiter", "\n"}, refusedByte("\\x0A", "0x0A")},
        {{"--delimiter", "\""}, refusedByte("\"", "0x22")},
        {{"--delimiter", "'"}, refusedByte("'", "0x27")},
        {{"--delimiter", " "}, refusedByte(" ", "0x20")},
        {{"--delimiter", "."}, refusedByte(".", "0x2E")},
        {{"--delimiter", "-"}, refusedByte("-", "0x2D")},
        {{"--delimiter", "+"}, refusedByte("+", "0x2B")},
        {{"--delimiter", "e"}, refusedByte("e", "0x65")},
        {{"--delimiter", "\x01"}, refusedByte("\\x01", "0x01")},
        {{"--delimiter", "\xE9"}, refusedByte("\\xE9", "0xE9")},
        {{"--delimiter", "|", "--to", "jsonl"},
         "--delimiter means nothing for JSON Lines (--to jsonl), which separates no fields by a byte"},
        {{"--delimiter", "tab", "--to", "parquet"},
         "--delimiter means nothing for Parquet (--to parquet), which separates no fields by a byte"},
        {{"--missing", "1.5"}, "Invalid value for --missing: \"1.5\" (" + needsFraction + ")"},
        {{"--missing", "-0.1"}, "Invalid value for --missing: \"-0.1\" (" + needsFraction + ")"},
        {{"--missing", "0.0000000001"}, "Invalid value for --missing: \"0.0000000001\" (" + needsFraction + ")"},
        {{"--missing", "5%"}, "Invalid value for --missing: \"5%\" (" + needsFraction + ")"},
        {{"--missing", "0.1,"}, "Invalid value for --missing: \"0.1,\" (" + needsFraction + ")"},
        {{"--missing", "0.1,0.2,0.3"},
         "Invalid value for --missing: \"0.1,0.2,0.3\" (one fraction for every attribute, or one for each of the 2 "
         "attributes, is needed)"},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.message);
        std::vector<std::string> more = one.options;
        more.insert(more.end(), {"-f", job.dir.file("o")});
        const programRun run = runTarnwell(job.args(more));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, one.message + "\n");
    }
    EXPECT_FALSE(fileExists(job.dir.file("o")));
}
