// The 64-bit and the 32-bit programs write the same bytes for the same run.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runProgram.h"

namespace {

const std::string peer = TARNWELL_PEER_PROGRAM;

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
        scratchDir dir;
        writeFile(dir.file("domains"), domainText(shape.cardinalities));
        std::string datasets[2];
        std::string outputs[2];
        const std::string programs[2] = {TARNWELL_PROGRAM, peer};
        for (int i = 0; i < 2; ++i) {
            // The same name for both runs, so that their reports can be compared too.
            const std::string output = dir.file("out.csv");
            programRun run = runProgram(programs[i], {"tarnwell", "--nattr", std::to_string(shape.cardinalities.size()),
                                                      "--fileAttrCard", dir.file("domains"), "--nrec",
                                                      std::to_string(shape.records), "--outputfile", output});
            EXPECT_EQ(run.status, 0) << programs[i];
            EXPECT_EQ(run.err, "") << programs[i];
            outputs[i] = run.out;
            datasets[i] = readFile(output);
        }
        EXPECT_EQ(outputs[0], outputs[1]);
        EXPECT_TRUE(datasets[0] == datasets[1]) << "the datasets differ";
        EXPECT_TRUE(datasets[0] == expectedDataset(shape.cardinalities, shape.records)) << "the dataset is not the expected one";
    }
}

}  // namespace
