// The memory of a run does not grow with the dataset: no table of all the
// cells is held, so a dataset far larger than the address space the run may
// use is written whole, and what the run does need is allocated before the
// output is touched.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "runProgram.h"

namespace {

const std::string program = TARNWELL_PROGRAM;


// Runs tarnwell under an address-space limit of limitKiB.
programRun runLimited(unsigned long limitKiB, const std::string& args)
{
    return runShell("ulimit -v " + std::to_string(limitKiB) + " && exec " + shellQuoted(program) + " " + args);
}

// Whether the file at path holds exactly the header line and the records that
// rand() after srand(1) gives for these cardinalities, computed as the file is
// read, so that a dataset of any size can be checked. *why says where it differs.
bool holdsTheDataset(const std::string& path, const std::vector<uint32_t>& cardinalities, uint64_t records,
                     std::string* why)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *why = "cannot open " + path;
        return false;
    }
    std::string expected;
    for (size_t a = 0; a < cardinalities.size(); ++a)
        expected += "Attr" + std::to_string(a + 1) + (a + 1 < cardinalities.size() ? "," : "\n");
    std::vector<char> piece(1 << 20);
    uint64_t offset = 0;
    uint64_t record = 0;
    bool same = true;
    srand(1);
    for (;;) {
        while (expected.size() < piece.size() && record < records) {
            for (size_t a = 0; a < cardinalities.size(); ++a) {
                expected += std::to_string(linearRuleValue(static_cast<uint32_t>(rand()), cardinalities[a]));
                expected += a + 1 < cardinalities.size() ? ',' : '\n';
            }
            ++record;
        }
        ssize_t got = read(fd, piece.data(), std::min(piece.size(), expected.size() + 1));
        if (got < 0) {
            *why = "read failed";
            same = false;
            break;
        }
        if (got == 0) {
            if (!expected.empty()) {
                *why = "the file ends early, at byte " + std::to_string(offset);
                same = false;
            }
            break;
        }
        if (static_cast<size_t>(got) > expected.size() ||
            expected.compare(0, static_cast<size_t>(got), piece.data(), static_cast<size_t>(got)) != 0) {
            *why = "the file differs within the " + std::to_string(got) + " bytes from byte " + std::to_string(offset);
            same = false;
            break;
        }
        expected.erase(0, static_cast<size_t>(got));
        offset += static_cast<uint64_t>(got);
    }
    close(fd);
    return same;
}

TEST(Memory, DatasetFarLargerThanTheAddressSpaceLimitIsWrittenWhole)
{
    if (sanitized()) GTEST_SKIP() << "the sanitizer reserves more address space than any such limit";
    // 160 million cells: a table of them would take 640 MB, more than three
    // times the limit; the text alone is 320 MB.
    const std::vector<uint32_t> cardinalities = {2, 3, 2, 3, 2, 3, 2, 3, 2, 3};
    const uint64_t records = 16000000;
    scratchDir dir;
    writeFile(dir.file("domains"), domainText(cardinalities));
    programRun run = runLimited(200 * 1024, "-a 10 -c " + shellQuoted(dir.file("domains")) + " -r " +
                                                std::to_string(records) + " --threads 2 -f " +
                                                shellQuoted(dir.file("out.csv")));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::string why;
    EXPECT_TRUE(holdsTheDataset(dir.file("out.csv"), cardinalities, records, &why)) << why;
}

TEST(Memory, BuffersThatCannotBeAllocatedLeaveTheFileAsItWas)
{
    if (sanitized()) GTEST_SKIP() << "the sanitizer reserves more address space than any such limit";
    // A thousand threads, each with buffers for chunks of six-digit values:
    // well beyond the limit, found out before anything is written.
    scratchDir dir;
    writeFile(dir.file("domains"), domainText(std::vector<uint32_t>(10, 46340)));
    const std::string older = "Attr1\n1\n";
    writeFile(dir.file("out.csv"), older);
    programRun run = runLimited(512 * 1024, "-a 10 -c " + shellQuoted(dir.file("domains")) +
                                                " -r 30000000 --threads 1000 -f " + shellQuoted(dir.file("out.csv")));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "Impossibile allocare la memoria necessaria per contenere i dati\n");
    EXPECT_EQ(readFile(dir.file("out.csv")), older);
}

// The compressors are made, at their full size, before anything is written:
// 32 threads fit the limit at zstd's default level, but not at level 19,
// whose tables take some 35 MB a thread.
TEST(Memory, CompressorsThatCannotBeMadeLeaveTheFileAsItWas)
{
    if (sanitized()) GTEST_SKIP() << "the sanitizer reserves more address space than any such limit";
    scratchDir dir;
    writeFile(dir.file("domains"), domainText(std::vector<uint32_t>(10, 1000)));
    const std::string older = "Attr1\n1\n";
    const std::string run = "-a 10 -c " + shellQuoted(dir.file("domains")) + " -r 3000000 --threads 32 --quiet " +
                            "--compress zstd -f " + shellQuoted(dir.file("out.csv.zst"));
    writeFile(dir.file("out.csv.zst"), older);
    programRun tooLarge = runLimited(512 * 1024, run + " --compress-level 19");
    EXPECT_EQ(tooLarge.status, 2);
    EXPECT_EQ(tooLarge.err, "Impossibile allocare la memoria necessaria per contenere i dati\n");
    EXPECT_EQ(readFile(dir.file("out.csv.zst")), older);

    programRun fits = runLimited(512 * 1024, run);
    EXPECT_EQ(fits.status, 0) << fits.err;
    EXPECT_NE(readFile(dir.file("out.csv.zst")), older);
}

}  // namespace
