// Every registered record format, distribution and compressor, together, on
// the same small shapes: each run's output against the values computed here
// from rand() after srand(1) and each distribution's rule as the README
// gives it, written by this test's own idea of each format. A variant that
// is added to a registry is run here by that line alone; it needs its rule
// (or its writer, or its decoder) below, or this test says so.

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
#include "formats/recordFormat.h"
#include "inProcessRun.h"
#include "runProgram.h"
#include "unpack.h"

namespace {

// The item that a distribution is run with here: its name, with a parameter
// where it takes one; a roll-up's and a follow item's is made from the
// attribute of the largest cardinality (K below), which is not one itself
// (follow:K:1, every cell following); weights:@ reads a file written for
// its attribute's cardinality.
const std::map<std::string, std::string> itemOfDistribution = {
    {"linear", "linear"},
    {"uniform", "uniform"},
    {"zipf", "zipf:1.2"},
    {"normal", "normal:3:2.5"},
    {"geometric", "geometric:0.3"},
    {"weights", "weights:@"},
    {"sorted", "sorted"},
    {"cycle", "cycle"},
    {"rollup", "rollup:K"},
    {"follow", "follow:K:1"},
};

// The weights file of a cardinality: w_k = k mod 3 (value 3 never drawn, 1 twice as rare as 2).
std::string weightFile(const scratchDir& dir, uint32_t c)
{
    const std::string name = dir.file("weights-" + std::to_string(c));
    std::string text;
    for (uint32_t k = 1; k <= c; ++k) text += std::to_string(k % 3) + "\n";
    if (c == 1) text = "5\n";
    writeFile(name, text);
    return name;
}

// W_1..W_c of zipf:S, from scripts/zipf-weights (the README's rule in
// Python), or of normal:MEAN:SD and geometric:P from
// scripts/normal-geometric-weights.
std::vector<uint64_t> scriptTotals(const char* script, uint32_t c, const std::string& parameter)
{
    const programRun run = runProgram("/bin/sh", {"sh", "-c", "exec python3 \"$0\" --totals \"$1\" \"$2\"",
                                                  std::string(TARNWELL_SOURCE_DIR) + "/scripts/" + script,
                                                  std::to_string(c), parameter});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<uint64_t> totals{0};
    std::istringstream lines(run.out);
    for (uint64_t total; lines >> total;) totals.push_back(total);
    EXPECT_EQ(totals.size(), size_t{c} + 1);
    return totals;
}

// The value that number x gives an attribute of cardinality c under item,
// in record i (from 0) of records.
struct valueRule {
    std::string name;
    uint32_t c;
    uint64_t records = 0;
    std::vector<uint64_t> totals;  // zipf, normal, geometric: W_0..W_c; weights: the file's running totals
    size_t from = 0;               // rollup, follow: the attribute's index, whose value v gives ceil(v c / its cardinality)

