// The 64-bit and the 32-bit programs write the same bytes for the same run.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compressors/compressor.h"
#include "inProcessRun.h"
#include "runProgram.h"
#include "unpack.h"

namespace {

const std::string peer = TARNWELL_PEER_PROGRAM;

// This target's program and the peer, each run on the same domain file and
// the same output name (so that their reports compare too), with extra
// options, and the dataset each wrote.
struct bothRuns {
    programRun runs[2];
    std::string datasets[2];
};

bothRuns runBothPrograms(const std::vector<uint32_t>& cardinalities, uint32_t records,
                         const std::vector<std::string>& extra = {})
{
    bothRuns both;
    scratchDir dir;
    writeFile(dir.file("domains"), domainText(cardinalities));
    const std::string programs[2] = {TARNWELL_PROGRAM, peer};
    for (int i = 0; i < 2; ++i) {
        const std::string output = dir.file("out.csv");
        std::vector<std::string> args{"tarnwell", "--nattr", std::to_string(cardinalities.size()), "--fileAttrCard",
                                      dir.file("domains"), "--nrec", std::to_string(records), "--outputfile", output};
        args.insert(args.end(), extra.begin(), extra.end());
        both.runs[i] = runProgram(programs[i], args);
        both.datasets[i] = readFile(output);
    }
    return both;
}

TEST(Targets, BothProgramsWriteTheSameDataset)
{
    if (peer.empty()) GTEST_SKIP() << "no program of the other target was configured";
    ASSERT_TRUE(fileExists(peer)) << peer;

    std::vector<uint32_t> mixed;
    for (uint32_t i = 0; i < 64; ++i) mixed.push_back(i * 727 % 46340 + 1);
    const struct {
        const char* what;
        std::vector<uint32_t> cardinalities;
        uint32_t records;
    } shapes[] = {
        {"small domains", {2, 5, 10}, 1000},
        {"the largest cardinality", {46340, 46339, 1}, 50},
        {"many attributes of mixed cardinalities", mixed, 40},
        {"one attribute, several million cells", {3}, 3000000},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.what);
        const bothRuns both = runBothPrograms(shape.cardinalities, shape.records);
        for (const programRun& run : both.runs) {
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.err, "");
        }
        EXPECT_EQ(both.runs[0].out, both.runs[1].out);
        EXPECT_TRUE(both.datasets[0] == both.datasets[1]) << "the datasets differ";
        EXPECT_TRUE(both.datasets[0] == expectedDataset(shape.cardinalities, shape.records)) << "the dataset is not the expected one";
    }
}

// Counts beyond the range of int, where atoi is undefined (and glibc wraps on
// one target and saturates on the other): 2^31 up to 2^32 - 1 attributes and
// 2^63 - 1 records is the unsigned count, shown as given; anything further
// out is refused with one line naming the option, as are more cells than 64
// bits count. Alike on both targets.
TEST(Targets, CountsBeyondTheRangeOfInt)
{
    scratchDir dir;
    const std::string missing = dir.file("missing");
    const std::string output = dir.file("out.csv");
    const struct {
        const char* attributes;
        const char* records;
        const char* shown;   // in the summary, of the count beyond int; null when the run is refused
        const char* refusal; // the message, then
    } counts[] = {
        {"3", "2147483648", "2147483648", nullptr},
        {"3", "3000000000", "3000000000", nullptr},
        {"3", "4294967295", "4294967295", nullptr},
        {"3", "-1294967296", "-1294967296", nullptr},
        {"3", "-2147483648", "-2147483648", nullptr},
        {"3", "4294967296", "4294967296", nullptr},
        {"3", "5000000000", "5000000000", nullptr},
        {"1", "9223372036854775807", "9223372036854775807", nullptr},
        {"3", "9223372036854775807", nullptr,
         "Too many cells: 9223372036854775807 records of 3 attributes are more than 18446744073709551615"},
        {"3", "6148914691236517205", "6148914691236517205", nullptr},
        {"3", "6148914691236517206", nullptr,
         "Too many cells: 6148914691236517206 records of 3 attributes are more than 18446744073709551615"},
        {"3", "9223372036854775808", nullptr,
         "Invalid value for --nrec: \"9223372036854775808\" (outside the range -2147483648 to 9223372036854775807)"},
        {"3", "-2147483649", nullptr,
         "Invalid value for --nrec: \"-2147483649\" (outside the range -2147483648 to 9223372036854775807)"},
        {"3", "99999999999999999999999", nullptr,
         "Invalid value for --nrec: \"99999999999999999999999\" (outside the range -2147483648 to 9223372036854775807)"},
        {"3000000000", "5", "3000000000", nullptr},
        {"4294967297", "5", nullptr,
         "Invalid value for --nattr: \"4294967297\" (outside the range -2147483648 to 4294967295)"},
        {"-4294967295", "5", nullptr,
         "Invalid value for --nattr: \"-4294967295\" (outside the range -2147483648 to 4294967295)"},
    };
    for (const std::string& program : programsOfBothTargets()) {
        for (const auto& count : counts) {
            SCOPED_TRACE(program + " --nattr " + count.attributes + " --nrec " + count.records);
            programRun run = runProgram(program, {"tarnwell", "--nattr", count.attributes, "-c", missing, "--nrec",
                                                  count.records, "-f", output});
            if (count.shown == nullptr) {
                EXPECT_EQ(run.status, 1);
                EXPECT_EQ(run.out, "");
                EXPECT_EQ(run.err, std::string(count.refusal) + "\n");
                continue;
            }
            const bool records = std::string(count.records) != "5";
            EXPECT_EQ(run.out, summaryLines(output, records ? count.attributes : count.shown,
                                            records ? count.shown : "5"));
            if (records) {
                EXPECT_EQ(run.status, 2);
                EXPECT_EQ(run.err, "Cannot open the file: " + missing + "\n(it does not exist)\n");
            }
            // 3e9 cardinalities may not be allocatable (status 1) before the
            // domain file is opened; only the summary matters here.
        }
    }
}

