// --verify, run as a user runs it: files that hold their command's dataset
// verify, in every text format and compressor, as parts and joined; files
// that differ give status 1 and name the first difference's place.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "compressors/compressor.h"
#include "expectedValues.h"
#include "parquetReaders.h"
#include "runProgram.h"
#include "unpack.h"
#include "verify/parquetValues.h"

namespace {

// 3 attributes of 100000 records: more than one chunk of cells, so that
// records and fields are counted across chunks.
const std::vector<uint32_t> jobCards{7, 1000, 50};
constexpr uint32_t jobRecords = 100000;
const std::vector<std::string> shaped{"--key", "--missing", "0.1", "--distribution", "1=rollup:2"};

struct verifyJob : smallJob {
    verifyJob() : smallJob(jobCards, jobRecords) {}
    // Writes the dataset of options to name, quietly.
    std::string write(const std::string& name, std::vector<std::string> options) const
    {
        const std::string file = dir.file(name);
        options.insert(options.end(), {"--quiet", "-f", file});
        programRun run = runTarnwell(args(options));
        EXPECT_EQ(run.status, 0) << run.err;
        return file;
    }
    programRun verify(std::vector<std::string> options, const std::vector<std::string>& files,
                      const std::string& program = TARNWELL_PROGRAM) const
    {
        options.push_back("--quiet");
        for (const std::string& file : files) options.insert(options.end(), {"--verify", file});
        std::vector<std::string> all = args(options);
        all.insert(all.begin(), "tarnwell");
        return runProgram(program, all);
    }
};

std::string verdict(uint64_t count, size_t bytes)
{
    return "verified: " + std::to_string(count) + " records, " + std::to_string(bytes) +
           " bytes, the dataset of this command\n";
}

const compressorEntry* const compressors[] = {nullptr, &zstdCompressor, &gzipCompressor};

std::string suffixOf(const char* format, const compressorEntry* kind)
{
    return std::string(".") + format + (kind == &zstdCompressor ? ".zst" : kind == &gzipCompressor ? ".gz" : "");
}

// Where a byte of a plain CSV text (header line first, no quotes) stands:
// its record (the line), its field (0 the key), and its field's text.
struct csvPlace {
    size_t record = 0;
    size_t field = 0;
    std::string text;
};

csvPlace placeInCsv(const std::string& text, size_t offset, bool key)
{
    const size_t lineStart = text.rfind('\n', offset - 1) + 1;
    csvPlace place;
    for (size_t i = 0; i < lineStart; ++i) place.record += text[i] == '\n';
    size_t fieldStart = lineStart;
    place.field = key ? 0 : 1;
    for (size_t i = lineStart; i < offset; ++i)
        if (text[i] == ',') {
            ++place.field;
            fieldStart = i + 1;
        }
    place.text = text.substr(fieldStart, text.find_first_of(",\n", fieldStart) - fieldStart);
    return place;
}

// The message of the first difference between a CSV file and its dataset.
std::string firstDifference(const std::string& file, const std::string& dataset, const std::string& name)
{
    size_t at = 0;
    while (file[at] == dataset[at]) ++at;
    const csvPlace mine = placeInCsv(file, at, true);
    const csvPlace theirs = placeInCsv(dataset, at, true);
    const auto shown = [](const std::string& t) { return t.empty() ? std::string("an empty field") : t; };
    return "record " + std::to_string(theirs.record) + ", " +
           (theirs.field == 0 ? std::string("the key") : "attribute " + std::to_string(theirs.field)) +
           ": the file has " + shown(mine.text) + " where the dataset has " + shown(theirs.text) + " (offset " +
           std::to_string(at) + " of " + name + ")\n";
}

// The offset of the line of record (from 1) in a text with a header line.
size_t lineOf(const std::string& text, size_t record)
{
    size_t at = 0;
    for (size_t line = 0; line < record; ++line) at = text.find('\n', at) + 1;
    return at;
}

std::string lineAt(const std::string& text, size_t record)
{
    const size_t at = lineOf(text, record);
    return text.substr(at, text.find('\n', at) + 1 - at);
}

}  // namespace

// Every text format and compressor, plain and with key, NULLs, a roll-up and
// a date, on one thread and several: the file verifies, its text counted.
TEST(Verify, EveryFormAsWrittenVerifies)
{
    verifyJob job;
    for (const char* format : {"csv", "jsonl"}) {
        for (const compressorEntry* kind : compressors) {
            for (const std::vector<std::string>& shape :
                 {std::vector<std::string>{}, shaped, std::vector<std::string>{"--type", "2=date", "--key"}}) {
                const std::string name = std::string("data") + suffixOf(format, kind);
                SCOPED_TRACE(name + (shape.empty() ? "" : " " + shape[0] + " " + shape[1]));
                const std::string file = job.write(name, shape);
                std::string why;
                const size_t bytes = unpacked(kind, readFile(file), &why).size();
                for (const char* threads : {"1", "4"}) {
                    std::vector<std::string> options = shape;
                    options.insert(options.end(), {"--threads", threads});
                    programRun run = job.verify(options, {file});
                    EXPECT_EQ(run.status, 0) << run.err;
                    EXPECT_EQ(run.out, verdict(jobRecords, bytes));
                    EXPECT_EQ(run.err, "");
                }
            }
        }
    }
}

