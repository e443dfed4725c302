// The distributions sorted, cycle, weights:FILE, normal:MEAN:SD, geometric:P
// and follow:K:P, run as a user runs them: each cell the value of its rule
// (computed here from rand() after srand(1)), whatever the threads and parts;
// frequencies that follow the weights; sorted columns that stay sorted across
// parts; follow items that agree with K in P of the records; both targets'
// bytes; and the refusals of bad items and weight files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "runProgram.h"

namespace {

// Expected datasets are worked out in this process and compared with the files the program writes.
// A shape's rules pass through valuesOf and csvOf to give the expected bytes, while a run turns
// the same cardinalities and list into arguments and hands back the file's text. Where the outcome
// is a matter of chance, parsedValues turns that text back into numbers, and counts are held to
// five standard deviations. The refusal tests compare exit status and the whole of standard error
// instead. An empty peer path skips the comparison of the two targets.
const std::string peer = TARNWELL_PEER_PROGRAM;

// The rules of tests/expectedValues.h, made for one attribute; the records
// of the whole dataset are set by valuesOf.
using rule = columnRule;
rule uniformRule(uint32_t c) { return {ruleKind::uniform, c, nullptr, 0}; }
rule sortedRule(uint32_t c) { return {ruleKind::sorted, c, nullptr, 0}; }
rule cycleRule(uint32_t c) { return {ruleKind::cycle, c, nullptr, 0}; }
// The source column counts from 0 while a list counts attributes from 1, so an item 2=follow:1:1
// is matched by a roll-up from 0.
rule rollupRule(uint32_t c, size_t from) { return {ruleKind::rollup, c, nullptr, from}; }
rule tableRule(uint32_t c, const std::string& item)
{
    // The running totals are held through a shared pointer to const, so copies of a rule, such as
    // those valuesOf takes, share one table instead of duplicating it.
    return {ruleKind::table, c, std::make_shared<const std::vector<uint64_t>>(scriptRunningTotals(c, item)), 0};
}

rule weightsRule(const std::vector<uint64_t>& weights)
{
    // The leading 0 makes the table one longer than the weights, so the weight of value v is
    // totals[v] - totals[v - 1]. Weights 0, 5, 3 give 0, 0, 5, 8: value 1 has an empty span and
    // can't be drawn. The sum must fit in 64 bits, as nothing here checks it.
    std::vector<uint64_t> totals{0};
    for (const uint64_t w : weights) totals.push_back(totals.back() + w);
    return {ruleKind::weights, static_cast<uint32_t>(weights.size()), std::make_shared<const std::vector<uint64_t>>(totals), 0};
}

// The values of records [first, end) of a dataset of records records.
std::vector<uint32_t> valuesOf(std::vector<rule> rules, uint64_t records, uint64_t first, uint64_t end)
{
    // The count of the whole dataset goes in even when just a slice is asked for, because a sorted
    // value depends on the record's place in the whole. The rules are taken by value, so the
    // caller's are left as they were.
    for (rule& each : rules) each.records = records;
    return ruleValues(rules, first, end);
}

std::string csvOf(const std::vector<uint32_t>& values, size_t attributes, bool header)
{
    std::string text;
    // The header flag sits in the loop's condition, so without a header the loop never starts. The
    // last name takes the line end in place of a comma.
    for (size_t a = 0; header && a < attributes; ++a) text += "Attr" + std::to_string(a + 1) + (a + 1 < attributes ? "," : "\n");
    // Values lie flat, record after record, so a line ends where k + 1 is a multiple of the
    // attributes: with three of them, after k = 2, 5, 8.
    for (size_t k = 0; k < values.size(); ++k) text += std::to_string(values[k]) + ((k + 1) % attributes ? "," : "\n");
    return text;
}

// The values of a CSV with a header line, record after record.
std::vector<uint32_t> parsedValues(const std::string& text)
{
    std::vector<uint32_t> values;
    // One header line is skipped, no more, so parts that each carry a header have to be parsed one
    // by one and not joined first.
    size_t at = text.find('\n') + 1;
    while (at < text.size()) {
        // An empty cell comes out as 0, which is no legal value since values start at 1; "5,,7"
        // reads as 5, 0, 7. Tests that check for values below 1 therefore catch empty cells too.
        uint32_t v = 0;
        while (text[at] >= '0' && text[at] <= '9') v = v * 10 + static_cast<uint32_t>(text[at++] - '0');
        values.push_back(v);
        // Steps over the single comma or line end that stopped the digits. Reading text[at] at the
        // very end is fine, as a std::string yields a null character there.
        ++at;
    }
    return values;
}

std::string weightText(const std::vector<uint64_t>& weights)
{
    std::string text;
    for (const uint64_t w : weights) text += std::to_string(w) + "\n";
    return text;
}

// A run of --cardinality cards with a --distribution list, its output in the job's directory.
struct run {
    scratchDir dir;
    std::vector<uint32_t> cards;
    uint64_t records;
    run(std::vector<uint32_t> cardinalities, uint64_t numberOfRecords) : cards(std::move(cardinalities)), records(numberOfRecords) {}
    // The cardinalities fix both the attribute count and the --cardinality list, so the two can't
    // disagree. Arguments in more go after the common ones.
    std::vector<std::string> args(const std::string& list, const std::vector<std::string>& more) const
    {
        std::string cardList;
        for (size_t a = 0; a < cards.size(); ++a) {
            if (a > 0) cardList += ',';
            cardList += std::to_string(cards[a]);
        }
        std::vector<std::string> all{"-a", std::to_string(cards.size()), "--cardinality", cardList, "-r",
                                     std::to_string(records), "--distribution", list, "--quiet"};
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }
    std::string dataset(const std::string& list, std::vector<std::string> more = {}) const
    {
        // Each call writes the same out.csv, and the text is returned by value, so a caller can
        // keep several results although the file is replaced. A failed run is reported but does
        // not stop the test here.
        more.insert(more.end(), {"-f", dir.file("out.csv")});
        const programRun done = runTarnwell(args(list, more));
        EXPECT_EQ(done.status, 0) << done.err;
        EXPECT_EQ(done.err, "");
        return readFile(dir.file("out.csv"));
    }
};

struct ruleShape {
    const char* what;
    std::vector<uint32_t> cards;
    uint64_t records;
    std::string list;                // "@" stands for the weight file's name
    std::vector<uint64_t> weights;   // of the weight file, if any
    // A plain function pointer is enough because the lambdas below capture nothing. The shape is
    // passed in so that a case can build its rules from its own weights instead of repeating them.
    std::vector<rule> (*rules)(const ruleShape&);
};

// Every cell is its rule's value, on one thread and several, and the parts
// of three join to the whole.
TEST(MoreDistributions, EveryCellIsItsRulesValueWhateverTheThreadsAndParts)
{
    // Three weights of about 2^62 bring the total to 3 * 2^62 + 12347, above 2^63 yet below 2^64,
    // so the running totals use the top bit without wrapping.
    const uint64_t nearTop = uint64_t{1} << 62;
    const ruleShape shapes[] = {
        {"sorted: fewer, as many and more values than records", {7, 1000, 1, 2000000000}, 70001, "sorted", {},
         [](const ruleShape&) { return std::vector<rule>{sortedRule(7), sortedRule(1000), sortedRule(1), sortedRule(2000000000)}; }},
        {"cycle", {3, 1000, 1, 2147483647}, 70001, "cycle", {},
         [](const ruleShape&) { return std::vector<rule>{cycleRule(3), cycleRule(1000), cycleRule(1), cycleRule(2147483647)}; }},
        {"normal: the mean inside, outside, below 1, a tiny and a wide SD", {1000, 50, 20, 10, 100000}, 30001,
         "1=normal:500:100,2=normal:80.5:3,3=normal:-7.25:4.125,4=normal:5:0.001,5=normal:0:2147483647", {},
         [](const ruleShape&) {
             // Table rules are built from the item's own text and the attribute's cardinality, so
             // these strings and numbers must be kept in step with the list and the cards above.
             return std::vector<rule>{tableRule(1000, "normal:500:100"), tableRule(50, "normal:80.5:3"),
                                      tableRule(20, "normal:-7.25:4.125"), tableRule(10, "normal:5:0.001"),
                                      tableRule(100000, "normal:0:2147483647")};
         }},
        {"geometric", {1000, 1000, 30}, 30001, "1=geometric:0.01,2=geometric:0.999999999,3=geometric:0.000000001", {},
         [](const ruleShape&) {
             return std::vector<rule>{tableRule(1000, "geometric:0.01"), tableRule(1000, "geometric:0.999999999"),
                                      tableRule(30, "geometric:0.000000001")};
         }},
        {"weights: zeros, and a total near 2^64", {6, 6}, 30001, "weights:@", {0, nearTop, 3, 0, nearTop + 12345, nearTop - 1},
         [](const ruleShape& s) { return std::vector<rule>{weightsRule(s.weights), weightsRule(s.weights)}; }},
        {"follow with P 0 and 1, a roll-up of a follow item", {1000, 1000, 500, 999, 40}, 30001,
         "1=uniform,2=follow:1:1,3=follow:2:1,4=follow:1:0,5=rollup:3", {},
         [](const ruleShape&) {
             // P 1 makes a follow item the same as a roll-up of K, and P 0 leaves the attribute
             // its own uniform value, so both can be predicted without knowing which records
             // follow. Attribute 5 rolls up attribute 3, which comes from 2 and so from 1.
             return std::vector<rule>{uniformRule(1000), rollupRule(1000, 0), rollupRule(500, 1), uniformRule(999),
                                      rollupRule(40, 2)};
         }},
        // The follow items that take K's value as it is are filled in one
        // pass over the cells where they are many, a column at a time where
        // they are few; P 1 and 0 give every cell's value.
        {"follow: many of one K, one with P 0", std::vector<uint32_t>(10, 1000), 30001,
         "follow:1:1,1=uniform,5=follow:1:0", {},
         [](const ruleShape&) {
             std::vector<rule> rules(10, rollupRule(1000, 0));
             // The unnumbered item is the default for all ten attributes. The numbered ones
             // override it for attributes 1 and 5, which are columns 0 and 4 here.
             rules[0] = rules[4] = uniformRule(1000);
             return rules;
         }},
        {"follow: a chain, K after the item, a roll-up at its end", {1000, 1000, 1000, 500}, 30001,
         "1=follow:3:1,2=follow:1:1,3=uniform,4=follow:2:1", {},
         [](const ruleShape&) {
             // Attribute 3 is the only one drawn, and the others hang on it in the order 1, 2, 4,
             // so filling the columns from left to right would read attribute 3 too early. The
             // last step also halves the range, taking 1000 to 500 and 1 to 1.
             return std::vector<rule>{rollupRule(1000, 2), rollupRule(1000, 0), uniformRule(1000), rollupRule(500, 1)};
         }},
        {"follow: records wider than a block", std::vector<uint32_t>(1100, 100), 1001,
         "follow:1:1,1=uniform,2=follow:1100:1,550=follow:1100:0", {},
         [](const ruleShape&) {
             std::vector<rule> rules(1100, rollupRule(100, 0));
             rules[0] = rules[549] = uniformRule(100);
             // Attribute 2 takes its value from the last column, which in turn follows attribute
             // 1, so one dependency spans the whole width of the record in both directions.
             rules[1] = rollupRule(100, 1099);
             return rules;
         }},
        {"follow: few, a column each", std::vector<uint32_t>(12, 1000), 30001, "uniform,2=follow:1:1,9=follow:12:1", {},
         [](const ruleShape&) {
             std::vector<rule> rules(12, uniformRule(1000));
             rules[1] = rollupRule(1000, 0);
             // Attribute 9 follows attribute 12, a column to its right, while attribute 2 follows
             // one to its left.
             rules[8] = rollupRule(1000, 11);
             return rules;
         }},
        {"mixed, sorted and cycle among others", {5, 1000, 300, 7, 1000}, 50001, "sorted,2=uniform,3=cycle,5=normal:700:50", {},
         [](const ruleShape&) {
             // Attributes 1 and 4 have no item of their own and fall back on the unnumbered
             // sorted.
             return std::vector<rule>{sortedRule(5), uniformRule(1000), cycleRule(300), sortedRule(7),
                                      tableRule(1000, "normal:700:50")};
         }},
    };
    for (const ruleShape& shape : shapes) {
        SCOPED_TRACE(shape.what);
        run job(shape.cards, shape.records);
        std::string list = shape.list;
        // The weight file lives in the job's scratch directory, so its name is known only now.
        // Just the first "@" is replaced, which suffices because the one unnumbered item serves
        // both attributes.
        if (const size_t at = list.find('@'); at != std::string::npos) {
            writeFile(job.dir.file("w"), weightText(shape.weights));
            list.replace(at, 1, job.dir.file("w"));
        }
        const std::vector<rule> rules = shape.rules(shape);
        const std::string whole = csvOf(valuesOf(rules, shape.records, 0, shape.records), rules.size(), true);
        for (const char* threads : {"1", "4"}) {
            SCOPED_TRACE(std::string("--threads ") + threads);
            EXPECT_TRUE(sameBytes(job.dataset(list, {"--threads", threads}), whole));
        }
        std::string joined;
        // The parts are joined as they come and must equal a text with a single header line, so
        // this also checks that the header is not repeated in parts 2 and 3.
        for (const char* part : {"1", "2", "3"}) joined += job.dataset(list, {"--shards", "3", "--shard", part, "--threads", "2"});
        EXPECT_TRUE(sameBytes(joined, whole)) << "the parts joined";
    }
}

// sorted over the parts of a dataset, each part run with its own threads:
// the parts joined are non-decreasing, reach every value, and give each
// value floor(R/c) or ceil(R/c) consecutive records.
TEST(MoreDistributions, SortedStaysSortedAcrossPartsAndThreads)
{
    const uint64_t records = 1000003;
    // The cardinalities cover three cases of R / c: 1000 gives spans of 1000 or 1001 records, 7
    // gives 142857 or 142858, and a cardinality equal to R gives each value exactly one record.
    run job({1000, 7, 1000003}, records);
    for (const auto& [shards, threads] : {std::pair<int, const char*>{1, "8"}, {4, "3"}, {7, "1"}}) {
        SCOPED_TRACE(std::to_string(shards) + " parts, --threads " + threads);
        std::vector<uint32_t> values;
        for (int part = 1; part <= shards; ++part) {
            // With --header every each part begins with a header line, which parsedValues needs to
            // skip; without it the first record of a later part would be lost.
            const std::vector<uint32_t> some = parsedValues(
                job.dataset("sorted", {"--shards", std::to_string(shards), "--shard", std::to_string(part), "--threads",
                                       threads, "--header", "every"}));
            values.insert(values.end(), some.begin(), some.end());
        }
        ASSERT_EQ(values.size(), records * 3);
        for (size_t a = 0; a < 3; ++a) {
            const uint64_t c = job.cards[a];
            std::vector<uint64_t> spans(c + 2, 0);
            for (uint64_t i = 0; i < records; ++i) {
                const uint32_t v = values[i * 3 + a];
                // The range is checked before v is used as an index into spans, and ASSERT leaves
                // the test on a bad value, so the count below stays within the vector.
                ASSERT_TRUE(v >= 1 && v <= c) << "record " << i;
                if (i > 0) {
                    // Parts are already joined in values, so this comparison also crosses the
                    // seams between parts and between threads.
                    ASSERT_LE(values[(i - 1) * 3 + a], v) << "attribute " << a + 1 << ", record " << i;
                }
                ++spans[v];
            }
            for (uint64_t v = 1; v <= c; ++v) {
                // Since R is at least c for all three attributes, the lower bound is 1 or more,
                // and passing it for every v proves that each value occurs.
                ASSERT_GE(spans[v], records / c) << "value " << v << " of attribute " << a + 1;
                ASSERT_LE(spans[v], (records + c - 1) / c) << "value " << v << " of attribute " << a + 1;
            }
        }
    }
}

// A million cells of each of normal, geometric and weights: each value's
// count within 5 standard deviations of its weight's share.
TEST(MoreDistributions, AMillionCellsFollowTheWeights)
{
    const uint64_t records = 1000000;
    const std::vector<uint64_t> fileWeights{5, 0, 1, 20, 3, 3, 0, 7, 1000, 2, 9, 12, 1, 0, 40, 4, 4, 8, 2, 6};
    run job({40, 20, 20}, records);
    writeFile(job.dir.file("w"), weightText(fileWeights));
    const std::vector<uint32_t> values =
        parsedValues(job.dataset("1=normal:20:6.5,2=geometric:0.2,3=weights:" + job.dir.file("w"), {"--threads", "4"}));
    ASSERT_EQ(values.size(), records * 3);
    // The probabilities: the script's weights over 2^31, the file's over their total.
    std::vector<std::vector<double>> shares(3);
    for (const auto& [a, item] : {std::pair<size_t, std::string>{0, "normal:20:6.5"}, {1, "geometric:0.2"}}) {
        const std::vector<uint64_t> totals = scriptRunningTotals(job.cards[a], item);
        // The totals start with 0, so differences from k = 1 give one share per value, and
        // shares[a][k - 1] belongs to value k.
        for (size_t k = 1; k < totals.size(); ++k) shares[a].push_back(static_cast<double>(totals[k] - totals[k - 1]) / 2147483648.0);
    }
    double total = 0;
    for (const uint64_t w : fileWeights) total += static_cast<double>(w);
    for (const uint64_t w : fileWeights) shares[2].push_back(static_cast<double>(w) / total);
    for (size_t a = 0; a < 3; ++a) {
        SCOPED_TRACE("attribute " + std::to_string(a + 1));
        // Slot 0 collects the zeros that parsedValues returns for empty cells, and the check below
        // requires that there are none.
        std::vector<uint64_t> counts(job.cards[a] + 1, 0);
        for (uint64_t i = 0; i < records; ++i) ++counts[values[i * 3 + a]];
        EXPECT_EQ(counts[0], 0u);
        for (size_t k = 1; k <= job.cards[a]; ++k) {
            const double p = shares[a][k - 1];
            const double expected = p * static_cast<double>(records);
            // This is the binomial standard deviation. Value 9 of the file has weight 1000 of
            // 1127, so about 887311 cells are expected, give or take 316, and the bound is about
            // 1582. The added 1 keeps the bound from closing to nothing where a share is tiny.
            const double bound = 5 * std::sqrt(expected * (1 - p)) + 1;
            EXPECT_LE(std::fabs(static_cast<double>(counts[k]) - expected), bound) << "value " << k;
        }
    }
}

// follow:K:P: every cell is its uniform value or K's rolled to its
// cardinality; where the two differ, it is K's in P of the records (within
// 5 standard deviations); the cells that follow are the same whatever the
// threads and parts, and fall apart from the NULLs.
TEST(MoreDistributions, FollowAgreesWithKInPOfTheRecords)
{
    const uint64_t records = 200000;
    // These must match the job's cardinalities, as the expected values below are worked out from
    // this array.
    const uint32_t cards[] = {1000, 1000, 100, 1000};
    run job({1000, 1000, 100, 1000}, records);
    for (const double p : {0.05, 0.5, 0.9}) {
        std::ostringstream item;
        item << p;
        const std::string list = "uniform,2=follow:1:" + item.str() + ",3=follow:1:" + item.str() + ",4=follow:2:" + item.str();
        SCOPED_TRACE(list);
        const std::string whole = job.dataset(list, {"--threads", "1"});
        EXPECT_TRUE(sameBytes(job.dataset(list, {"--threads", "5"}), whole));
        std::string joined;
        for (const char* part : {"1", "2"}) joined += job.dataset(list, {"--shards", "2", "--shard", part});
        EXPECT_TRUE(sameBytes(joined, whole)) << "the parts joined";

        const std::vector<uint32_t> values = parsedValues(whole);
        ASSERT_EQ(values.size(), records * 4);
        uint64_t differ[4] = {}, followed[4] = {};
        // Restarting the generator replays the stream from the first record for each P. One number
        // is drawn per cell in record order, including cells that turn out to follow K, so the
        // draw must come before any continue.
        srand(1);
        for (uint64_t i = 0; i < records; ++i) {
            const uint32_t* record = &values[i * 4];
            for (size_t a = 0; a < 4; ++a) {
                // Scales a 31-bit random number to 1..c: with c = 1000, a draw of 2^30 gives 500 +
                // 1 = 501. The product needs 64 bits.
                const uint32_t own = static_cast<uint32_t>((uint64_t{static_cast<uint32_t>(rand())} * cards[a] >> 31) + 1);
                if (a == 0) {
                    ASSERT_EQ(record[0], own) << "record " << i;
                    continue;
                }
                // Attribute 4 follows attribute 2, the others follow attribute 1. K's written
                // value is used, which for attribute 4 may itself have been taken from attribute
                // 1.
                const size_t k = a == 3 ? 1 : 0;
                // The division rounds up, so 1 stays 1 and K's top value maps to the attribute's
                // top value. From 1000 to 100, 10 gives 1 and 11 gives 2.
                const uint32_t rolled = static_cast<uint32_t>((uint64_t{record[k]} * cards[a] + cards[k] - 1) / cards[k]);
                ASSERT_TRUE(record[a] == own || record[a] == rolled) << "record " << i << ", attribute " << a + 1;
                // When both candidates are equal the cell can't show which was used, so it is left
                // out of the count rather than biasing it.
                if (own == rolled) continue;
                ++differ[a];
                followed[a] += record[a] == rolled;
            }
        }
        for (size_t a = 1; a < 4; ++a) {
            const double n = static_cast<double>(differ[a]);
            // The spread is taken over the cells that could be told apart, not over all records.
            // For attribute 2 at P 0.5, n is near 199800, which allows about 1118 either way.
            EXPECT_NEAR(static_cast<double>(followed[a]), n * p, 5 * std::sqrt(n * p * (1 - p)))
                << "attribute " << a + 1;
        }
    }
    // With --missing, the cells that are not NULL keep their values, and the
    // NULLs fall on the cells that follow and on the others alike.
    const std::string list = "uniform,2=follow:1:0.5";
    // The values are parsed before the next run overwrites out.csv. They give the reference that
    // cells of the --missing run must still match.
    const std::vector<uint32_t> plain = parsedValues(job.dataset(list));
    std::istringstream lines(job.dataset(list, {"--missing", "0.3"}));
    uint64_t cells[2] = {}, nulled[2] = {};  // of attribute 2, by whether it follows
    std::string line;
    std::getline(lines, line);
    srand(1);
    for (uint64_t i = 0; std::getline(lines, line); ++i) {
        const uint32_t* record = &plain[i * 4];
        // Four draws are taken per record to stay in step with the stream, one for each attribute.
        // Only the second, attribute 2's own value, is kept.
        rand();
        const uint32_t own = static_cast<uint32_t>((uint64_t{static_cast<uint32_t>(rand())} * 1000 >> 31) + 1);
        rand();
        rand();
        std::istringstream fields(line);
        std::string field, second;
        // An empty field counts as NULL. A NULL in the last column yields no field at all from
        // getline, which does no harm since there would be nothing to compare.
        for (size_t a = 0; std::getline(fields, field, ','); ++a) {
            if (!field.empty()) {
                ASSERT_EQ(std::stoul(field), record[a]) << "record " << i;
            }
            if (a == 1) second = field;
        }
        if (own == record[0]) continue;
        // Attributes 1 and 2 share the cardinality 1000, so following means an equal value with no
        // rolling. The flag then serves as the index, 0 for own values and 1 for followers.
        const bool follows = record[1] == record[0];
        ++cells[follows];
        nulled[follows] += second.empty();
    }
    for (int follows = 0; follows < 2; ++follows) {
        const double n = static_cast<double>(cells[follows]);
        // The variance is 0.3 * 0.7 = 0.21 per cell. The two groups are judged apart, so a NULL
        // choice tied to the follow choice would push one above and the other below its share.
        EXPECT_NEAR(static_cast<double>(nulled[follows]), 0.3 * n, 5 * std::sqrt(0.21 * n)) << "follows " << follows;
    }
}

// The 32-bit program writes the same bytes as this one for every new
// distribution, the weights at their widest.
TEST(MoreDistributions, BothTargetsWriteTheSameBytes)
{
    if (peer.empty()) GTEST_SKIP() << "no program of the other target was configured";
    // A configured path with no file behind it fails the test, unlike an empty path, which skips
    // it.
    ASSERT_TRUE(fileExists(peer)) << peer;
    run job({1000, 1000000, 46340, 7, 1000000, 1000, 1000, 999}, 150001);
    std::vector<uint64_t> wide;
    // The weights add up to roughly 3.4 * 10^18, between 2^61 and 2^62, so the running totals need
    // far more than 32 bits but do not overflow. For k = 0 the weight is 0, so value 1 is never
    // due.
    for (uint64_t k = 0; k < 1000; ++k) wide.push_back((uint64_t{1} << 50) * (k % 7) + k * 0x123456789ull);
    writeFile(job.dir.file("w"), weightText(wide));
    const std::string lists[] = {
        "1=sorted,2=cycle,3=sorted,4=cycle,5=sorted,6=cycle,7=sorted,8=cycle",
        "1=normal:500:100,2=normal:-1000.5:250000.125,3=normal:46340:0.5,4=normal:3.5:1,5=normal:1:1000000,"
        "6=normal:0:0.001,7=normal:2000:10,8=normal:500.5:1",
        "geometric:0.000001,1=geometric:0.5,4=geometric:0.999,7=weights:" + job.dir.file("w") +
            ",8=follow:2:0.3,6=follow:7:0.7",
    };
    for (const std::string& list : lists) {
        SCOPED_TRACE(list);
        for (const std::vector<std::string>& more :
             {std::vector<std::string>{"--threads", "3"}, {"--shards", "3", "--shard", "2"}}) {
            std::string datasets[2];
            const std::string programs[2] = {TARNWELL_PROGRAM, peer};
            for (int i = 0; i < 2; ++i) {
                // The argument list for runProgram starts with the program's name, and the same
                // name is given for both programs.
                std::vector<std::string> args{"tarnwell"};
                for (const std::string& one : job.args(list, more)) args.push_back(one);
                // Both programs write to the same path, so their arguments are identical; the
                // first dataset has to be read before the second run replaces it.
                args.insert(args.end(), {"-f", job.dir.file("t.csv")});
                const programRun done = runProgram(programs[i], args);
                EXPECT_EQ(done.status, 0) << programs[i] << ": " << done.err;
                datasets[i] = readFile(job.dir.file("t.csv"));
            }
            // Two empty files would compare equal, so this keeps a pair of failed runs from
            // passing. The comparison itself is a plain boolean to avoid printing whole datasets
            // on a mismatch.
            EXPECT_FALSE(datasets[0].empty());
            EXPECT_TRUE(datasets[0] == datasets[1]) << "the datasets differ";
        }
    }
}

// A bad item ends the run with status 1 and one line, before anything is written.
TEST(MoreDistributions, BadItemsAreRefusedInOneLine)
{
    const std::string normal = "MEAN and SD of normal:MEAN:SD are decimals with at most 3 decimals, MEAN from "
                               "-2147483647 to 2147483647, SD from 0.001 to 2147483647";
    const std::string geometric = "P of geometric:P is a fraction above 0 and below 1 with at most 9 decimals";
    const std::string fraction = "P of follow:K:P is a fraction from 0 to 1 with at most 9 decimals";
    const std::string names = "a distribution is linear, uniform, zipf:S, normal:MEAN:SD, geometric:P, weights:FILE, "
                              "sorted, cycle, rollup:K or follow:K:P";
    // A bare normal or weights, and sorted or cycle with a parameter, get the list of known forms.
    // Once the word and its colon fit a form, the message is about that form's parameters.
    const struct {
        const char* item;
        std::string why;
    } cases[] = {
        {"normal", names},
        {"normal:5", normal},
        {"normal:5:0", normal},
        {"normal:5:-1", normal},
        {"normal:5:1.0001", normal},
        {"normal:2147483648:1", normal},
        {"normal:--5:1", normal},
        {"normal:5:1:2", normal},
        {"geometric:0", geometric},
        {"geometric:1", geometric},
        {"geometric:0.0000000001", geometric},
        {"geometric:1.5", geometric},
        {"geometric:", geometric},
        {"weights:", "FILE of weights:FILE is the name of a file of weights, one a line"},
        {"weights", names},
        {"sorted:2", names},
        {"cycle:1", names},
        {"follow:2", "follow:K:P takes K, the number of an attribute, and P, a fraction"},
        {"follow:0:0.5", "K of follow:K:P is the number of an attribute, from 1"},
        {"follow:1:1.5", fraction},
        {"follow:1:-0.5", fraction},
        {"follow:1:", fraction},
    };
    run job({10, 10}, 5);
    for (const auto& one : cases) {
        SCOPED_TRACE(one.item);
        std::vector<std::string> args = job.args(std::string("2=") + one.item, {"-f", job.dir.file("o")});
        const programRun done = runTarnwell(args);
        EXPECT_EQ(done.status, 1);
        EXPECT_EQ(done.out, "");
        EXPECT_EQ(done.err, "Invalid item in --distribution: \"2=" + std::string(one.item) + "\" (" + one.why + ")\n");
    }
    // A follow item's K outside the record, or a cycle through follow items and roll-ups.
    const struct {
        const char* list;
        const char* message;
    } more[] = {
        {"2=follow:3:0.5", "Invalid item in --distribution: \"2=follow:3:0.5\" (attribute 3 is not in the record: "
                           "attributes are numbered from 1 to 2)"},
        {"follow:1:0.5", "Invalid item in --distribution: \"follow:1:0.5\" (the follow items go round in a cycle: "
                         "attribute 1 -> 1)"},
        {"1=follow:2:0.5,2=rollup:1", "Invalid item in --distribution: \"1=follow:2:0.5\" (the roll-ups and follow "
                                      "items go round in a cycle: attribute 1 -> 2 -> 1)"},
    };
    for (const auto& one : more) {
        SCOPED_TRACE(one.list);
        const programRun done = runTarnwell(job.args(one.list, {"-f", job.dir.file("o")}));
        EXPECT_EQ(done.status, 1);
        EXPECT_EQ(done.out, "");
        EXPECT_EQ(done.err, std::string(one.message) + "\n");
    }
    // No case removes the file, so one check after both loops covers all the runs above.
    EXPECT_FALSE(fileExists(job.dir.file("o")));
}

// A weight file that does not give c weights ends the run with status 2
// and one line naming the file and the line, after the echo and before
// the dataset is created; a file name may hold '='.
TEST(MoreDistributions, BadWeightFilesAreRefusedInOneLine)
{
    run job({4, 4}, 5);
    // The item becomes 2=weights:...w=1, so only the first '=' may be taken as the end of the
    // attribute number.
    const std::string name = job.dir.file("w=1");
    const struct {
        const char* text;
        // The line number is the one where the fault shows: a file that is too short is reported
        // one line past its end, and a sum that is too large at the weight that tips it over, as
        // with 1 added to 2^64 - 1.
        std::string message;  // after "Malformed weight file NAME: "
    } cases[] = {
        {"1\n2\n3\n", "line 4: the file ends before the weight of value 4 (the attribute's cardinality is 4)"},
        {"", "line 1: the file ends before the weight of value 1 (the attribute's cardinality is 4)"},
        {"1\n-2\n3\n4\n", "line 2: found \"-2\" where a weight (a whole number from 0) was expected"},
        {"1\n2.5\n3\n4\n", "line 2: found \"2.5\" where a weight (a whole number from 0) was expected"},
        {"1\n2\n3 4\n4\n", "line 3: found \"3 4\" where a weight (a whole number from 0) was expected"},
        {"1\n\n3\n4\n", "line 2: no weight on the line"},
        {"1\n2\n18446744073709551616\n4\n", "line 3: \"18446744073709551616\" is beyond 18446744073709551615"},
        {"18446744073709551615\n0\n0\n1\n", "line 4: the weights add up past 18446744073709551615"},
        {"0\n0\n0\n0\n", "line 4: every weight of lines 1 to 4 is 0; at least one must be above 0"},
        {"1\n2\n3\n4\n5\n", "line 5: more weights than the 4 values of the attribute's cardinality"},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.text);
        writeFile(name, one.text);
        const programRun done = runTarnwell(job.args("2=weights:" + name, {"-f", job.dir.file("o")}));
        EXPECT_EQ(done.status, 2);
        EXPECT_EQ(done.err, "Malformed weight file " + name + ": " + one.message + "\n");
        EXPECT_FALSE(fileExists(job.dir.file("o")));
    }
    // Blanks around a weight, CRLF line ends and blank lines after the last are taken.
    writeFile(name, " 1\r\n2 \n\t3\n4\n\n  \n");
    // This run succeeds and creates the output file, so it has to stay after the loop, whose cases
    // check that the file does not exist.
    const programRun taken = runTarnwell(job.args("2=weights:" + name, {"-f", job.dir.file("o")}));
    EXPECT_EQ(taken.status, 0) << taken.err;
    const programRun missing = runTarnwell(job.args("weights:" + job.dir.file("none"), {"-f", job.dir.file("o")}));
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "Cannot open the file: " + job.dir.file("none") + "\n");
}