// Parts of datasets of more than 2^31 records, near their start so that the
// test can compute them: both targets write the same records.
TEST(Targets, PartsOfDatasetsBeyondTheRangeOfInt)
{
    scratchDir dir;
    const std::vector<uint32_t> cardinalities{7, 46340, 2};
    writeFile(dir.file("domains"), domainText(cardinalities));
    const struct {
        uint32_t records;
        uint32_t shards;
        uint32_t shard;
    } parts[] = {
        {4294967295u, 4294967295u, 2},
        {3000000000u, 1500000000u, 2},
        {2147483648u, 1073741824u, 3},
    };
    for (const std::string& program : programsOfBothTargets()) {
        for (const auto& part : parts) {
            SCOPED_TRACE(program + " --nrec " + std::to_string(part.records));
            const uint32_t first = static_cast<uint32_t>(uint64_t{part.shard - 1} * part.records / part.shards);
            const uint32_t end = static_cast<uint32_t>(uint64_t{part.shard} * part.records / part.shards);
            programRun run = runProgram(program, {"tarnwell", "-a", "3", "-c", dir.file("domains"), "-r",
                                                  std::to_string(part.records), "--shards",
                                                  std::to_string(part.shards), "--shard", std::to_string(part.shard),
                                                  "--stdout"});
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.err, summaryLines("(standard output)", "3", std::to_string(part.records)) + "Part " +
                                   std::to_string(part.shard) + " of " + std::to_string(part.shards) +
                                   ": records " + std::to_string(first) + " to " + std::to_string(end - 1) + "\n" +
                                   echoLines({7, 46340, 2}));
            EXPECT_EQ(run.out, expectedDataset(cardinalities, end, 1, first, end, false));
        }
    }
}