// Without --quiet the summary names the check and the verdict comes last.
TEST(Verify, ReportsAsARunThenTheVerdict)
{
    verifyJob job;
    const std::string file = job.write("data.csv", {});
    std::vector<std::string> all = job.args({"--verify", file});
    programRun run = runTarnwell(all);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("Verification of the relational dataset " + file + "\n", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("Attribute: 3 -> cardinality of the domain: 50\n"), std::string::npos);
    EXPECT_TRUE(run.out.ends_with(verdict(jobRecords, readFile(file).size()))) << run.out;
}

// A file changed after it was written: status 1 and the first difference,
// named by record, field and both texts, found here from the file's text.
TEST(Verify, AChangedFileNamesItsFirstDifference)
{
    verifyJob job;
    const std::string original = readFile(job.write("data.csv", shaped));
    const struct {
        const char* what;
        std::function<std::string(const std::string&)> change;
    } cases[] = {
        {"a changed value", [](std::string text) {
             const size_t at = lineOf(text, 70000) + lineAt(text, 70000).find(',') + 1;
             // The value's text in place of a one-digit value of another digit
             // (erase and insert, as g++ 12 warns of replace here in error).
             const char other = text[at] == '3' ? '4' : '3';
             text.erase(at, text.find(',', at) - at);
             text.insert(at, 1, other);
             return text;
         }},
        {"a separator flipped", [](std::string text) {
             const size_t at = lineOf(text, 54321) + lineAt(text, 54321).rfind(',');
             text[at] ^= 1;
             return text;
         }},
        {"a record missing", [](std::string text) {
             return text.erase(lineOf(text, 70000), lineAt(text, 70000).size());
         }},
        {"a record twice", [](std::string text) {
             return text.insert(lineOf(text, 70000), lineAt(text, 70000));
         }},
        {"the header changed", [](std::string text) {
             text[0] = 'I';
             text[1] = 'D';
             return text;
         }},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.what);
        const std::string changed = one.change(original);
        const std::string file = job.dir.file("changed.csv");
        writeFile(file, changed);
        programRun run = job.verify(shaped, {file});
        EXPECT_EQ(run.status, 1) << run.err;
        if (std::string(one.what) == "the header changed")
            EXPECT_EQ(run.out, "the header line, column 1: the file has ID where the dataset has Id (offset 1 of " + file + ")\n");
        else
            EXPECT_EQ(run.out, firstDifference(changed, original, file));
        EXPECT_EQ(run.err, "");
    }
}

// A file cut short or run on, one of another seed, in JSON Lines too.
TEST(Verify, ShorterLongerAndOtherFiles)
{
    verifyJob job;
    const std::string file = job.write("data.csv", shaped);
    const std::string text = readFile(file);
    const std::string cut = job.dir.file("cut.csv");
    const size_t cutAt = lineOf(text, 80000) + 3;
    writeFile(cut, text.substr(0, cutAt));
    programRun run = job.verify(shaped, {cut});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "the file is shorter than the dataset: it ends at offset " + std::to_string(cutAt) + " of " + cut +
                           ", in record 80000, the key, where the dataset goes on\n");

    const std::string longer = job.dir.file("longer.csv");
    writeFile(longer, text + "100001,1,1,1\n");
    run = job.verify(shaped, {longer});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "the file is longer than the dataset: the dataset ends at offset " + std::to_string(text.size()) +
                           " of " + longer + ", after its 100000 records, where the file goes on\n");

    const std::string seed = readFile(job.write("seed2.csv", {"--key", "--missing", "0.1", "--distribution",
                                                              "1=rollup:2", "--seed", "2"}));
    run = job.verify(shaped, {job.dir.file("seed2.csv")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, firstDifference(seed, text, job.dir.file("seed2.csv")));

    // JSON Lines names the value, not its key.
    const std::string json = job.write("data.jsonl", {"--key"});
    std::string changed = readFile(json);
    const size_t at = changed.find("\"Attr3\":", lineOf(changed, 99999)) + 8;
    const std::string value = changed.substr(at, changed.find('}', at) - at);
    changed.replace(at, value.size(), value == "1" ? "2" : "1");
    writeFile(json, changed);
    run = job.verify({"--key"}, {json});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "record 100000, attribute 3: the file has " + std::string(value == "1" ? "2" : "1") +
                           " where the dataset has " + value + " (offset " + std::to_string(at) + " of " + json + ")\n");
}

