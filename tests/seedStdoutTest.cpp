// --seed, --stdout, the ends of the ranges of --threads, --help and --version.

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "inProcessRun.h"
#include "parse.h"
#include "runProgram.h"

namespace {

// Checks the program's seeds, thread limits, stream output, help and version, mostly by running it
// as a child. Expected bytes come from expectedDataset or from a second run that writes a file,
// and the stream tests compare standard output with that file. The pipeline tests hand whole
// scripts to a shell, so the status they examine is one that the shell reports. Each smallJob owns
// its scratch directory, so files last only as long as the test that made them.
std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    // The search goes on behind the inserted text, so a replacement that contains from is not
    // replaced again. from must not be empty, or the loop would find a match forever.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

TEST(Seed, EachSeedGivesTheRandValuesOfThatSeed)
{
    // Two chunks of cells, so that the jump-ahead generator works from the seed too.
    smallJob job({2, 9, 1, 30}, 300001);
    std::set<std::string> datasets;
    // Includes both ends of the unsigned 32-bit range and 2147483648, the first value that a
    // signed int cannot hold.
    for (uint32_t seed : {0u, 2u, 123456789u, 2147483648u, 4294967295u}) {
        SCOPED_TRACE(seed);
        const std::string expected = expectedDataset(job.cards, job.records, seed);
        programRun run =
            runTarnwell(job.args({"--seed", std::to_string(seed), "--threads", "4", "-f", job.dir.file("out")}));
        ASSERT_EQ(run.status, 0) << run.err;
        // Compared inside EXPECT_TRUE so that a mismatch does not print two whole datasets.
        EXPECT_TRUE(readFile(job.dir.file("out")) == expected);

        const std::string file = job.dir.file("rand");
        EXPECT_FALSE(writeInProcess(job.args({"--seed", std::to_string(seed), "-f", file}), job.cards));
        EXPECT_TRUE(readFile(file) == expected);
        // The set collects the expected datasets: were two of them equal, a run that confused
        // those seeds would still pass the comparisons above.
        datasets.insert(expected);
    }
    EXPECT_EQ(datasets.size(), 5u) << "two seeds gave the same dataset";
}

TEST(NewOptions, RangeEndsAreAccepted)
{
    smallJob job({3, 1000}, 2000);
    for (std::vector<std::string> options :
         {std::vector<std::string>{"--threads", "1"}, {"--threads", "1024"}, {"--threads=1024", "--seed=1"}}) {
        SCOPED_TRACE(options[0]);
        options.insert(options.end(), {"-f", job.dir.file("out")});
        programRun run = runTarnwell(job.args(options));
        ASSERT_EQ(run.status, 0) << run.err;
        // No seed is passed to expectedDataset, so the round with --seed=1 also shows that 1 gives
        // the default dataset.
        EXPECT_EQ(readFile(job.dir.file("out")), expectedDataset(job.cards, job.records));
    }
}

// The stream holds the dataset alone, byte for byte the file of a file run,
// and the reports a file run prints on standard output go to standard error.
TEST(Stdout, HoldsTheFileBytesAndTheReportsMoveToStandardError)
{
    smallJob job({2, 9, 1, 30, 46340}, 300001);
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{}, {"--shards", "3", "--shard", "2"}, {"--shards", "3", "--shard", "1"},
          {"--seed", "77", "--threads", "3"}}) {
        std::string shown;
        for (const std::string& option : extra) shown += " " + option;
        SCOPED_TRACE(shown);
        std::vector<std::string> fileArgs = extra;
        fileArgs.insert(fileArgs.end(), {"-f", job.dir.file("out")});
        programRun fileRun = runTarnwell(job.args(fileArgs));
        ASSERT_EQ(fileRun.status, 0) << fileRun.err;
        std::vector<std::string> streamArgs = extra;
        streamArgs.push_back("--stdout");
        programRun streamRun = runTarnwell(job.args(streamArgs));
        ASSERT_EQ(streamRun.status, 0) << streamRun.err;
        EXPECT_TRUE(streamRun.out == readFile(job.dir.file("out")))
            << streamRun.out.size() << " bytes on standard output";
        // The reports name the output, so the file's path is exchanged for the stream's label
        // before the texts are compared.
        EXPECT_EQ(streamRun.err, replaceAll(fileRun.out, job.dir.file("out"), "(standard output)"));
    }
}

