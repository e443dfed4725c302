// Datasets beyond 2^32 records: a part far into one (past 2^32 records and
// cells, up to the last part of 2^63 - 1 records) holds the records that a
// single run writes there, on both targets, and is made without drawing what
// comes before it.
//
// The expected numbers come from glibc's generator written here from its
// published recurrence, moved ahead by powers of its 31 x 31 step matrix: an
// arithmetic of its own, checked against this process's rand() after srand(1),
// and sharing nothing with the program's jump by polynomials.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "expectedValues.h"
#include "runProgram.h"

namespace {

constexpr int lag = 31;

// The words r[i - 31] .. r[i - 1] before word i of glibc's random_r (TYPE_3):
// r[0] = seed, r[i] = 16807 r[i - 1] mod (2^31 - 1) for i < 31,
// r[i] = r[i - 31] for i = 31 to 33, then r[i] = r[i - 31] + r[i - 3] mod
// 2^32; the k-th number of rand() is r[k + 344] >> 1.
struct referenceState {
    uint32_t words[lag];
};

uint32_t stepReference(referenceState& state)
{
    const uint32_t next = state.words[0] + state.words[lag - 3];
    for (int j = 0; j + 1 < lag; ++j) state.words[j] = state.words[j + 1];
    state.words[lag - 1] = next;
    return next >> 1;
}

// The state before the first number of rand() after srand(seed).
referenceState seededReference(uint32_t seed)
{
    std::vector<uint32_t> r(344);
    r[0] = seed == 0 ? 1 : seed;
    for (int i = 1; i < 31; ++i) r[i] = static_cast<uint32_t>(uint64_t{16807} * r[i - 1] % 2147483647);
    for (int i = 31; i < 34; ++i) r[i] = r[i - 31];
    for (int i = 34; i < 344; ++i) r[i] = r[i - 31] + r[i - 3];
    referenceState state;
    for (int j = 0; j < lag; ++j) state.words[j] = r[344 - lag + j];
    return state;
}

struct stepMatrix {
    uint32_t m[lag][lag];
};

stepMatrix times(const stepMatrix& a, const stepMatrix& b)
{
    stepMatrix p{};
    for (int i = 0; i < lag; ++i)
        for (int k = 0; k < lag; ++k) {
            const uint32_t aik = a.m[i][k];
            if (aik == 0) continue;
            for (int j = 0; j < lag; ++j) p.m[i][j] += aik * b.m[k][j];
        }
    return p;
}

// The state n numbers later: the state vector times the n-th power of the
// matrix of one step, found by squaring.
referenceState jumpedReference(const referenceState& state, uint64_t n)
{
    stepMatrix step{};
    for (int j = 0; j + 1 < lag; ++j) step.m[j][j + 1] = 1;
    step.m[lag - 1][0] = 1;
    step.m[lag - 1][lag - 3] = 1;
    stepMatrix power{};
    for (int j = 0; j < lag; ++j) power.m[j][j] = 1;
    for (; n != 0; n >>= 1) {
        if (n & 1) power = times(step, power);
        step = times(step, step);
    }
    referenceState moved{};
    for (int i = 0; i < lag; ++i)
        for (int j = 0; j < lag; ++j) moved.words[i] += power.m[i][j] * state.words[j];
    return moved;
}

// The CSV lines of records [first, first + count) of a dataset of these
// cardinalities, seed 1, without the header.
std::string expectedRecords(const std::vector<uint32_t>& cards, uint64_t first, uint64_t count)
{
    referenceState state = jumpedReference(seededReference(1), first * cards.size());
    std::string text;
    for (uint64_t record = 0; record < count; ++record)
        for (size_t a = 0; a < cards.size(); ++a)
            text += std::to_string(linearRuleValue(stepReference(state), cards[a])) + (a + 1 < cards.size() ? "," : "\n");
    return text;
}

TEST(LargeCounts, TheReferenceGeneratorIsLibcsRand)
{
    srand(1);
    referenceState state = seededReference(1);
    for (int i = 0; i < 1000000; ++i) ASSERT_EQ(stepReference(state), static_cast<uint32_t>(rand())) << "number " << i;
    // The jump lands where stepping does.
    referenceState stepped = seededReference(1);
    for (uint64_t i = 0; i < 12345679; ++i) stepReference(stepped);
    referenceState jumped = jumpedReference(seededReference(1), 12345679);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(stepReference(jumped), stepReference(stepped)) << "number " << i;
}

// Whole parts far into large datasets, and the start of the last part of the
// largest one (2^31 records of it; the test reads the first and closes the pipe).
TEST(LargeCounts, PartsFarIntoADatasetHoldTheSingleRunsRecords)
{
    const uint64_t most = 9223372036854775807u;
    const uint32_t allShards = 4294967295u;
    // With records a multiple q of the parts, part k is records (k - 1) q to k q - 1.
    const struct {
        const char* what;
        std::vector<uint32_t> cards;
        uint64_t records;
        uint32_t shards, shard;
        uint64_t first, count;  // the part's records that the test reads
        uint64_t last;          // of the part, as the part line names it
    } parts[] = {
        {"past 2^32 cells, below 2^32 records", {7, 46340, 2}, 4000000000u, 2000000, 1500000,
         uint64_t{1499999} * 2000, 2000, uint64_t{1500000} * 2000 - 1},
        {"past 2^32 records", {7, 46340, 2}, uint64_t{allShards} * 2095, allShards, 3000000,
         uint64_t{2999999} * 2095, 2095, uint64_t{3000000} * 2095 - 1},
        {"the last part of a dataset of 2^63 - 1 records", {46340}, most, allShards, allShards,
         // floor((N - 1) R / N) = (N - 1) q + r - 1 for R = q N + r, 0 < r < N
         (most / allShards) * (allShards - 1) + most % allShards - 1, 3000, most - 1},
    };
    scratchDir dir;
    for (const auto& part : parts) {
        writeFile(dir.file("domains"), domainText(part.cards));
        const std::string expected = expectedRecords(part.cards, part.first, part.count);
        for (const std::string& program : programsOfBothTargets()) {
            SCOPED_TRACE(std::string(part.what) + ", " + program);
            const std::string command = shellQuoted(program) + " -a " + std::to_string(part.cards.size()) + " -c " +
                                        shellQuoted(dir.file("domains")) + " -r " + std::to_string(part.records) +
                                        " --shards " + std::to_string(part.shards) + " --shard " +
                                        std::to_string(part.shard) + " --stdout 2>" + shellQuoted(dir.file("err")) +
                                        " | head -n " + std::to_string(part.count);
            programRun run = runShell(command);
            EXPECT_EQ(run.status, 0);
            EXPECT_TRUE(run.out == expected) << "the part's records differ from the single run's\n"
                                             << run.out.substr(0, 200) << "\nexpected\n" << expected.substr(0, 200);
            const std::string partLine = "Part " + std::to_string(part.shard) + " of " + std::to_string(part.shards) +
                                         ": records " + std::to_string(part.first) + " to " +
                                         std::to_string(part.last) + "\n";
            const std::string err = readFile(dir.file("err"));
            EXPECT_NE(err.find(summaryLines("(standard output)", std::to_string(part.cards.size()),
                                            std::to_string(part.records)) + partLine),
                      std::string::npos)
                << err;
        }
    }
}

}  // namespace
