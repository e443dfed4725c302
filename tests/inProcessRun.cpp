// Command lines planned and written in this process.

#include "inProcessRun.h"
#include "runProgram.h"

#include <getopt.h>
#include <gtest/gtest.h>

#include "run.h"

// Runs the program's own option parsing and planning inside the test process, capturing what they
// print, and can go on to write the dataset. Parsing comes first, then the plan, then the given
// cardinalities, and the first fault stops the later steps. The writer plans the same way and
// writes only a plan without fault.
plannedLine planOf(const std::vector<std::string>& args, std::vector<uint32_t> cards)
{
    argumentVector argv(args);

    plannedLine line;
    // Moved in before planning because the plan keeps pointers into this table; a copied result
    // would still point into the original's.
    line.cards = std::move(cards);
    uint32_t numberOfAttributes = 0;
    uint64_t numberOfRecords = 0;
    std::string filename, fileCardAttrs;
    optind = 0;  // a full reset of getopt's state
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    line.missing = parse(argv.count(), argv.data(), &numberOfAttributes, &numberOfRecords,
                         filename, fileCardAttrs, line.settings);
    line.fault = line.settings.fault;
    if (!line.fault)
        line.fault = planFromRequest(numberOfAttributes, numberOfRecords, filename, fileCardAttrs, line.settings.request, line.plan);
    if (!line.fault && !line.cards.empty()) {
        // planAttributes gets a bare pointer, so the count is checked here.
        if (line.cards.size() != numberOfAttributes) ADD_FAILURE() << "cards for " << numberOfAttributes << " attributes";
        else line.fault = planAttributes(line.cards.data(), line.plan);
        line.plan.command = madeFromCommand(line.plan);
    }
    line.out = testing::internal::GetCapturedStdout();
    line.err = testing::internal::GetCapturedStderr();
    return line;
}

failure writeInProcess(const std::vector<std::string>& args, const std::vector<uint32_t>& cards, numberOrigin numbers)
{
    plannedLine line = planOf(args, cards);
    if (line.fault) return line.fault;
    return writeDataset(line.plan, numbers);
}

void partRange(uint32_t records, uint32_t shards, uint32_t shard, uint32_t& first, uint32_t& end)
{
    // Shards count from 1 and end is exclusive: 10 records in 3 shards give 0-3, 3-6, 6-10. The
    // product needs 64 bits.
    first = static_cast<uint32_t>(uint64_t{shard - 1} * records / shards);
    end = static_cast<uint32_t>(uint64_t{shard} * records / shards);
}
