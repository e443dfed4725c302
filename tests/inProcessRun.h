// A command line taken in this process as main takes it, up to its run plan,
// and the dataset of such a plan written with a chosen source of numbers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "failure.h"
#include "parse.h"
#include "plan/planRun.h"
#include "randomStream.h"

struct plannedLine {
    unsigned missing = 99;  // what parse answered
    commandLine settings;
    runPlan plan;
    failure fault;          // of the options or of the plan
    std::string out;        // what parse and planning printed
    std::string err;
    std::vector<uint32_t> cards;  // the cardinality table, which the plan points into
};

// Parses args (after argv[0]) and plans the run from the options and, when
// cards is not empty, from those cardinalities.
plannedLine planOf(const std::vector<std::string>& args, std::vector<uint32_t> cards = {});

// Writes the dataset of a command line (-c, the domain file, is not read:
// cards stand in for it) with its numbers from numbers; fails as the run
// fails, or with the fault of its plan.
failure writeInProcess(const std::vector<std::string>& args, const std::vector<uint32_t>& cards,
                       numberOrigin numbers = numberOrigin::libcRand);

// The records of part shard of shards of a dataset of records, as the README
// gives them: floor((K - 1) R / N) to floor(K R / N) - 1.
void partRange(uint32_t records, uint32_t shards, uint32_t shard, uint32_t& first, uint32_t& end);