// 1.2 billion cells: a table of them (4.8 GB) could never fit the 32-bit
// address space, and the text (2.4 GB) is past 2 GiB. Compared as they are
// written, through pipes, so that neither copy needs the disk.
TEST(Targets, BothProgramsWriteADatasetLargerThanThe32BitAddressSpace)
{
    if (peer.empty()) GTEST_SKIP() << "no program of the other target was configured";
    scratchDir dir;
    writeFile(dir.file("domains"), domainText(std::vector<uint32_t>(10, 2)));
    const std::string args = " -a 10 -c " + shellQuoted(dir.file("domains")) + " -r 120000000 --stdout 2>/dev/null";
    FILE* streams[2] = {popen((shellQuoted(TARNWELL_PROGRAM) + args).c_str(), "r"),
                        popen((shellQuoted(peer) + args).c_str(), "r")};
    ASSERT_TRUE(streams[0] != nullptr && streams[1] != nullptr);
    std::vector<char> pieces[2] = {std::vector<char>(1 << 20), std::vector<char>(1 << 20)};
    uint64_t bytes = 0;
    bool same = true;
    for (;;) {
        size_t got[2];
        for (int i = 0; i < 2; ++i) got[i] = fread(pieces[i].data(), 1, pieces[i].size(), streams[i]);
        if (got[0] != got[1] || memcmp(pieces[0].data(), pieces[1].data(), got[0]) != 0) {
            same = false;
            break;
        }
        bytes += got[0];
        if (got[0] < pieces[0].size()) break;
    }
    EXPECT_TRUE(same) << "the streams differ within the megabyte after byte " << bytes;
    EXPECT_EQ(bytes, uint64_t{2400000061});
    EXPECT_EQ(pclose(streams[0]), 0);
    EXPECT_EQ(pclose(streams[1]), 0);
}

// The Zipf weights are computed in doubles, which the 32-bit build must
// round as the 64-bit one does: the same datasets at exponents from the
// smallest to the largest and at the largest cardinalities, and uniform
// values of every width.
TEST(Targets, BothProgramsWriteTheSameZipfAndUniformDatasets)
{
    if (peer.empty()) GTEST_SKIP() << "no program of the other target was configured";
    ASSERT_TRUE(fileExists(peer)) << peer;
    const struct {
        const char* what;
        std::vector<uint32_t> cardinalities;
        const char* list;
        uint32_t records;
    } shapes[] = {
        {"six exponents at a million values", std::vector<uint32_t>(6, 1000000),
         "1=zipf:0.01,2=zipf:0.5,3=zipf:1,4=zipf:1.2,5=zipf:2.718,6=zipf:5", 100000},
        {"the largest Zipf cardinality", {10000000, 10000000, 9999991}, "zipf:1.5,2=zipf:0.789,3=zipf:3.3", 100000},
        {"uniform values of every width", {1, 9, 99999, 1000000, 123456789, 2147483647}, "uniform", 100000},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.what);
        const bothRuns both = runBothPrograms(shape.cardinalities, shape.records, {"--distribution", shape.list});
        for (const programRun& run : both.runs) EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(both.runs[0].out, both.runs[1].out);
        EXPECT_FALSE(both.datasets[0].empty());
        EXPECT_TRUE(both.datasets[0] == both.datasets[1]) << "the datasets differ";
    }
}

// Compressed, the two programs write files that hold the same text, the
// plain run's; with the same libraries they are the same bytes, too.
TEST(Targets, BothProgramsWriteTheSameCompressedFiles)
{
    if (peer.empty()) GTEST_SKIP() << "no program of the other target was configured";
    const std::vector<uint32_t> cards = {2, 9, 46340, 1000, 1};
    const uint32_t records = 120001;
    scratchDir dir;
    writeFile(dir.file("domains"), domainText(cards));
    for (const compressorEntry* kind : {&zstdCompressor, &gzipCompressor}) {
        for (const std::vector<std::string>& part :
             {std::vector<std::string>{}, {"--shards", "3", "--shard", "2", "--header", "every"}}) {
            SCOPED_TRACE(std::string(nameOf(kind)) + (part.empty() ? ", whole" : ", part 2 of 3"));
            std::string files[2];
            const std::string programs[2] = {TARNWELL_PROGRAM, peer};
            for (int i = 0; i < 2; ++i) {
                const std::string output = dir.file("out");
                std::vector<std::string> args{"tarnwell", "-a", std::to_string(cards.size()), "-c", dir.file("domains"),
                                              "-r", std::to_string(records), "--compress", nameOf(kind),
                                              "--quiet", "-f", output};
                args.insert(args.end(), part.begin(), part.end());
                programRun run = runProgram(programs[i], args);
                EXPECT_EQ(run.status, 0) << programs[i] << ": " << run.err;
                files[i] = readFile(output);
            }
            uint32_t first = 0, end = records;
            if (!part.empty()) partRange(records, 3, 2, first, end);
            std::string why;
            EXPECT_TRUE(unpacked(kind, files[1], &why) == expectedDataset(cards, records, 1, first, end)) << why;
            EXPECT_TRUE(files[0] == files[1]) << "the compressed files differ";
        }
    }
}

}  // namespace
