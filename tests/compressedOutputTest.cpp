// --compress, --compress-level, --header and --quiet, run as a user runs them.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "compressors/compressor.h"
#include "inProcessRun.h"
#include "runProgram.h"
#include "unpack.h"

namespace {

const compressorEntry* const kinds[] = {&zstdCompressor, &gzipCompressor};
const compressorEntry* const kindsAndPlain[] = {nullptr, &zstdCompressor, &gzipCompressor};

std::string suffix(const compressorEntry* kind)
{
    return kind == &zstdCompressor ? ".csv.zst" : kind == &gzipCompressor ? ".csv.gz" : ".csv";
}

std::vector<std::string> compressOptions(const compressorEntry* kind)
{
    if (kind == nullptr) return {};
    return {"--compress", nameOf(kind)};
}

// The text of a compressed file, which must be a whole valid file of its kind.
::testing::AssertionResult unpacksTo(const compressorEntry* kind, const std::string& packed, const std::string& expected)
{
    std::string why;
    const std::string plain = unpacked(kind, packed, &why);
    if (!why.empty()) return ::testing::AssertionFailure() << why;
    return sameBytes(plain, expected);
}

// A run on a domain file in a scratch directory.
struct compressJob : smallJob {
    using smallJob::smallJob;
    // Runs tarnwell with these options and --quiet; returns what it wrote to file.
    std::string written(std::vector<std::string> more, const std::string& file) const
    {
        more.insert(more.end(), {"--quiet", "-f", file});
        programRun run = runTarnwell(args(more));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out + run.err, "");
        return readFile(file);
    }
};

}  // namespace

// --quiet leaves the dataset alone on standard output and nothing on
// standard error; an error is still reported.
TEST(Quiet, NoReportLinesButErrors)
{
    compressJob job({2, 1000, 7}, 1000);
    const std::string expected = expectedDataset(job.cards, job.records);
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{}, {"--shards", "3", "--shard", "2"}}) {
        SCOPED_TRACE(extra.empty() ? "whole" : "a part");
        std::vector<std::string> fileArgs = extra;
        fileArgs.insert(fileArgs.end(), {"--quiet", "-f", job.dir.file("out")});
        programRun fileRun = runTarnwell(job.args(fileArgs));
        EXPECT_EQ(fileRun.status, 0);
        EXPECT_EQ(fileRun.out, "");
        EXPECT_EQ(fileRun.err, "");
        std::vector<std::string> streamArgs = extra;
        streamArgs.insert(streamArgs.end(), {"--quiet", "--stdout"});
        programRun streamRun = runTarnwell(job.args(streamArgs));
        EXPECT_EQ(streamRun.status, 0);
        EXPECT_EQ(streamRun.err, "");
        EXPECT_TRUE(streamRun.out == readFile(job.dir.file("out")));
        if (extra.empty()) {
            EXPECT_TRUE(streamRun.out == expected);
        }
    }

    programRun missing = runTarnwell({"-a", "1", "-c", job.dir.file("nothing"), "-r", "1", "--stdout", "--quiet"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "Cannot open the file: " + job.dir.file("nothing") + "\n(it does not exist)\n");
}

