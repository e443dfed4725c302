// The mistakes a new user makes first: a count written as 1e6, an interval
// after a blank, lists typed with blanks. A count and an interval are read
// as before and said in one line; the blanks are no part of the items. (Two
// outputs and a compressed name for Parquet are refused: see the table of
// refused options.)

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runProgram.h"

namespace {

// A count with text after its digits is read as atoi reads it, and said so
// on standard error; the dataset and the status are those of the number read.
TEST(FirstMistakes, CountsWithTextAfterTheirDigitsAreSaid)
{
    const struct {
        std::vector<std::string> counts;
        std::string warning;  // "" for none
        uint32_t records;
    } cases[] = {
        {{"-a", "2", "-r", "1e6"}, "-r \"1e6\" is read as 1: counts are whole numbers such as 1000000\n", 1},
        {{"-a", "2", "-r", "10M"}, "-r \"10M\" is read as 10: counts are whole numbers such as 1000000\n", 10},
        {{"-a", "2", "--nrec=1,000,000"}, "-r \"1,000,000\" is read as 1: counts are whole numbers such as 1000000\n", 1},
        {{"-a", "2x", "-r", "3"}, "-a \"2x\" is read as 2: counts are whole numbers such as 10\n", 3},
        {{"-a", "2", "-r", " 7 "}, "", 7},
        {{"-a", "2", "-r", "+7"}, "", 7},
    };
    for (const auto& one : cases) {
        std::string shown;
        for (const std::string& count : one.counts) shown += " " + count;
        SCOPED_TRACE(shown);
        scratchDir dir;
        std::vector<std::string> args = one.counts;
        args.insert(args.end(), {"--cardinality", "5", "--quiet", "-f", dir.file("d.csv")});
        const programRun run = runTarnwell(args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, one.warning);
        EXPECT_TRUE(sameBytes(readFile(dir.file("d.csv")), expectedDataset({5, 5}, one.records)));
    }
}

// "--progress 5": the interval follows "=", and the 5 is a stray argument.
TEST(FirstMistakes, AProgressIntervalAfterABlankIsSaid)
{
    scratchDir dir;
    const programRun run =
        runTarnwell({"-a", "2", "--cardinality", "5", "-r", "3", "--progress", "5", "--quiet", "-f", dir.file("d.csv")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "non-option ARGV-elements: 5 \nThe non-option ARGV-elements are discarded\n");
    const std::string said =
        "--progress takes its interval after \"=\" (--progress=5): \"5\" is not read as the interval, which stays 10 s\n";
    EXPECT_EQ(run.err.substr(0, said.size()), said);
}

// Blanks around the items of a list, as "10, 20, 30" is typed, are no part of them.
TEST(FirstMistakes, ListsTypedWithBlanksAreRead)
{
    scratchDir dir;
    const programRun typed = runTarnwell({"-a", "3", "--cardinality", " 10, 20 ,30 ", "-r", "50", "--distribution",
                                          "1=uniform, 2=zipf:1", "--missing", "0, 0.5,0", "--quiet", "-f", dir.file("a.csv")});
    const programRun plain = runTarnwell({"-a", "3", "--cardinality", "10,20,30", "-r", "50", "--distribution",
                                          "1=uniform,2=zipf:1", "--missing", "0,0.5,0", "--quiet", "-f", dir.file("b.csv")});
    EXPECT_EQ(typed.status, 0) << typed.err;
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_TRUE(sameBytes(readFile(dir.file("a.csv")), readFile(dir.file("b.csv"))));
}

}  // namespace
