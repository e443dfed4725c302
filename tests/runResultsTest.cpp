// What a run hands back to its caller, in this process: the failure of a
// factory that cannot build its part, returned with nothing at the output
// changed; the notice of a file written in place, told to the caller rather
// than printed, before the old bytes go; and, in a debug build, the stop at a
// chunk whose text passed the bytes planned for it.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "formats/recordFormat.h"
#include "inProcessRun.h"
#include "run.h"
#include "runProgram.h"

namespace {

// A text format of its own: values joined by commas, a line per record, a
// missing cell written "\N". Its entry may say so (nullText) or not.
struct backslashNWriter : recordWriter {
    uint32_t numberOfAttributes = 0;
    char* formatBlock(uint64_t& record, uint32_t& numAttr, const uint32_t* values, size_t count,
                      char* out) const override
    {
        for (size_t k = 0; k < count; ++k) {
            if (values[k] == 0) {
                memcpy(out, "\\N", 2);
                out += 2;
            } else {
                out = std::to_chars(out, out + 10, values[k]).ptr;
            }
            *out++ = ++numAttr == numberOfAttributes ? '\n' : ',';
            if (numAttr == numberOfAttributes) {
                numAttr = 0;
                ++record;
            }
        }
        return out;
    }
};

std::unique_ptr<recordWriter> makeBackslashNWriter(const recordLayout& layout)
{
    auto writer = std::make_unique<backslashNWriter>();
    writer->numberOfAttributes = static_cast<uint32_t>(layout.cardinalities.size());
    return writer;
}

const formatEntry declaredNull = {.name = "declared", .suffixes = {}, .nullText = "\\N", .makeWriter = makeBackslashNWriter};
// Its NULL text left out of the entry: a plan that counts a missing cell as
// one byte and its separator.
[[maybe_unused]] const formatEntry undeclaredNull = {.name = "undeclared", .suffixes = {}, .makeWriter = makeBackslashNWriter};

std::unique_ptr<recordWriter> unbuildableWriter(const recordLayout&)
{
    throw thrownFailure(failWith(2, "The writer's tables cannot be built"));
}

const formatEntry unbuildable = {.name = "unbuildable", .suffixes = {}, .makeWriter = unbuildableWriter};

// A command line's plan, for a format of this file's own.
plannedLine planFor(const formatEntry& format, const std::vector<std::string>& args, const std::vector<uint32_t>& cards)
{
    plannedLine line = planOf(args);
    EXPECT_FALSE(line.fault) << line.fault.message;
    line.cards = cards;
    line.plan.format = &format;
    line.fault = planAttributes(line.cards.data(), line.plan);
    EXPECT_FALSE(line.fault) << line.fault.message;
    return line;
}

}  // namespace

// A factory that throws its failure (as the Zipf tables do when their weights
// do not add up) ends the run with that failure, before the output is
// touched: the existing file stays, and no temporary file is left.
TEST(RunResults, AFactorysFailureComesBackWithTheOutputAsItWas)
{
    scratchDir dir;
    const std::string output = dir.file("out.csv");
    writeFile(output, "the existing dataset\n");
    const plannedLine line = planFor(unbuildable, {"-a", "2", "--cardinality", "5", "-r", "1000", "--quiet", "-f", output}, {5, 5});
    const failure failed = writeDataset(line.plan, numberOrigin::libcRand);
    EXPECT_EQ(failed.status, 2);
    EXPECT_EQ(failed.message, "The writer's tables cannot be built");
    EXPECT_EQ(readFile(output), "the existing dataset\n");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"out.csv"});
}

// A format whose entry gives its NULL text gets the room for it: every cell
// missing, the text fills the chunks without passing them, in a debug build
// as in any.
TEST(RunResults, ANullTextLongerThanTheValuesHasItsRoom)
{
    scratchDir dir;
    const std::string output = dir.file("out.txt");
    for (unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const plannedLine line = planFor(declaredNull, {"-a", "2", "--cardinality", "1", "-r", "300000", "--missing", "1",
                                                        "--threads", std::to_string(threads), "--quiet", "-f", output},
                                         {1, 1});
        ASSERT_GT(line.plan.chunks, 1u);
        const failure failed = writeDataset(line.plan, numberOrigin::jumpAhead);
        EXPECT_FALSE(failed) << failed.message;
        std::string expected;
        for (int record = 0; record < 300000; ++record) expected += "\\N,\\N\n";
        EXPECT_TRUE(readFile(output) == expected);
    }
}

// Left out of the entry, the NULL text passes the room that the plan gives a
// chunk: a debug build stops at once, saying so, rather than let the writer
// go on past its buffer.
TEST(RunResults, ADebugBuildStopsAChunkThatPassesItsPlannedBytes)
{
#ifdef NDEBUG
    GTEST_SKIP() << "the check is a debug build's (cmake --preset debug)";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    scratchDir dir;
    const plannedLine line = planFor(undeclaredNull, {"-a", "2", "--cardinality", "1", "-r", "1000", "--missing", "1",
                                                      "--quiet", "-f", dir.file("out.txt")},
                                     {1, 1});
    EXPECT_DEATH(writeDataset(line.plan, numberOrigin::libcRand),
                 "the text of chunk 0, 6000 bytes and up to 8 written past them, passed the 4008 bytes planned for a "
                 "chunk of undeclared");
#endif
}

// A file written in place (its directory admits no new file): the run tells
// its caller, while the file still holds its old bytes, and prints nothing
// itself. Run in a child as an unprivileged user, for whom the directory's
// permissions hold.
TEST(RunResults, WritingInPlaceIsToldToTheCallerBeforeTheOldBytesGo)
{
    scratchDir dir;
    chmod(dir.path.c_str(), 0755);
    mkdir(dir.file("locked").c_str(), 0755);
    const std::string output = dir.file("locked/out.csv");
    writeFile(output, "the existing dataset\n");
    chmod(output.c_str(), 0666);
    chmod(dir.file("locked").c_str(), 0555);
    const std::vector<uint32_t> cards{2, 5, 10};
    const plannedLine line = planOf({"-a", "3", "--cardinality", "2,5,10", "-r", "20000", "--quiet", "-f", output}, cards);
    ASSERT_FALSE(line.fault) << line.fault.message;

    int told[2], printed[2];
    ASSERT_EQ(pipe(told), 0);
    ASSERT_EQ(pipe(printed), 0);
    const pid_t child = fork();
    if (child == 0) {
        dup2(printed[1], STDOUT_FILENO);
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(125);
        runNotices notices;
        notices.writtenInPlace = [&](const std::string& name) {
            const std::string said = name + "\n" + readFile(name);
            if (write(told[1], said.data(), said.size()) != static_cast<ssize_t>(said.size())) _exit(124);
        };
        const failure failed = writeDataset(line.plan, numberOrigin::libcRand, notices);
        fflush(stdout);
        _exit(failed.status);
    }
    close(told[1]);
    close(printed[1]);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const auto drained = [](int fd) {
        std::string text;
        char block[4096];
        for (ssize_t got; (got = read(fd, block, sizeof block)) > 0;) text.append(block, static_cast<size_t>(got));
        close(fd);
        return text;
    };
    const std::string toldText = drained(told[0]);
    const std::string printedText = drained(printed[0]);
    chmod(dir.file("locked").c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 125) << "cannot become an unprivileged user";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(toldText, output + "\nthe existing dataset\n");
    EXPECT_EQ(printedText, "");
    EXPECT_TRUE(readFile(output) == expectedDataset(cards, 20000));
}