    uint32_t value(uint32_t x, uint64_t i) const
    {
        if (name == "sorted") return static_cast<uint32_t>(i * c / records + 1);
        if (name == "cycle") return static_cast<uint32_t>(i % c + 1);
        if (name == "weights") {
            // x onto [0, W): floor(x W / 2^31), W small here.
            const uint64_t onto = uint64_t{x} * totals.back() >> 31;
            return static_cast<uint32_t>(std::upper_bound(totals.begin(), totals.end(), onto) - totals.begin());
        }
        if (name == "linear") {
            const uint32_t casuale = x % (c * (c + 1) / 2) + 1;
            uint32_t v = 1;
            while (v * (v + 1) / 2 < casuale) ++v;
            return v;
        }
        if (name == "uniform") return static_cast<uint32_t>(uint64_t{x} * c / (uint64_t{1} << 31) + 1);
        return static_cast<uint32_t>(std::upper_bound(totals.begin(), totals.end(), uint64_t{x}) - totals.begin());
    }
};

valueRule ruleOf(const std::string& item, uint32_t c, uint64_t records)
{
    const std::string name = item.substr(0, item.find(':'));
    valueRule rule{name, c, records, {}};
    if (name == "zipf") rule.totals = scriptTotals("zipf-weights", c, item.substr(5));
    else if (name == "normal" || name == "geometric") rule.totals = scriptTotals("normal-geometric-weights", c, item);
    else if (name == "rollup" || name == "follow") rule.from = std::stoul(item.substr(name.size() + 1)) - 1;
    else if (name == "weights") {
        rule.totals = {0};
        for (const uint64_t w : [&] {
                 std::vector<uint64_t> ws;
                 std::istringstream lines(readFile(item.substr(8)));
                 for (uint64_t v; lines >> v;) ws.push_back(v);
                 return ws;
             }())
            rule.totals.push_back(rule.totals.back() + w);
    } else if (name != "linear" && name != "uniform" && name != "sorted" && name != "cycle")
        ADD_FAILURE() << "no rule here for the distribution " << name;
    if (rule.totals.size() == 1) rule.totals.clear();
    return rule;
}

// The values of records [first, end), record after record; a roll-up's
// number is drawn and dropped, and a follow item's (every cell following).
std::vector<uint32_t> valuesOf(const std::vector<valueRule>& rules, uint32_t first, uint32_t end)
{
    std::vector<uint32_t> values;
    std::vector<uint32_t> record(rules.size());
    srand(1);
    for (uint32_t r = 0; r < end; ++r) {
        for (size_t a = 0; a < rules.size(); ++a) record[a] = rules[a].value(static_cast<uint32_t>(rand()), r);
        for (size_t a = 0; a < rules.size(); ++a) {
            const valueRule& rule = rules[a];
            if (rule.name != "rollup" && rule.name != "follow") continue;
            const uint64_t v = record[rule.from];
            const uint64_t cK = rules[rule.from].c;
            record[a] = static_cast<uint32_t>((v * rule.c + cK - 1) / cK);
        }
        if (r >= first) values.insert(values.end(), record.begin(), record.end());
    }
    return values;
}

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
    std::vector<std::vector<std::string>> lists;
    std::vector<std::string> names;
    for (const distributionEntry* entry : distributionRegistry()) {
        auto item = itemOfDistribution.find(entry->name);
        if (item == itemOfDistribution.end()) {
            ADD_FAILURE() << "no item here for the distribution " << entry->name;
            continue;
        }
        std::string name = item->second;
        if (entry->fromAttribute) name.replace(name.find('K'), 1, std::to_string(k + 1));
        lists.emplace_back(attributes, name);
        if (entry->fromAttribute) lists.back()[k] = "linear";
        names.push_back(name);
    }
    std::vector<std::string> mixed;
    for (size_t a = 0; a < attributes; ++a) mixed.push_back(names[a % names.size()]);
    if (mixed[k].rfind("rollup", 0) == 0 || mixed[k].rfind("follow", 0) == 0) mixed[k] = "uniform";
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
    if (runShell("command -v python3 >/dev/null").status != 0) GTEST_SKIP() << "no python3 for the Zipf rule";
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
        for (std::vector<std::string> items : distributionColumns(shape.cards)) {
            for (size_t a = 0; a < attributes; ++a)
                if (items[a] == "weights:@") items[a] = "weights:" + weightFile(job.dir, shape.cards[a]);
            const std::string list = listOf(items);
            SCOPED_TRACE("--distribution " + list);
            std::vector<valueRule> rules;
            for (size_t a = 0; a < attributes; ++a) rules.push_back(ruleOf(items[a], shape.cards[a], shape.records));
            const std::vector<uint32_t> values = valuesOf(rules, 0, shape.records);
            // The parts of three: their values, for the formats whose parts join.
            std::vector<std::vector<uint32_t>> partValues;
            for (uint32_t part = 1; part <= 3; ++part) {
                uint32_t first, end;
                partRange(shape.records, 3, part, first, end);
                partValues.push_back(valuesOf(rules, first, end));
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