// The chunks, not the threads, fix where the pieces begin, so the compressed
// file is the same for every thread count, on standard output as in a file,
// and on the path that draws from rand() itself; and it holds the plain run.
TEST(Compressed, TheSameFileForEveryThreadCountHoldingThePlainRun)
{
    const struct {
        const char* what;
        std::vector<uint32_t> cards;
        uint32_t records;
        std::vector<std::string> threadCounts;
        bool otherLevel;  // also at a level above the default
    } shapes[] = {
        {"fourteen chunks, records across their ends", {2, 9, 1, 30, 4}, 700003, {"1", "2", "7", "64", ""}, true},
        {"the widest values, two chunks", {46340, 1000, 2, 1, 3, 999}, 50001, {"1", "3"}, false},
        // The header line alone is larger than a chunk.
        {"a header longer than a chunk", cyclingCardinalities((1u << 20) + 3, 9), 2, {"1", "3"}, false},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.what);
        compressJob job(shape.cards, shape.records);
        const std::string expected = expectedDataset(shape.cards, shape.records);
        for (const compressorEntry* kind : kinds) {
            for (int level : {kind->defaultLevel, kind->defaultLevel + 2}) {
                if (level != kind->defaultLevel && !shape.otherLevel) continue;
                SCOPED_TRACE(std::string(nameOf(kind)) + " level " + std::to_string(level));
                std::vector<std::string> options = compressOptions(kind);
                options.insert(options.end(), {"--compress-level", std::to_string(level)});
                std::string first;
                for (const std::string& threads : shape.threadCounts) {
                    SCOPED_TRACE("--threads " + (threads.empty() ? std::string("(default)") : threads));
                    std::vector<std::string> more = options;
                    if (!threads.empty()) more.insert(more.end(), {"--threads", threads});
                    const std::string file = job.written(more, job.dir.file("out" + suffix(kind)));
                    if (first.empty()) {
                        first = file;
                        EXPECT_TRUE(unpacksTo(kind, file, expected));
                    } else {
                        EXPECT_TRUE(sameBytes(file, first));
                    }
                }
                if (shape.records < 1000) continue;
                std::vector<std::string> streamed = options;
                streamed.insert(streamed.end(), {"--quiet", "--stdout"});
                programRun stream = runTarnwell(job.args(streamed));
                ASSERT_EQ(stream.status, 0) << stream.err;
                EXPECT_EQ(stream.err, "");
                EXPECT_TRUE(sameBytes(stream.out, first)) << "on standard output";

                const std::string file = job.dir.file("rand" + suffix(kind));
                std::vector<std::string> inProcess = options;
                inProcess.insert(inProcess.end(), {"--quiet", "-f", file});
                const failure failed = writeInProcess(job.args(inProcess), shape.cards);
                EXPECT_FALSE(failed) << failed.message;
                EXPECT_TRUE(sameBytes(readFile(file), first)) << "drawn from rand()";
            }
        }
    }
}

// Every part is a valid file of its kind (one with no records and no header
// too) holding its records, with the header line as --header says; with the
// default header, the parts joined with cat give the single run's text.
TEST(Compressed, EachPartIsAFileAndThePartsJoinToTheSingleRun)
{
    const struct {
        std::vector<uint32_t> cards;
        uint32_t records;
        uint32_t shards;
    } cases[] = {
        {{3, 5}, 10, 13},  // more parts than records: some are empty
        {{4}, 0, 3},       // no records at all
        {{2, 9, 1, 30, 4}, 700003, 3},
    };
    const struct {
        const char* name;
        bool firstHasIt;
        bool othersHaveIt;
    } headers[] = {{"first", true, false}, {"every", true, true}, {"none", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.records) + " records in " + std::to_string(c.shards) + " parts");
        compressJob job(c.cards, c.records);
        for (const compressorEntry* kind : kindsAndPlain) {
            for (const auto& header : headers) {
                SCOPED_TRACE(std::string(nameOf(kind)) + ", --header " + header.name);
                std::string joined;
                std::string joinedPlain;
                for (uint32_t shard = 1; shard <= c.shards; ++shard) {
                    SCOPED_TRACE("part " + std::to_string(shard));
                    std::vector<std::string> more = compressOptions(kind);
                    more.insert(more.end(), {"--header", header.name, "--shards", std::to_string(c.shards), "--shard",
                                             std::to_string(shard)});
                    const std::string part = job.written(more, job.dir.file("part" + suffix(kind)));
                    uint32_t first, end;
                    partRange(c.records, c.shards, shard, first, end);
                    const bool withHeader = shard == 1 ? header.firstHasIt : header.othersHaveIt;
                    const std::string expected = expectedDataset(c.cards, c.records, 1, first, end, withHeader);
                    EXPECT_TRUE(unpacksTo(kind, part, expected));
                    joined += part;
                    joinedPlain += expected;
                }
                EXPECT_TRUE(unpacksTo(kind, joined, joinedPlain));
                if (std::string(header.name) == "first") {
                    EXPECT_TRUE(sameBytes(joinedPlain, expectedDataset(c.cards, c.records)));
                }
            }
        }
    }
}

