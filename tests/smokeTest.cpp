// The program starts, writes a dataset and ends with status 0.

#include <gtest/gtest.h>

#include "runProgram.h"

TEST(Smoke, ThreeAttributesTenRecords)
{
    scratchDir dir;
    writeFile(dir.file("domains"), domainText({2, 5, 10}));
    programRun run = runTarnwell({"-a", "3", "-c", dir.file("domains"), "-r", "10", "-f", dir.file("out.csv")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(readFile(dir.file("out.csv")), expectedDataset({2, 5, 10}, 10));
}