// Compressed files are compared by their text: recompressed by zstd and
// gzip themselves they verify; cut short, they break off (status 1); not of
// their compressor at all, they cannot be decompressed (status 2).
TEST(Verify, CompressedFilesByTheirText)
{
    verifyJob job;
    const std::string plain = job.write("data.csv", shaped);
    const size_t bytes = readFile(plain).size();
    const std::string q = shellQuoted(plain);
    ASSERT_EQ(runShell("zstd -q -19 -c " + q + " > " + q + ".zst && gzip -9 -c " + q + " > " + q + ".gz").status, 0);
    for (const char* suffix : {".zst", ".gz"}) {
        SCOPED_TRACE(suffix);
        programRun run = job.verify(shaped, {plain + suffix});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, verdict(jobRecords, bytes));

        const std::string own = job.write(std::string("own.csv") + suffix, shaped);
        const std::string packed = readFile(own);
        writeFile(own, packed.substr(0, packed.size() / 2));
        run = job.verify(shaped, {own});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.out.rfind("the file is unreadable past offset ", 0), 0u) << run.out;
        EXPECT_NE(run.out.find(" of the text of " + own + ", in record "), std::string::npos) << run.out;
    }
    programRun run = job.verify({"--compress", "zstd"}, {plain});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Cannot decompress the file: " + plain + ": zstd: Unknown frame descriptor\n");
    run = job.verify({"--compress", "gzip"}, {plain});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "Cannot decompress the file: " + plain + ": gzip: not in gzip format\n");
}

// A file that gzip compressed whole is one member, here of more than 64 MiB
// of text, larger than libdeflate's buffers hold: at a fast and a slow level
// it verifies; with a value changed past those 64 MiB the difference is
// named; cut short, flipped in the middle or in its trailer, or run on by
// bytes that are no member, it breaks off with status 1 and says why.
TEST(Verify, AWholeGzipFileBeyondTheMemberBuffers)
{
    const smallJob job({1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000}, 2200000);
    const std::string plain = job.dir.file("data.csv");
    std::vector<std::string> write = job.args({"--quiet", "-f", plain});
    ASSERT_EQ(runTarnwell(write).status, 0);
    std::string text = readFile(plain);
    ASSERT_GT(text.size(), size_t{64} << 20);
    const size_t at = lineOf(text, 2150000) + lineAt(text, 2150000).find(',') + 1;
    const std::string value = text.substr(at, text.find(',', at) - at);
    std::string changed = text;
    changed.erase(at, value.size());
    changed.insert(at, value == "1" ? "2" : "1");
    const std::string edited = job.dir.file("edited.csv");
    writeFile(edited, changed);
    const std::string q = shellQuoted(plain);
    ASSERT_EQ(runShell("gzip -1 -c " + q + " > " + q + ".1.gz & gzip -9 -c " + q + " > " + q + ".9.gz & gzip -1 -c " +
                       shellQuoted(edited) + " > " + shellQuoted(edited) + ".gz & wait")
                  .status,
              0);
    const auto verify = [&](const std::string& file) {
        std::vector<std::string> options = job.args({"--quiet", "--compress", "gzip", "--verify", file});
        return runTarnwell(options);
    };
    for (const char* level : {".1.gz", ".9.gz"}) {
        SCOPED_TRACE(level);
        const programRun run = verify(plain + level);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, verdict(2200000, text.size()));
    }
    programRun run = verify(edited + ".gz");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "record 2150000, attribute 2: the file has " + std::string(value == "1" ? "2" : "1") +
                           " where the dataset has " + value + " (offset " + std::to_string(at) + " of the text of " +
                           edited + ".gz)\n");

    const std::string packed = readFile(plain + ".1.gz");
    const std::string file = job.dir.file("damaged.csv.gz");
    const std::string member = "gzip: the member at byte 0 is damaged: ";
    const std::string atEnd = "the file is unreadable past offset " + std::to_string(text.size()) + " of the text of " +
                              file + ", at the end of the dataset: ";
    const struct {
        const char* what;
        std::string bytes;
        std::string out;     // the whole line; where empty, it breaks off in a record:
        std::string reason;  // the start of why, after the record
        bool mayDiffer;      // or a difference in a record comes first
    } cases[] = {
        {"cut in half", packed.substr(0, packed.size() / 2), "", "gzip: the file ends inside the member at byte 0\n",
         false},
        {"a byte flipped in the middle", [&] {
             std::string bytes = packed;
             bytes[bytes.size() / 2] ^= 0x10;
             return bytes;
         }(),
         "", member, true},
        {"its CRC-32 flipped", [&] {
             std::string bytes = packed;
             bytes[bytes.size() - 6] ^= 1;
             return bytes;
         }(),
         atEnd + member + "its CRC-32 does not match its text\n", "", false},
        {"its length flipped", [&] {
             std::string bytes = packed;
             bytes[bytes.size() - 1] ^= 1;
             return bytes;
         }(),
         atEnd + member + "the length its trailer gives is not that of its text\n", "", false},
        {"bytes after it", packed + "not a member",
         atEnd + "gzip: the bytes from byte " + std::to_string(packed.size()) +
             " on, after a whole member, are not in gzip format\n",
         "", false},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.what);
        writeFile(file, one.bytes);
        run = verify(file);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.err, "");
        if (!one.out.empty()) {
            EXPECT_EQ(run.out, one.out);
        } else if (!one.mayDiffer || run.out.rfind("record ", 0) != 0) {
            const std::string cut = "the file is unreadable past offset ";
            const size_t in = run.out.find(" of the text of " + file + ", in record ");
            EXPECT_EQ(run.out.rfind(cut, 0), 0u) << run.out;
            EXPECT_NE(in, std::string::npos) << run.out;
            EXPECT_NE(run.out.find(": " + one.reason, in), std::string::npos) << run.out;
        }
    }
}