// The tools that read such files accept the joined parts, empty ones among
// them, as one file.
TEST(Compressed, TheUsualToolsReadJoinedParts)
{
    compressJob job({2, 1000, 9}, 400000);
    const std::string whole = expectedDataset(job.cards, job.records);
    const struct {
        const compressorEntry* kind;
        const char* tool;     // the command that must be on PATH
        const char* command;  // given the file name after it
    } readers[] = {
        {&zstdCompressor, "zstd", "zstd -q -dc"},
        {&zstdCompressor, "zstdcat", "zstdcat"},
        {&gzipCompressor, "gzip", "gzip -dc"},
        {&gzipCompressor, "zcat", "zcat"},
        {&gzipCompressor, "pigz", "pigz -dc"},
        {&gzipCompressor, "python3", "python3 -c 'import gzip, sys; sys.stdout.buffer.write(gzip.open(sys.argv[1]).read())'"},
    };
    for (const compressorEntry* kind : kinds) {
        // Four parts, and after the first an empty file of another run (no
        // records, no header), as a part without records would be.
        std::string joined;
        for (uint32_t shard = 1; shard <= 4; ++shard) {
            std::vector<std::string> more = compressOptions(kind);
            more.insert(more.end(), {"--shards", "4", "--shard", std::to_string(shard)});
            joined += job.written(more, job.dir.file("part"));
            if (shard == 1) {
                compressJob empty({7}, 0);
                std::vector<std::string> none = compressOptions(kind);
                none.insert(none.end(), {"--header", "none"});
                joined += empty.written(none, empty.dir.file("empty"));
            }
        }
        const std::string file = job.dir.file("joined" + suffix(kind));
        writeFile(file, joined);
        for (const auto& reader : readers) {
            if (reader.kind != kind) continue;
            SCOPED_TRACE(reader.command);
            if (runShell(std::string("command -v ") + reader.tool).status != 0) {
                std::cout << "(" << reader.tool << " is not on PATH: not tried)\n";
                continue;
            }
            programRun run = runShell(std::string(reader.command) + " " + shellQuoted(file));
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_TRUE(sameBytes(run.out, whole));
        }
    }
}

// The frames tell no content size, so a reader that decompresses one frame
// into a buffer of that size (Python's zstandard.decompress) fails instead of
// returning the header line as the whole file; the readers that the README
// names read every frame.
TEST(Compressed, OneShotZstdReadersFailRatherThanStopAtTheFirstFrame)
{
    std::string python;
    for (const char* candidate : {"python3", "/usr/bin/python3"})
        if (python.empty() && runShell(std::string(candidate) + " -c 'import zstandard' 2>/dev/null").status == 0)
            python = candidate;
    if (python.empty()) GTEST_SKIP() << "no python3 with the zstandard module (Debian's python3-zstandard)";
    compressJob job({2, 1000, 9}, 100000);
    const std::string file = job.dir.file("data.csv.zst");
    job.written(compressOptions(&zstdCompressor), file);
    const std::string whole = expectedDataset(job.cards, job.records);
    const struct {
        const char* call;
        bool wholeFile;
    } calls[] = {
        {"zstandard.decompress(open(name, 'rb').read())", false},
        {"zstandard.open(name).read()", true},
        {"zstandard.ZstdDecompressor().stream_reader(open(name, 'rb'), read_across_frames=True).read()", true},
    };
    for (const auto& one : calls) {
        SCOPED_TRACE(one.call);
        programRun run = runShell(python + " -c " +
                                  shellQuoted(std::string("import sys, zstandard\nname = sys.argv[1]\n"
                                                          "sys.stdout.buffer.write(") + one.call + ")") +
                                  " " + shellQuoted(file));
        if (one.wholeFile) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_TRUE(sameBytes(run.out, whole));
        } else {
            EXPECT_NE(run.status, 0) << "returned " << run.out.size() << " bytes";
            EXPECT_NE(run.err.find("content size"), std::string::npos) << run.err;
        }
    }
}

// A full disk or a file-size limit ends the run with one clear line and
// status 2, and leaves no incomplete file; on standard output, the message.
TEST(Compressed, WriteFailuresEndTheRunAndLeaveNoFile)
{
    compressJob job({3, 1000, 46340}, 200000);
    for (const compressorEntry* kind : kindsAndPlain) {
        SCOPED_TRACE(nameOf(kind));
        std::vector<std::string> options = compressOptions(kind);

        std::vector<std::string> streamed = options;
        streamed.insert(streamed.end(), {"--stdout", "--quiet"});
        programRun full = runShell(job.command(streamed) + " > /dev/full");
        EXPECT_EQ(full.status, 2);
        EXPECT_EQ(full.err, "Cannot write the file: (standard output): " + std::string(strerror(ENOSPC)) + "\n");

        // A limit of 100 KiB: the header fits, the first chunk does not.
        const std::string file = job.dir.file("out" + suffix(kind));
        std::vector<std::string> toFile = options;
        toFile.insert(toFile.end(), {"--quiet", "-f", file});
        programRun limited = runProgram("/bin/bash", {"bash", "-c", "trap '' XFSZ; ulimit -f 100; " + job.command(toFile)});
        EXPECT_EQ(limited.status, 2);
        EXPECT_EQ(limited.err, "Cannot write the file: " + file + ": " + std::string(strerror(EFBIG)) + "\n");
        EXPECT_FALSE(fileExists(file));
    }
}

