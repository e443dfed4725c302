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

// Without --cardinality or a domain file a required option is missing: the
// usage text, status 0. (The lists that are refused are in refusedOptionsTest.cpp.)
TEST(CardinalityList, WithoutItOrADomainFileTheUsageText)
{
    scratchDir dir;
    const programRun neither = runTarnwell({"-a", "3", "-r", "5", "-f", dir.file("out.csv")});
    EXPECT_EQ(neither.status, 0);
    EXPECT_EQ(neither.err.rfind("Wrong number of parameters\n", 0), 0u);
}