// A part verifies as that part, not as another; the parts given in order
// verify the whole dataset, out of order they do not.
TEST(Verify, PartsAsPartsAndJoined)
{
    verifyJob job;
    for (const compressorEntry* kind : compressors) {
        SCOPED_TRACE(nameOf(kind));
        std::vector<std::string> parts;
        for (const char* shard : {"1", "2", "3"}) {
            std::vector<std::string> options = shaped;
            options.insert(options.end(), {"--shards", "3", "--shard", shard});
            parts.push_back(job.write(std::string("part") + shard + suffixOf("csv", kind), options));
            programRun run = job.verify(options, {parts.back()});
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.out.rfind("verified: 3333", 0), 0u) << run.out;
        }
        std::vector<std::string> asSecond = shaped;
        asSecond.insert(asSecond.end(), {"--shards", "3", "--shard", "2"});
        programRun run = job.verify(asSecond, {parts[2]});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "record 33334, the key: the file has 66667 where the dataset has 33334 (offset 0 of " +
                               std::string(kind != nullptr ? "the text of " : "") + parts[2] + ")\n");

        run = job.verify(shaped, parts);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out.rfind("verified: 100000 records, ", 0), 0u) << run.out;
        run = job.verify(shaped, {parts[0], parts[2], parts[1]});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out.rfind("record 33334, the key: the file has 66667 where the dataset has 33334 (offset 0 of ", 0),
                  0u) << run.out;
    }
}

// Either target's program verifies the file that either wrote.
TEST(Verify, AcrossTargets)
{
    verifyJob job;
    const std::vector<std::string> programs = programsOfBothTargets();
    for (const std::string& writer : programs) {
        const std::string file = job.dir.file("data.csv.zst");
        std::vector<std::string> all = job.args(shaped);
        all.insert(all.begin(), "tarnwell");
        all.insert(all.end(), {"--quiet", "-f", file});
        ASSERT_EQ(runProgram(writer, all).status, 0);
        for (const std::string& checker : programs) {
            SCOPED_TRACE(writer + " checked by " + checker);
            programRun run = job.verify(shaped, {file}, checker);
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.out.rfind("verified: 100000 records, ", 0), 0u) << run.out;
        }
    }
}

// --verify stands in --outputfile's place: given with it or --stdout, it
// is refused in one line; a file that cannot be opened is a file error.
TEST(Verify, RefusedBesideAnOutputAndOnAMissingFile)
{
    verifyJob job;
    for (const char* other : {"-f", "--stdout"}) {
        std::vector<std::string> options{"--verify", job.dir.file("a.csv"), other};
        if (std::string(other) == "-f") options.push_back(job.dir.file("b.csv"));
        programRun run = runTarnwell(job.args(options));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, std::string("--verify and ") + (std::string(other) == "-f" ? "--outputfile" : "--stdout") +
                               " both name the dataset: --verify reads it, the other writes it; give one of them\n");
        EXPECT_FALSE(fileExists(job.dir.file("b.csv")));
    }
    programRun run = job.verify({}, {job.dir.file("none.csv")});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind("Cannot open the file: " + job.dir.file("none.csv") + "\n", 0), 0u) << run.err;
}