// A compressor that fails: one line naming the file and the library's
// reason, status 2, and an existing file stays as it was, whether the
// failure comes before writing began (the header line is compressed first)
// or while the temporary file was being written.
TEST(Compressed, AFailingCompressorEndsTheRunWithOneLine)
{
    compressJob job({3, 1000}, 300000);
    const std::string older = "Attr1\n1\n";
    const struct {
        const char* what;
        const char* environment;
        bool outOfMemory;
    } failures[] = {
        {"the header line", "TARNWELL_FAIL_PIECES=A", false},
        {"a chunk of records", "TARNWELL_FAIL_PIECES=0123456789", false},
        {"no compressor can be made", "TARNWELL_FAIL_CONTEXTS=1", true},
    };
    for (const compressorEntry* kind : kinds) {
        for (const auto& failure : failures) {
            SCOPED_TRACE(std::string(nameOf(kind)) + ", " + failure.what);
            const std::string file = job.dir.file("out" + suffix(kind));
            writeFile(file, older);
            std::vector<std::string> options = compressOptions(kind);
            options.insert(options.end(), {"--quiet", "-f", file});
            // The sanitizer's runtime would rather come first of all libraries.
            const std::string preload = std::string("ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=") +
                                        shellQuoted(TARNWELL_FAILING_COMPRESSOR) + " " + failure.environment + " ";
            programRun run = runShell(preload + job.command(options));
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(run.out, "");
            if (failure.outOfMemory) {
                EXPECT_EQ(run.err, "Impossibile allocare la memoria necessaria per contenere i dati\n");
            } else {
                const std::string start = "Cannot compress the file: " + file + ": ";
                EXPECT_EQ(run.err.substr(0, start.size()), start) << run.err;
                EXPECT_GT(run.err.size(), start.size() + 1) << "no reason given";
                EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
            }
            // Found before writing or while writing the temporary file:
            // either way the existing file stays as it was, alone.
            EXPECT_EQ(readFile(file), older);
            for (const auto& entry : std::filesystem::directory_iterator(job.dir.path))
                EXPECT_EQ(entry.path().filename().string().find(".tarnwell-partial-"), std::string::npos)
                    << entry.path();
        }
    }
}

// Without parts, --header every is the same as the default, and --header none leaves the
// header line out, compressed or not.
TEST(Compressed, HeaderOfAWholeRun)
{
    compressJob job({2, 1000, 9}, 5000);
    for (const compressorEntry* kind : kindsAndPlain) {
        for (const std::string header : {"first", "every", "none"}) {
            SCOPED_TRACE(std::string(nameOf(kind)) + ", --header " + header);
            std::vector<std::string> more = compressOptions(kind);
            more.insert(more.end(), {"--header", header});
            const std::string file = job.written(more, job.dir.file("out" + suffix(kind)));
            EXPECT_TRUE(unpacksTo(kind, file, expectedDataset(job.cards, job.records, 1, 0, UINT32_MAX, header != "none")));
        }
    }
}

// Chunks of wide values hold half the cells; compressed, they too give the
// plain run's text, the same file for every thread count.
TEST(Compressed, WideValuesOfOtherDistributions)
{
    compressJob job({2147483647, 1000000, 7}, 200001);
    const std::vector<std::string> list = {"--distribution", "uniform,2=zipf:1.2"};
    const std::string plain = job.written(list, job.dir.file("plain.csv"));
    ASSERT_GT(plain.size(), 1u << 21);  // several chunks
    for (const compressorEntry* kind : kinds) {
        SCOPED_TRACE(nameOf(kind));
        std::string first;
        for (const char* threads : {"1", "5"}) {
            std::vector<std::string> more = list;
            std::vector<std::string> options = compressOptions(kind);
            more.insert(more.end(), options.begin(), options.end());
            more.insert(more.end(), {"--threads", threads});
            const std::string file = job.written(more, job.dir.file("out" + suffix(kind)));
            if (first.empty()) {
                first = file;
                EXPECT_TRUE(unpacksTo(kind, file, plain));
            } else {
                EXPECT_TRUE(sameBytes(file, first)) << "--threads " << threads;
            }
        }
    }
}