// The echo and the Parquet metadata name each item as an item writes it.
TEST(MoreDistributions, TheReportNamesEachItem)
{
    run job({10, 10, 10, 10, 10, 10}, 5);
    writeFile(job.dir.file("w"), "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n");
    const std::string list = "1=normal:5.500:01.250,2=geometric:0.50,3=weights:" + job.dir.file("w") +
                             ",4=sorted,5=cycle,6=follow:1:0.250";
    std::vector<std::string> args = job.args(list, {"-f", job.dir.file("o")});
    // Without --quiet the echo reaches standard output, where the lines are looked for. The erase
    // relies on args having put the flag in, since erasing the end iterator is undefined.
    args.erase(std::find(args.begin(), args.end(), "--quiet"));
    const programRun done = runTarnwell(args);
    ASSERT_EQ(done.status, 0) << done.err;
    // The null entry stands for the weights item, whose name contains the scratch directory and is
    // put together in the loop.
    const char* names[] = {"normal:5.5:1.25", "geometric:0.5", nullptr, "sorted", "cycle", "follow:1:0.25"};
    for (int a = 0; a < 6; ++a) {
        const std::string name = names[a] != nullptr ? names[a] : "weights:" + job.dir.file("w");
        std::string line = "Attribute: ";
        line += std::to_string(a + 1);
        line += " -> distribution: ";
        line += name;
        // The line end is part of what is searched for, so geometric:0.50 with its surplus zero
        // would not pass for geometric:0.5.
        line += '\n';
        EXPECT_NE(done.out.find(line), std::string::npos) << name;
    }
}

}  // namespace