TEST(Stdout, PipedIntoACompressorAndCmp)
{
    smallJob job({5, 1000, 2}, 400000);
    const std::string file = job.dir.file("file.csv");
    ASSERT_EQ(runTarnwell(job.args({"-f", file})).status, 0);
    // Without pipefail a pipeline's status is that of its last command, and a failing run ahead of
    // zstd would go unnoticed. In the second pipeline cmp reads the stream as "-" and fails at the
    // first differing byte.
    const std::string script = "set -o pipefail; cd " + shellQuoted(job.dir.path) + " && " + job.command({"--stdout"}) +
                               " 2>/dev/null | zstd -q -c | zstd -d -q -c > piped.csv && " +
                               job.command({"--stdout"}) + " 2>/dev/null | cmp - file.csv";
    programRun run = runProgram("/bin/bash", {"bash", "-c", script});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(readFile(job.dir.file("piped.csv")) == readFile(file));
}

// A reader that stops early: the run ends with a non-zero status and writes
// nothing but its usual reports, whether SIGPIPE kills it or is ignored.
TEST(Stdout, ClosedPipeEndsTheRunQuietly)
{
    // Three million records take far more bytes than a pipe holds, so the program is still writing
    // when head has left.
    smallJob job({3}, 3000000);
    programRun whole = runTarnwell(job.args({"--stdout"}));
    ASSERT_EQ(whole.status, 0);
    // An ignored signal stays ignored across exec, so after the trap the program gets a failed
    // write instead of being killed.
    for (const std::string sigpipe : {"", "trap '' PIPE; "}) {
        SCOPED_TRACE(sigpipe.empty() ? "SIGPIPE as inherited" : "SIGPIPE ignored");
        // PIPESTATUS must be read right after the pipeline, as the next command overwrites it. Its
        // first element is the program's status, 141 (128 + 13) if SIGPIPE killed it.
        const std::string script = sigpipe + "cd " + shellQuoted(job.dir.path) + " && " + job.command({"--stdout"}) +
                                   " 2>err.txt | head -c 100 > head.txt; echo \"${PIPESTATUS[0]}\"";
        programRun run = runProgram("/bin/bash", {"bash", "-c", script});
        // This is the status of the closing echo; the program's own status is in run.out.
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out, "0\n");
        EXPECT_EQ(readFile(job.dir.file("err.txt")), whole.err);
        EXPECT_EQ(readFile(job.dir.file("head.txt")), whole.out.substr(0, 100));
    }
}

TEST(Stdout, OtherWriteFailuresAreReported)
{
    smallJob job({3, 4}, 10000);
    // Every write to /dev/full fails with ENOSPC, which gives a full disk without filling one.
    const std::string script = job.command({"--stdout"}) + " > /dev/full";
    programRun run = runProgram("/bin/sh", {"sh", "-c", script});
    EXPECT_EQ(run.status, 2);
    const std::string lastLine = "Cannot write the file: (standard output): " + std::string(strerror(ENOSPC)) + "\n";
    // Guards the subtraction below, which would wrap around if the error text were shorter than
    // the line. Only the end is compared because the usual reports come before it.
    ASSERT_GE(run.err.size(), lastLine.size()) << run.err;
    EXPECT_EQ(run.err.substr(run.err.size() - lastLine.size()), lastLine);
}

TEST(Help, ListsEveryOptionOnStandardOutput)
{
    programRun run = runTarnwell({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // Names come from the parser's own table, so an option added there without a help text fails
    // here.
    for (const optionFacts& option : optionTable()) {
        const std::string name = std::string("--") + option.name;
        EXPECT_TRUE(mentionsOption(run.out, name)) << name << " missing from:\n" << run.out;
        // A letter of 0 marks an option that has no short form.
        if (option.letter != 0) {
            EXPECT_TRUE(mentionsOption(run.out, std::string("-") + option.letter)) << option.letter;
        }
    }
}

TEST(Version, PrintsNameAndVersion)
{
    programRun run = runTarnwell({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // "tarnwell" and a dotted version number, on one line.
    const std::string name = "tarnwell ";
    ASSERT_EQ(run.out.substr(0, name.size()), name) << run.out;
    const std::string version = run.out.substr(name.size());
    // The shortest text that fits is like "1.2" and its newline, four characters; stopping here
    // also protects the accesses to version[0] and back().
    ASSERT_GE(version.size(), 4u) << run.out;
    EXPECT_TRUE(isdigit(static_cast<unsigned char>(version[0]))) << run.out;
    // The first character that is neither digit nor dot must be the last one: in "1.2.0" with its
    // newline that is index 5 of 6 characters. Text after the number or a second line would move
    // it forward.
    EXPECT_EQ(version.find_first_not_of("0123456789."), version.size() - 1) << run.out;
    EXPECT_NE(version.find('.'), std::string::npos) << run.out;
    EXPECT_EQ(version.back(), '\n');
}