// A Parquet file is compared byte for byte; alone it brings its command
// from its footer, and an option beside it that makes another dataset is
// refused naming both commands.
TEST(Verify, ParquetByItsBytesAndItsOwnCommand)
{
    verifyJob job;
    std::vector<std::string> options = shaped;
    options.insert(options.end(), {"--row-group", "30000"});
    const std::string file = job.write("data.parquet", options);
    const std::string bytes = readFile(file);
    programRun run = job.verify(options, {file});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, verdict(jobRecords, bytes.size()));

    run = runTarnwell({"--verify", file, "--quiet", "--threads", "3"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, verdict(jobRecords, bytes.size()));

    run = runTarnwell({"--verify", file, "--quiet", "--seed", "2"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("--seed 2 "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("the file is of \"tarnwell -a 3 --cardinality 7,1000,50 -r 100000 --seed 1 "),
              std::string::npos) << run.err;

    // Another version of ours named in its footer: its bytes differ, its values not.
    std::string other = bytes;
    const size_t version = other.rfind("tarnwell version ") + std::string("tarnwell version ").size();
    other[version] = other[version] == '9' ? '8' : '9';
    writeFile(file, other);
    run = runTarnwell({"--verify", file, "--quiet"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "verified: " + std::to_string(jobRecords) + " records, " + std::to_string(bytes.size()) +
                           " bytes, the dataset of this command (compared by values: its bytes are not those of "
                           "this writing)\n");

    // A byte of the second row group changed: its bytes differ, and by its
    // values its page is found damaged.
    std::string changed = bytes;
    const size_t at = bytes.size() / 2;
    changed[at] = static_cast<char>(changed[at] ^ 0x20);
    writeFile(file, changed);
    run = runTarnwell({"--verify", file, "--quiet"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Cannot read the file: " + file + ": column Attr3, row group 2: a page cannot be decompressed (ZSTD)\n");

    // Cut short, it has no footer to bring its command from.
    writeFile(file, bytes.substr(0, at));
    run = runTarnwell({"--verify", file, "--quiet"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "Cannot verify " + file + " without the options of its run: it holds no command that made it "
                       "(a whole Parquet file of tarnwell's keeps one in its footer)\n");
    run = job.verify(options, {file});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.rfind("the file is shorter than the dataset: it ends at offset " + std::to_string(at) + " of " +
                                file + ", in row group ", 0),
              0u) << run.out;
}

namespace {

// The summary of a file that verifies by its values.
std::string verdictByValues(uint64_t count, size_t bytes)
{
    return "verified: " + std::to_string(count) + " records, " + std::to_string(bytes) +
           " bytes, the dataset of this command (compared by values: the file is another writer's)\n";
}

// Another writer's copy of a Parquet file of ours (tests/readers/copyParquet.mjs):
// DuckDB's of a query over view t, or Polars' with a codec and row groups.
struct otherWriter {
    parquetReaders readers;
    std::string script = std::string(TARNWELL_SOURCE_DIR) + "/build/readers/copyParquet.mjs";
    std::string missing = readers.missing.empty() && !fileExists(script)
                              ? "copyParquet.mjs is not installed in build/readers (tests/run-all installs it)"
                              : readers.missing;

    // The copy's status: 0, 3 where the writer cannot start, another on a failure (err told).
    int copy(const std::string& writer, const std::string& from, const std::string& to,
             const std::vector<std::string>& settings, std::string& err) const
    {
        std::vector<std::string> args{"node", script, writer, from, to};
        args.insert(args.end(), settings.begin(), settings.end());
        const programRun run = runProgram(readers.node, args);
        err = run.err;
        return run.status;
    }
};

#define NEED_WRITER(writer)                                   \
    const otherWriter writer;                                 \
    if (!writer.missing.empty()) GTEST_SKIP() << writer.missing

const std::vector<std::string> typedOptions{"--key", "--missing", "0.05", "--type",
                                            "1=label:" TARNWELL_FIXTURES "/labels-quoted-utf8.txt,2=date:2024-01-01,"
                                            "3=timestamp:2024-01-01:250ms"};

// One copy made by a writer from our file of options: the writer's settings.
struct copyCase {
    const char* what;
    std::vector<std::string> options;
    std::vector<std::string> settings;
};

// Each case's file copied by writer and verified with the options that made
// it (a copy keeps no command), by its values.
void copiesVerifyByValues(const otherWriter& writer, const char* name, const std::vector<copyCase>& cases)
{
    verifyJob job;
    for (const copyCase& one : cases) {
        SCOPED_TRACE(std::string(name) + ", " + one.what);
        const std::string ours = job.write("ours.parquet", one.options);
        const std::string theirs = job.dir.file("theirs.parquet");
        std::string err;
        const int status = writer.copy(name, ours, theirs, one.settings, err);
        if (status == 3) GTEST_SKIP() << err;
        ASSERT_EQ(status, 0) << err;
        const programRun run = job.verify(one.options, {theirs});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, verdictByValues(jobRecords, readFile(theirs).size()));
    }
}

}  // namespace

// DuckDB's and Polars' copies of our files, of their own codecs, row groups
// and encodings (and DuckDB's timestamps in microseconds where ours are in
// milliseconds), verify by their values.
TEST(Verify, DuckdbCopiesVerifyByTheirValues)
{
    NEED_WRITER(writer);
    copiesVerifyByValues(writer, "duckdb",
                         {{"plain integers", {}, {"SELECT * FROM t", "COMPRESSION uncompressed"}},
                          {"key, NULLs and a roll-up", shaped, {"SELECT * FROM t", "COMPRESSION zstd, ROW_GROUP_SIZE 10000"}},
                          {"a date, a label and a timestamp", typedOptions, {"SELECT * FROM t", "COMPRESSION snappy"}},
                          {"gzip", shaped, {"SELECT * FROM t", "COMPRESSION gzip"}}});
}

TEST(Verify, PolarsCopiesVerifyByTheirValues)
{
    NEED_WRITER(writer);
    copiesVerifyByValues(writer, "polars",
                         {{"plain integers", {}, {"uncompressed"}},
                          {"key, NULLs and a roll-up", shaped, {"zstd", "7777"}},
                          {"a date, a label and a timestamp", typedOptions, {"snappy"}}});
}

// Parquet parts, each a file with its own footer, verify the whole dataset
// when given in order: each file is compared as its part, by its bytes, or
// by its values where another writer copied it. Out of order, or as the
// parts of another count, the first file out of place is named.
TEST(Verify, ParquetPartsAsTheWholeDataset)
{
    NEED_WRITER(writer);
    verifyJob job;
    std::vector<std::string> ours;
    std::vector<std::string> mixed;
    size_t bytes = 0;
    size_t mixedBytes = 0;
    for (const char* shard : {"1", "2", "3"}) {
        std::vector<std::string> options = shaped;
        options.insert(options.end(), {"--shards", "3", "--shard", shard});
        ours.push_back(job.write(std::string("part") + shard + ".parquet", options));
        bytes += readFile(ours.back()).size();
        mixed.push_back(ours.back());
        if (std::string(shard) == "2") {
            mixed.back() = job.dir.file("copy2.parquet");
            std::string err;
            const int status = writer.copy("duckdb", ours.back(), mixed.back(), {"SELECT * FROM t", "COMPRESSION snappy"}, err);
            if (status == 3) GTEST_SKIP() << err;
            ASSERT_EQ(status, 0) << err;
        }
        mixedBytes += readFile(mixed.back()).size();
    }
    const std::string whole = "verified: " + std::to_string(jobRecords) + " records, ";

    // With the whole dataset's options, and with none: the first part's footer gives them.
    const auto alone = [](const std::vector<std::string>& files) {
        std::vector<std::string> args{"--quiet"};
        for (const std::string& file : files) args.insert(args.end(), {"--verify", file});
        return runTarnwell(args);
    };
    for (const bool withOptions : {true, false}) {
        SCOPED_TRACE(withOptions ? "the whole dataset's options" : "no options");
        programRun run = withOptions ? job.verify(shaped, ours) : alone(ours);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, whole + std::to_string(bytes) + " bytes, the dataset of this command\n");
        run = withOptions ? job.verify(shaped, mixed) : alone(mixed);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, whole + std::to_string(mixedBytes) +
                               " bytes, the dataset of this command (compared by values, 1 of the 3 parts: the file "
                               "is another writer's)\n");
    }

    // The copy, which keeps no command, in the place of part 3: its records are part 2's.
    programRun run = job.verify(shaped, {ours[0], ours[1], mixed[1]});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "record 66667, the key: the file has 33334 where the dataset has 66667 (row group 1 of " +
                           mixed[1] + ")\n");

    // Parts of ours out of order, or fewer than their count: refused, naming the part.
    for (const std::vector<std::string>& files : {std::vector<std::string>{ours[1], ours[0], ours[2]},
                                                  std::vector<std::string>{ours[0], ours[1]}}) {
        run = job.verify(shaped, files);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("--verify " + files[0] + ": the options make part 1 of " +
                                    std::to_string(files.size()) + " of the dataset, ",
                                0),
                  0u) << run.err;
    }
}

