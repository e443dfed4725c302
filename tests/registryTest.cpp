// Every registered record format, distribution and compressor, together, on
// the same small shapes: each run's output against the values computed here
// from rand() after srand(1) and each distribution's rule as the README
// gives it, written by this test's own idea of each format. A variant that
// is added to a registry is run here by that line alone; it needs its rule
// (in expectedValues.cpp), its writer or its decoder below, or this test says so.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "compressors/compressor.h"
#include "distributions/distribution.h"
#include "expectedValues.h"
#include "formats/recordFormat.h"
#include "inProcessRun.h"
#include "runProgram.h"
#include "unpack.h"

namespace {

// The item that a distribution is run with here: its name, with a parameter
// where it takes one; a roll-up's is made from the attribute of the largest
// cardinality (K below), which is not one itself.
const std::map<std::string, std::string> itemOfDistribution = {
    {"linear", "linear"},
    {"uniform", "uniform"},
    {"zipf", "zipf:1.2"},
    {"rollup", "rollup:K"},
};

// The text of records of values, as the format writes them.
std::string textOf(const std::string& format, size_t attributes, const std::vector<uint32_t>& values, bool header)
{
    std::string text;
    if (format == "csv") {
        for (size_t a = 0; header && a < attributes; ++a) text += "Attr" + std::to_string(a + 1) + (a + 1 < attributes ? "," : "\n");
        for (size_t i = 0; i < values.size(); ++i)
            text += std::to_string(values[i]) + ((i + 1) % attributes != 0 ? "," : "\n");
    } else if (format == "jsonl") {
        for (size_t i = 0; i < values.size(); ++i) {
            const size_t a = i % attributes;
            text += std::string(a == 0 ? "{" : ",") + "\"Attr" + std::to_string(a + 1) + "\":" + std::to_string(values[i]);
            if (a + 1 == attributes) text += "}\n";
        }
    } else {
        ADD_FAILURE() << "no writer here for the format " << format;
    }
    return text;
}

std::vector<const compressorEntry*> compressorsAndPlain()
{
    std::vector<const compressorEntry*> all{nullptr};
    for (const compressorEntry* entry : compressorRegistry()) {
        if (entry->pagesOnly) continue;  // compresses Parquet's pages: see parquetTest.cpp
        if (std::string(entry->name) != "zstd" && std::string(entry->name) != "gzip")
            ADD_FAILURE() << "no decoder here for the compressor " << entry->name;
        all.push_back(entry);
    }
    return all;
}

// Each distribution on every attribute (a roll-up on every one but K, which
// is linear), then all of them mixed, one to an attribute (K not a roll-up).
std::vector<std::vector<std::string>> distributionColumns(const std::vector<uint32_t>& cards)
{
    const size_t attributes = cards.size();
    const size_t k = static_cast<size_t>(std::max_element(cards.begin(), cards.end()) - cards.begin());
    const std::string rollup = "rollup:" + std::to_string(k + 1);
    std::vector<std::vector<std::string>> lists;
    std::vector<std::string> names;
    for (const distributionEntry* entry : distributionRegistry()) {
        auto item = itemOfDistribution.find(entry->name);
        if (item == itemOfDistribution.end()) {
            ADD_FAILURE() << "no item here for the distribution " << entry->name;
            continue;
        }
        const std::string name = entry->fromAttribute ? rollup : item->second;
        lists.emplace_back(attributes, name);
        if (entry->fromAttribute) lists.back()[k] = "linear";
        names.push_back(name);
    }
    std::vector<std::string> mixed;
    for (size_t a = 0; a < attributes; ++a) mixed.push_back(names[a % names.size()]);
    EXPECT_EQ(mixed[k].rfind("rollup", 0), std::string::npos) << "K must not be a roll-up here";
    lists.push_back(mixed);
    return lists;
}

std::string listOf(const std::vector<std::string>& items)
{
    std::string list;
    for (size_t a = 0; a < items.size(); ++a) {
        if (a > 0) list += ',';
        list += std::to_string(a + 1) + "=" + items[a];
    }
    return list;
}

}  // namespace

TEST(Registries, EveryFormatDistributionAndCompressorWritesTheRuleValues)
{
    const struct {
        const char* what;
        std::vector<uint32_t> cards;
        uint32_t records;
    } shapes[] = {
        {"a few records", {3, 20, 7, 1}, 50},
        // Several chunks, records across their ends.
        {"several chunks", {1000, 2, 999, 45, 5}, 120001},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.what);
        smallJob job(shape.cards, shape.records);
        const size_t attributes = shape.cards.size();
        for (const std::vector<std::string>& items : distributionColumns(shape.cards)) {
            const std::string list = listOf(items);
            SCOPED_TRACE("--distribution " + list);
            const std::vector<columnRule> rules = rulesOf(shape.cards, list);
            const std::vector<uint32_t> values = ruleValues(rules, 0, shape.records);
            // The parts of three: their values, for the formats whose parts join.
            std::vector<std::vector<uint32_t>> partValues;
            for (uint32_t part = 1; part <= 3; ++part) {
                uint32_t first, end;
                partRange(shape.records, 3, part, first, end);
                partValues.push_back(ruleValues(rules, first, end));
            }
            for (const formatEntry* format : formatRegistry()) {
                if (format->groups != nullptr) continue;  // written in row groups: see parquetTest.cpp
                const std::string whole = textOf(format->name, attributes, values, format->hasHeader);
                for (const compressorEntry* compressor : compressorsAndPlain()) {
                    SCOPED_TRACE(std::string("--to ") + format->name + " --compress " + nameOf(compressor));
                    const std::vector<std::string> options{"--to", format->name, "--compress", nameOf(compressor),
                                                           "--distribution", list, "--quiet"};
                    for (const char* threads : {"1", "3"}) {
                        std::vector<std::string> more = options;
                        more.insert(more.end(), {"--threads", threads, "-f", job.dir.file("out")});
                        const programRun run = runTarnwell(job.args(more));
                        ASSERT_EQ(run.status, 0) << run.err;
                        std::string why;
                        EXPECT_TRUE(sameBytes(unpacked(compressor, readFile(job.dir.file("out")), &why), whole))
                            << "--threads " << threads << " " << why;
                    }
                    if (!format->partsJoin) continue;
                    std::string joined;
                    for (uint32_t part = 1; part <= 3; ++part) {
                        std::vector<std::string> more = options;
                        more.insert(more.end(), {"--shards", "3", "--shard", std::to_string(part), "-f",
                                                 job.dir.file("part")});
                        const programRun run = runTarnwell(job.args(more));
                        ASSERT_EQ(run.status, 0) << run.err;
                        const std::string bytes = readFile(job.dir.file("part"));
                        std::string why;
                        EXPECT_TRUE(sameBytes(unpacked(compressor, bytes, &why),
                                              textOf(format->name, attributes, partValues[part - 1],
                                                     format->hasHeader && part == 1)))
                            << "part " << part << " " << why;
                        joined += bytes;
                    }
                    std::string why;
                    EXPECT_TRUE(sameBytes(unpacked(compressor, joined, &why), whole)) << "the parts joined " << why;
                }
                // The same from this process's rand(), drawn on one thread.
                const std::string file = job.dir.file("rand");
                std::vector<std::string> more{"--to", format->name, "--distribution", list, "--quiet", "-f", file};
                const failure failed = writeInProcess(job.args(more), shape.cards);
                EXPECT_FALSE(failed) << failed.message;
                EXPECT_TRUE(sameBytes(readFile(file), whole)) << "drawn from rand() with --to " << format->name;
            }
        }
    }
}
