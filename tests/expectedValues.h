// The values that a dataset must hold, computed in the tests from libc's own
// rand() after srand(seed) and each distribution's rule as the README gives
// it, never from the program's code; the key column; how many numbers of the
// stream each value gets, and how well counts of values agree with that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// --- One cell's value from its number x of the stream, 0 <= x < 2^31 ---------

// linear, value k of 1..c with weight k: with T = c (c + 1) / 2, casuale is
// x mod T + 1, and the value is the smallest v with v (v + 1) / 2 >= casuale,
// found by counting up.
uint32_t linearRuleValue(uint32_t x, uint32_t c);

// uniform: floor(x c / 2^31) + 1.
uint32_t uniformRuleValue(uint32_t x, uint32_t c);

// The first number of the stream that gives the uniform value k of 1..c (or,
// for k = c + 1, the end of the stream): ceil((k - 1) 2^31 / c).
uint64_t firstNumberOfUniform(uint64_t k, uint64_t c);

// The integer weights w_0 = 0, w_1..w_c of zipf:S, S = milli / 1000, by the
// README's five steps in IEEE doubles (+ - * / and square roots only).
std::vector<uint32_t> zipfRuleWeights(uint32_t c, uint32_t milli);

// The running totals W_0 = 0, W_k = w_1 + ... + w_k of weights w_0..w_c.
std::vector<uint64_t> runningTotalsOf(const std::vector<uint32_t>& weights);

// zipf: the k with W_(k-1) <= x < W_k.
uint32_t zipfRuleValue(const std::vector<uint64_t>& runningTotals, uint32_t x);

// rollup:K of cardinality c: ceil(v c / cK) of attribute K's value v, cK
// being K's cardinality.
uint32_t rollupRuleValue(uint64_t v, uint64_t c, uint64_t cK);

// floor(a b / d), exactly for any 64-bit a, b and d whose quotient fits 64
// bits: the product in 32-bit pieces, then divided bit by bit.
uint64_t productOver(uint64_t a, uint64_t b, uint64_t d);

// sorted over records R: floor(i c / R) + 1 for record i (from 0) of the
// whole dataset; cycle: (i mod c) + 1.
uint32_t sortedRuleValue(uint64_t i, uint32_t c, uint64_t records);
uint32_t cycleRuleValue(uint64_t i, uint32_t c);

// weights:FILE, running totals W_0 = 0, W_1..W_c of the file's weights: the
// k with W_(k-1) <= floor(x W_c / 2^31) < W_k.
uint32_t weightsRuleValue(const std::vector<uint64_t>& runningTotals, uint32_t x);

// The running totals W_0 = 0, W_1..W_c (W_c = 2^31) of normal:MEAN:SD or
// geometric:P (item), from scripts/normal-geometric-weights, the rule in
// Python of its own; looked up as zipf's are.
std::vector<uint64_t> scriptRunningTotals(uint32_t c, const std::string& item);

// --- Records -----------------------------------------------------------------

// table: running totals over the stream (zipf, normal, geometric); a
// roll-up also stands for follow:K:1, every cell of which follows K.
enum class ruleKind { linear, uniform, table, weights, sorted, cycle, rollup };

// How the test finds the value of one attribute.
struct columnRule {
    ruleKind kind = ruleKind::linear;
    uint32_t c = 0;
    std::shared_ptr<const std::vector<uint64_t>> totals;  // table, weights: W_0..W_c
    size_t from = 0;                                      // rollup: the index of attribute K
    uint64_t records = 0;                                 // sorted: the records of the whole dataset
    // The value of number x in record i (from 0) of the whole dataset; a
    // roll-up's comes from its record instead.
    uint32_t value(uint32_t x, uint64_t i) const;
};

// The rules of the attributes of cardinalities cards under a --distribution
// list ("uniform,3=zipf:1.2,1=rollup:3"; an item without a number is for
// every attribute, later items win), all linear without one. Attributes of
// the same Zipf cardinality and exponent share their totals. A distribution
// that has no rule here is a test failure, so that one added to the program
// gets its rule here too.
// records: of the whole dataset, for sorted. A weights:FILE item reads FILE.
std::vector<columnRule> rulesOf(const std::vector<uint32_t>& cards, const std::string& list = "", uint64_t records = 0);

// The values of records [first, end), record after record, from rand() after
// srand(seed): each cell takes one number; a roll-up's is dropped and its
// value made from attribute K's in the same record.
std::vector<uint32_t> ruleValues(const std::vector<columnRule>& rules, uint64_t first, uint64_t end,
                                 uint32_t seed = 1);

// The CSV that a run must write under rules: records [firstRecord,
// endRecord) only, and the header line when withHeader.
std::string expectedRuleDataset(const std::vector<columnRule>& rules, uint32_t numberOfRecords, uint32_t seed = 1,
                                uint32_t firstRecord = 0, uint32_t endRecord = UINT32_MAX, bool withHeader = true);

// The same with every attribute linear, as without --distribution.
std::string expectedDataset(const std::vector<uint32_t>& cardinalities, uint32_t numberOfRecords, uint32_t seed = 1,
                            uint32_t firstRecord = 0, uint32_t endRecord = UINT32_MAX, bool withHeader = true);

// text with the key as its first column: Id on the header line (when
// header), then each record's number in the whole dataset, from first + 1.
std::string withKey(const std::string& text, bool header, uint64_t first, char delimiter = ',');

// --- Frequencies -------------------------------------------------------------

// How many of the 2^31 numbers of the stream give each value k of 1..c
// (index 0 unused). linear: k in each whole round of T, and the numbers past
// the last round add to the first values; uniform: the numbers from
// firstNumberOfUniform(k, c) up to that of k + 1.
std::vector<uint64_t> linearRuleWeights(uint64_t c);
std::vector<uint64_t> uniformRuleWeights(uint64_t c);

// Pearson's chi-squared of the counts of values 1..c in draws cells against
// weights out of 2^31, neighbouring values pooled until each bin expects at
// least 20; values of weight 0 must not come out at all.
struct chiSquared {
    double statistic = 0;
    size_t freedom = 0;
};
chiSquared chiSquaredOf(const std::vector<uint64_t>& counts, const std::vector<uint64_t>& weights, uint64_t draws);

// --- Civil dates ---------------------------------------------------------------

// Days from 1970-01-01 of a proleptic Gregorian date, and the date of a day
// as "YYYY-MM-DD", by the published era arithmetic (eras of 400 years,
// years that begin in March).
int64_t daysOfDate(int64_t y, int64_t m, int64_t d);
std::string dateText(int64_t days);
