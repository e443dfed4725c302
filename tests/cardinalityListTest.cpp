// --cardinality: the cardinalities on the command line, in place of a domain
// file, giving the echo and the dataset of a domain file with the same numbers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runProgram.h"

TEST(CardinalityList, TheSameRunAsADomainFileWithTheSameNumbers)
{
    const struct {
        std::string list;
        std::vector<uint32_t> domain;  // the domain file it stands for
        std::vector<std::string> more;
    } cases[] = {
        {"2,5,10", {2, 5, 10}, {}},
        {"7", {7, 7, 7}, {}},
        {"46340,1,0003", {46340, 1, 3}, {"--threads", "3"}},
        {"1000000,20,3", {1000000, 20, 3}, {"--distribution", "1=zipf:1.2,2=uniform"}},
        // Out of range: the same echo, then the same refusal.
        {"2,0,10", {2, 0, 10}, {}},
        {"2,46341,10", {2, 46341, 10}, {}},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE("--cardinality " + one.list);
        scratchDir dir;
        writeFile(dir.file("domains"), domainText(one.domain));
        std::vector<std::string> byFile{"-a", "3", "-r", "30001", "-c", dir.file("domains"), "-f", dir.file("a.csv")};
        std::vector<std::string> byList{"-a", "3", "-r", "30001", "--cardinality", one.list, "-f", dir.file("b.csv")};
        byFile.insert(byFile.end(), one.more.begin(), one.more.end());
        byList.insert(byList.end(), one.more.begin(), one.more.end());
        const programRun file = runTarnwell(byFile);
        const programRun list = runTarnwell(byList);
        EXPECT_EQ(list.status, file.status);
        EXPECT_EQ(list.err, file.err);
        std::string out = file.out;
        out.replace(out.find("a.csv"), 5, "b.csv");
        EXPECT_EQ(list.out, out);
        EXPECT_EQ(fileExists(dir.file("b.csv")), fileExists(dir.file("a.csv")));
        if (file.status == 0) {
            EXPECT_TRUE(readFile(dir.file("b.csv")) == readFile(dir.file("a.csv")));
        }
    }
}

// A list that cannot stand for the attributes, or given beside a domain
// file, ends the run before the summary, with one line.
TEST(CardinalityList, BadListsAreRefusedBeforeTheSummary)
{
    scratchDir dir;
    writeFile(dir.file("domains"), domainText({2, 5, 10}));
    const std::string needsNumbers = "a whole number from 1 to 2147483647, or a comma-separated list of them, is needed";
    const struct {
        std::vector<std::string> options;
        std::string message;
    } cases[] = {
        {{"--cardinality", "2,5"},
         "Invalid value for --cardinality: \"2,5\" (one cardinality for every attribute, or one for each of the 3 "
         "attributes, is needed)"},
        {{"--cardinality", "2,5,10,20"},
         "Invalid value for --cardinality: \"2,5,10,20\" (one cardinality for every attribute, or one for each of the 3 "
         "attributes, is needed)"},
        {{"--cardinality", "2,,10"}, "Invalid value for --cardinality: \"2,,10\" (" + needsNumbers + ")"},
        {{"--cardinality", "1e3"}, "Invalid value for --cardinality: \"1e3\" (" + needsNumbers + ")"},
        {{"--cardinality", "-1"}, "Invalid value for --cardinality: \"-1\" (" + needsNumbers + ")"},
        {{"--cardinality", "2147483648"}, "Invalid value for --cardinality: \"2147483648\" (" + needsNumbers + ")"},
        {{"--cardinality="}, "Invalid value for --cardinality: \"\" (" + needsNumbers + ")"},
        {{"--cardinality", "2,5,10", "-c", dir.file("domains")},
         "--cardinality and --fileAttrCard both give the cardinalities: give one of them"},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.message);
        std::vector<std::string> args{"-a", "3", "-r", "5", "-f", dir.file("out.csv")};
        args.insert(args.end(), one.options.begin(), one.options.end());
        const programRun run = runTarnwell(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, one.message + "\n");
        EXPECT_FALSE(fileExists(dir.file("out.csv")));
    }
    // Without either, a required option is missing: the usage text, status 0.
    const programRun neither = runTarnwell({"-a", "3", "-r", "5", "-f", dir.file("out.csv")});
    EXPECT_EQ(neither.status, 0);
    EXPECT_EQ(neither.err.rfind("Wrong number of parameters\n", 0), 0u);
}