// A DuckDB copy whose values differ names the first record and attribute
// that differ, as a text file's difference does, or says the file is
// shorter or longer; the true values from rand() after srand(1).
TEST(Verify, ParquetValuesThatDifferAreNamed)
{
    NEED_WRITER(writer);
    verifyJob job;
    const std::vector<uint32_t> values = ruleValues(rulesOf(jobCards), 0, jobRecords);
    const auto value = [&](uint64_t record, size_t attribute) {
        return std::to_string(values[(record - 1) * jobCards.size() + attribute - 1]);
    };
    const std::vector<std::string> options{"--key"};
    const std::string ours = job.write("ours.parquet", options);
    const std::string theirs = job.dir.file("theirs.parquet");
    const std::string place = " of " + theirs + ")\n";
    const struct {
        const char* query;
        std::string says;
    } cases[] = {
        {"SELECT * REPLACE (CASE WHEN Id = 54321 THEN Attr3 + 1 ELSE Attr3 END AS Attr3) FROM t",
         "record 54321, attribute 3: the file has " + std::to_string(std::stoul(value(54321, 3)) + 1) +
             " where the dataset has " + value(54321, 3) + " (row group "},
        {"SELECT * REPLACE (CASE WHEN Id = 777 THEN NULL ELSE Attr1 END AS Attr1) FROM t",
         "record 777, attribute 1: the file has NULL where the dataset has " + value(777, 1) + " (row group 1"},
        {"SELECT * FROM t WHERE Id <> 4000", "record 4000, the key: the file has 4001 where the dataset has 4000 (row group 1"},
        {"SELECT * FROM t WHERE Id < 100000",
         "the file is shorter than the dataset: it ends after record 99999, where the dataset goes on\n"},
        {"SELECT * FROM t UNION ALL SELECT * FROM t WHERE Id = 1",
         "the file is longer than the dataset: the dataset ends after its 100000 records, where the file goes on to "
         "100001\n"},
        {"SELECT Id, Attr1, Attr2 AS Second, Attr3 FROM t", "the file's schema, column 3: the file has Second where the "
                                                            "dataset has Attr2\n"},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.query);
        std::string err;
        ASSERT_EQ(writer.copy("duckdb", ours, theirs, {one.query, "ROW_GROUP_SIZE 20480"}, err), 0) << err;
        const programRun run = job.verify(options, {theirs});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.out.rfind(one.says, 0), 0u) << run.out;
        if (one.says.back() != '\n') {
            EXPECT_EQ(run.out.size() - run.out.rfind(place), place.size()) << run.out;
        } else {
            EXPECT_EQ(run.out, one.says);
        }
    }
}

namespace {

// A data page as a comparison sees it: its values, NULLs as nullopt.
std::vector<std::optional<int64_t>> pageValues(decodedPage& page)
{
    std::vector<std::optional<int64_t>> values;
    size_t present = 0;
    for (size_t i = 0; i < page.count; ++i)
        values.push_back(page.defined.empty() || page.defined[i] != 0 ? std::optional(page.number(present++))
                                                                       : std::nullopt);
    return values;
}

}  // namespace

// The pages of each column chunk found from their headers, each read on
// its own (its dictionary read afresh) or after the one before, hold what
// the pages read one after another from the file's start hold.
TEST(Verify, ParquetPagesByTheirPlaceAreThoseReadInTurn)
{
    verifyJob job;
    std::vector<std::string> options = shaped;
    // Row groups of 70000 and 30000 records, of pages of up to 65536 values.
    options.insert(options.end(), {"--row-group", "70000", "--compress", "zstd"});
    const std::string file = job.write("data.parquet", options);
    const int fd = open(file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    parquetLayout layout;
    ASSERT_EQ(readParquetLayout(fd, layout), "");
    ASSERT_EQ(layout.groups.size(), 2u);
    for (size_t c = 0; c < layout.columns.size(); ++c) {
        SCOPED_TRACE(layout.columns[c].name);
        columnCursor inTurn(fd, layout, c), following(fd, layout, c);
        decodedPage page;
        for (size_t g = 0; g < layout.groups.size(); ++g) {
            const chunkPages pages = readChunkPages(fd, layout, g, c);
            EXPECT_EQ(pages.fault, "");
            EXPECT_EQ(pages.values, layout.groups[g].rows);
            EXPECT_EQ(pages.data.size(), g == 0 ? 2u : 1u);
            for (size_t k = 0; k < pages.data.size(); ++k) {
                ASSERT_EQ(inTurn.nextPage(page), "");
                const std::vector<std::optional<int64_t>> expected = pageValues(page);
                EXPECT_EQ(page.count, pages.data[k].count);
                ASSERT_EQ(following.pageOf(g, pages, k, page), "");
                EXPECT_EQ(pageValues(page), expected) << "row group " << g << ", page " << k << ", after the one before";
                columnCursor alone(fd, layout, c);
                ASSERT_EQ(alone.pageOf(g, pages, k, page), "");
                EXPECT_EQ(pageValues(page), expected) << "row group " << g << ", page " << k << ", on its own";
            }
        }
    }
    close(fd);
}

// A copy of many chunks of records, each compared by a thread of its own:
// its row groups larger than a chunk (cut within their pages) or far
// smaller (taken together), in dictionaries and PLAIN. The first difference
// is named wherever it falls: a chunk's first or last record, a page's
// middle, the first of two records or of two attributes that differ,
// whichever thread finds them; with NULLs throughout, pages read from their
// middle find their values.
TEST(Verify, ParquetValuesAcrossChunksAreNamed)
{
    NEED_WRITER(writer);
    // Attribute 2 in PLAIN where its row groups are small, the others in dictionaries.
    const std::vector<uint32_t> cards{7, 46340, 50, 3, 9, 11, 13, 17, 19, 23};
    constexpr uint32_t records = 400000;
    smallJob job(cards, records);
    const std::vector<uint32_t> values = ruleValues(rulesOf(cards), 0, records);
    const auto value = [&](uint64_t record, size_t attribute) {
        return std::to_string(values[(record - 1) * cards.size() + attribute - 1]);
    };
    const std::vector<std::string> plain{"--key"}, nulls{"--key", "--missing", "0.05"};
    const std::string theirs = job.dir.file("theirs.parquet");
    // Attribute a of record r plus one, in a query over view t (a 0 the key).
    const auto changed = [](const std::vector<std::pair<int, int>>& places) {
        std::string query = "SELECT * REPLACE (";
        for (int a = 0; a <= 10; ++a) {
            const std::string column = a == 0 ? "Id" : "Attr" + std::to_string(a);
            std::string when;
            for (const auto& [record, attribute] : places)
                if (attribute == a) when += (when.empty() ? "" : " OR ") + std::string("Id = ") + std::to_string(record);
            if (!when.empty())
                query += std::string(query.back() == '(' ? "" : ", ") + "CASE WHEN " + when + " THEN " + column +
                         " + 1 ELSE " + column + " END AS " + column;
        }
        return query + ") FROM t";
    };
    const auto plusOne = [&](uint64_t record, size_t attribute) {
        return "record " + std::to_string(record) + ", attribute " + std::to_string(attribute) + ": the file has " +
               std::to_string(std::stoul(value(record, attribute)) + 1) + " where the dataset has " +
               value(record, attribute) + " (row group ";
    };
    const struct {
        const char* what;
        const std::vector<std::string>& options;
        std::string query;
        const char* groups;
        std::string says;
    } cases[] = {
        {"as it is", plain, "SELECT * FROM t", "300000", ""},
        {"as it is, small row groups", plain, "SELECT * FROM t", "5000", ""},
        {"a chunk's first record", plain, changed({{104858, 4}}), "300000", plusOne(104858, 4)},
        {"a chunk's last record", plain, changed({{209714, 10}}), "300000", plusOne(209714, 10)},
        {"the second row group's first", plain, changed({{300001, 1}}), "300000", plusOne(300001, 1)},
        {"two records", plain, changed({{150000, 5}, {120000, 9}, {390000, 2}}), "300000", plusOne(120000, 9)},
        {"two attributes", plain, changed({{250000, 7}, {250000, 2}}), "300000", plusOne(250000, 2)},
        {"among small row groups", plain, changed({{333333, 3}, {333334, 1}}), "5000", plusOne(333333, 3)},
        {"in PLAIN", plain, changed({{222223, 2}}), "5000", plusOne(222223, 2)},
        {"a NULL", plain, "SELECT * REPLACE (CASE WHEN Id = 277777 THEN NULL ELSE Attr6 END AS Attr6) FROM t", "300000",
         "record 277777, attribute 6: the file has NULL where the dataset has " + value(277777, 6) + " (row group 1 "},
        {"NULLs as they are", nulls, "SELECT * FROM t", "300000", ""},
        {"NULLs as they are, small row groups", nulls, "SELECT * FROM t", "5000", ""},
        {"NULLs and a key", nulls, changed({{260001, 0}}), "300000",
         "record 260001, the key: the file has 260002 where the dataset has 260001 (row group 1 "},
    };
    for (const auto* options : {&plain, &nulls}) {
        std::vector<std::string> write = *options;
        write.insert(write.end(), {"--quiet", "-f", job.dir.file(options == &plain ? "ours.parquet" : "nulls.parquet")});
        ASSERT_EQ(runTarnwell(job.args(write)).status, 0);
    }
    for (const auto& one : cases) {
        SCOPED_TRACE(one.what);
        const std::string ours = job.dir.file(&one.options == &plain ? "ours.parquet" : "nulls.parquet");
        std::vector<std::string> options;
        std::string err;
        ASSERT_EQ(writer.copy("duckdb", ours, theirs, {one.query, std::string("ROW_GROUP_SIZE ") + one.groups}, err), 0)
            << err;
        for (const char* threads : {"15", "2"}) {
            options = one.options;
            options.insert(options.end(), {"--quiet", "--threads", threads, "--verify", theirs});
            const programRun run = runTarnwell(job.args(options));
            if (one.says.empty()) {
                EXPECT_EQ(run.status, 0) << run.err;
                EXPECT_EQ(run.out, verdictByValues(records, readFile(theirs).size()));
                continue;
            }
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_EQ(run.out.rfind(one.says, 0), 0u) << run.out;
        }
    }
}

// A copy cut short, or whose first page header or footer is damaged, is
// refused on one line, never read past what it holds.
TEST(Verify, DamagedParquetIsRefusedOnOneLine)
{
    NEED_WRITER(writer);
    verifyJob job;
    const std::string ours = job.write("ours.parquet", {});
    const std::string theirs = job.dir.file("theirs.parquet");
    std::string err;
    ASSERT_EQ(writer.copy("duckdb", ours, theirs, {"SELECT * FROM t", "COMPRESSION uncompressed"}, err), 0) << err;
    const std::string bytes = readFile(theirs);
    std::string header = bytes;
    for (size_t i = 4; i < 24; ++i) header[i] = '\xff';
    std::string footer = bytes;
    footer[footer.size() - 5] = '\x7f';
    const struct {
        const char* what;
        std::string file;
        int status;
        std::string says;
    } cases[] = {
        {"its first page header", header, 2,
         "Cannot read the file: " + theirs + ": column Attr1, row group 1: a page header cannot be read\n"},
        {"its footer's length", footer, 2, "Cannot read the file: " + theirs + ": its footer's length is out of range\n"},
        {"cut short", bytes.substr(0, bytes.size() / 2), 1, "row group 1 (records 1 to "},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.what);
        writeFile(theirs, one.file);
        const programRun run = job.verify({}, {theirs});
        EXPECT_EQ(run.status, one.status);
        const std::string& said = one.status == 2 ? run.err : run.out;
        EXPECT_EQ(said.rfind(one.says, 0), 0u) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
}
