// The tests' own reading of each distribution's rule, of the key column and of
// the weights that the rules give the values, as the README states them.

#include "expectedValues.h"
#include "runProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <utility>

namespace {

// Turns a distribution list into one columnRule for each attribute and replays libc's rand() over
// these rules to get the records that a run should write. rulesOf parses the list through ruleOf,
// which also builds the running totals that the table and weights rules search. drawRecord then
// takes one number for each cell, and ruleValues and expectedRuleDataset gather the records as
// numbers or as CSV text. The state of rand() is shared by the whole process, so both seed it
// first and also use up the numbers of skipped records. The weight functions and chiSquaredOf
// judge frequencies without drawing, and the date functions stand apart.
constexpr uint64_t numbersOfTheStream = uint64_t{1} << 31;  // RAND_MAX + 1

// --- The Zipf weights: the README's steps 1 to 5 ---

// Bits 1..52 of the binary fraction f = (milli mod 1000) / 1000: bit j is
// floor(2^j f) mod 2, found exactly in integers.
std::vector<bool> fractionBits(uint32_t milli)
{
    std::vector<bool> bits;
    uint32_t rest = milli % 1000;
    for (int j = 1; j <= 52; ++j) {
        // Doubling moves the next binary digit above 1000. For milli = 1200, rest runs 200, 400,
        // 800, 1600 (bit 3 set, 600 left), 1200 (bit 4 set, 200 left), so the pattern 0011
        // repeats.
        rest *= 2;
        bits.push_back(rest >= 1000);
        if (rest >= 1000) rest -= 1000;
    }
    return bits;
}

// Step 1, t_p = p^-S of a prime p: P = 1 multiplied by p floor(S) times, then
// by r for each set bit j, r being p square-rooted j times; then 1 / P.
double primeTerm(uint32_t p, uint32_t milli, const std::vector<bool>& bits)
{
    double product = 1.0;
    for (uint32_t i = 0; i < milli / 1000; ++i) product *= static_cast<double>(p);
    double root = static_cast<double>(p);
    for (const bool bit : bits) {
        // The root is taken for unset bits too, since at bit j it must equal p^(1/2^j). For milli
        // = 1500 only bit 1 is set, so p = 2 gives 2 * sqrt(2) and the term 0.3536.
        root = std::sqrt(root);
        if (bit) product *= root;
    }
    return 1.0 / product;
}

// Steps 1 and 2: t_1 = 1, t_p for a prime, t_p t_(k/p) for a composite k of
// smallest prime factor p.
std::vector<double> zipfTerms(uint32_t c, uint32_t milli)
{
    const std::vector<bool> bits = fractionBits(milli);
    std::vector<uint32_t> smallestFactor(size_t{c} + 1, 0);
    // The counters have 64 bits because i * i would wrap in 32 bits from i = 65536 on.
    for (uint64_t i = 2; i <= c; ++i) {
        if (smallestFactor[i] != 0) continue;
        smallestFactor[i] = static_cast<uint32_t>(i);
        // Starting at i * i is enough: a smaller multiple of i has a smaller prime factor, which
        // has marked it already.
        for (uint64_t j = i * i; j <= c; j += i)
            if (smallestFactor[j] == 0) smallestFactor[j] = static_cast<uint32_t>(i);
    }
    std::vector<double> terms(size_t{c} + 1, 0.0);
    if (c >= 1) terms[1] = 1.0;
    for (uint32_t k = 2; k <= c; ++k) {
        const uint32_t p = smallestFactor[k];
        // Both p and k / p are below a composite k, so going upwards finds their terms ready: t_12
        // is t_2 t_6, and t_6 was t_2 t_3.
        terms[k] = p == k ? primeTerm(p, milli, bits) : terms[p] * terms[k / p];
    }
    return terms;
}

// Step 3: H = t_c + ... + t_1 in that order, with Kahan's compensation.
double kahanSumDownwards(const std::vector<double>& terms)
{
    double total = 0.0, compensation = 0.0;
    // Index 0 is no value and stays out. The vector needs at least one element, or the unsigned
    // size() - 1 would wrap.
    for (size_t k = terms.size() - 1; k >= 1; --k) {
        const double term = terms[k] - compensation;
        const double sum = total + term;
        // Algebraically this is zero; in doubles it is the rounding error of the last addition,
        // which the next term takes back. Reordering the operations, as fast-math options allow,
        // would lose it.
        compensation = (sum - total) - term;
        total = sum;
    }
    return total;
}

// --- Lists of distributions ---

// Running totals already made, by cardinality and 1000 S.
using zipfTotalsMade = std::map<std::pair<uint32_t, uint32_t>, std::shared_ptr<const std::vector<uint64_t>>>;

// 1000 S from the text of S: digits, then maybe a point and up to 3 decimals.
uint32_t milliOf(const std::string& text)
{
    const size_t point = text.find('.');
    uint32_t milli = static_cast<uint32_t>(std::stoul(text.substr(0, point))) * 1000;
    // Padding with zeros before cutting to three digits gives each decimal its place: "1.2"
    // becomes 1000 + 200 and "1.05" becomes 1000 + 50.
    if (point != std::string::npos)
        milli += static_cast<uint32_t>(std::stoul((text.substr(point + 1) + "000").substr(0, 3)));
    return milli;
}

// The running totals of the weights in a weights file, one a line.
std::vector<uint64_t> fileRunningTotals(const std::string& file)
{
    std::vector<uint64_t> totals{0};
    std::istringstream lines(readFile(file));
    for (uint64_t w; lines >> w;) totals.push_back(totals.back() + w);
    return totals;
}

// The rule of an item ("linear", "zipf:1.2", "rollup:3", "follow:3:1",
// "weights:FILE") over cardinality c.
columnRule ruleOf(const std::string& item, uint32_t c, uint64_t records, zipfTotalsMade& made)
{
    const std::string name = item.substr(0, item.find(':'));
    columnRule rule{ruleKind::linear, c, nullptr, 0, records};
    if (name == "linear") return rule;
    // An item without a colon has no parameter; the minimum keeps the start within the string, as
    // substr throws beyond its end.
    const std::string parameter = item.substr(std::min(item.size(), name.size() + 1));
    if (name == "uniform") {
        rule.kind = ruleKind::uniform;
    } else if (name == "sorted") {
        rule.kind = ruleKind::sorted;
    } else if (name == "cycle") {
        rule.kind = ruleKind::cycle;
    } else if (name == "weights") {
        rule.kind = ruleKind::weights;
        rule.totals = std::make_shared<const std::vector<uint64_t>>(fileRunningTotals(parameter));
    } else if (name == "normal" || name == "geometric") {
        rule.kind = ruleKind::table;
        rule.totals = std::make_shared<const std::vector<uint64_t>>(scriptRunningTotals(c, item));
    } else if (name == "follow") {
        // Every cell follows K where P is 1; other P's cells follow by a hash
        // of their own, which the follow tests check by frequency.
        rule.kind = ruleKind::rollup;
        // stoul stops at the colon, so "3:1" gives attribute 3, which is index 2.
        rule.from = std::stoul(parameter) - 1;
        if (parameter.substr(parameter.find(':') + 1) != "1") ADD_FAILURE() << "no rule here for " << item;
    } else if (name == "zipf") {
        rule.kind = ruleKind::table;
        const uint32_t milli = milliOf(item.substr(5));
        // The reference is to the map's own entry, null on first use, so filling it below also
        // serves later attributes with the same cardinality and exponent.
        std::shared_ptr<const std::vector<uint64_t>>& totals = made[{c, milli}];
        if (totals == nullptr)
            totals = std::make_shared<const std::vector<uint64_t>>(runningTotalsOf(zipfRuleWeights(c, milli)));
        rule.totals = totals;
    } else if (name == "rollup") {
        rule.kind = ruleKind::rollup;
        rule.from = std::stoul(item.substr(7)) - 1;
    } else {
        // ADD_FAILURE does not leave the function, so the caller still gets a usable rule, the
        // linear one set at the top.
        ADD_FAILURE() << "no rule in tests/expectedValues.cpp for the distribution " << name;
    }
    return rule;
}

}  // namespace

// Builds the 128-bit product in two halves, then does long division from the top bit down, with
// rest below d before each step. d must not be 0, which would set every quotient bit instead of
// trapping.
uint64_t productOver(uint64_t a, uint64_t b, uint64_t d)
{
    const uint64_t low = (a & 0xffffffffu) * (b & 0xffffffffu);
    const uint64_t cross1 = (a >> 32) * (b & 0xffffffffu);
    const uint64_t cross2 = (a & 0xffffffffu) * (b >> 32);
    // Three numbers below 2^32 cannot overflow 64 bits; what exceeds 32 bits here is the carry
    // into productHigh.
    const uint64_t middle = (low >> 32) + (cross1 & 0xffffffffu) + (cross2 & 0xffffffffu);
    const uint64_t productLow = (low & 0xffffffffu) | (middle << 32);
    const uint64_t productHigh = (a >> 32) * (b >> 32) + (cross1 >> 32) + (cross2 >> 32) + (middle >> 32);
    uint64_t quotient = 0, rest = 0;
    for (int bit = 127; bit >= 0; --bit) {
        // When d is above 2^63, the doubled rest can need a 65th bit. The carry remembers it, and
        // the subtraction modulo 2^64 still leaves the right rest.
        const bool carry = (rest >> 63) != 0;
        rest = (rest << 1) | ((bit >= 64 ? productHigh >> (bit - 64) : productLow >> bit) & 1);
        quotient <<= 1;
        if (carry || rest >= d) {
            rest -= d;
            quotient |= 1;
        }
    }
    return quotient;
}

// Gives runs of equal values in rising order: for c = 3 and 10 records, records 0 to 3 get 1, 4 to
// 6 get 2 and 7 to 9 get 3. i must be below records for the value to stay within c.
uint32_t sortedRuleValue(uint64_t i, uint32_t c, uint64_t records)
{
    return static_cast<uint32_t>(productOver(i, c, records) + 1);
}

uint32_t cycleRuleValue(uint64_t i, uint32_t c)
{
    return static_cast<uint32_t>(i % c + 1);
}

uint32_t weightsRuleValue(const std::vector<uint64_t>& runningTotals, uint32_t x)
{
    const uint64_t onto = productOver(x, runningTotals.back(), numbersOfTheStream);
    // The first total above onto has the value as its index, and a value of weight 0 is passed
    // over because its total equals the one before. Weights 3, 0, 1 give totals 0, 3, 3, 4, so
    // onto = 3 gives value 3.
    return static_cast<uint32_t>(std::upper_bound(runningTotals.begin(), runningTotals.end(), onto) -
                                 runningTotals.begin());
}

std::vector<uint64_t> scriptRunningTotals(uint32_t c, const std::string& item)
{
    // The path, the cardinality and the item reach the shell as $0, $1 and $2 in quotes, so blanks
    // or special characters in them are not interpreted.
    const programRun run = runProgram("/bin/sh", {"sh", "-c", "exec python3 \"$0\" --totals \"$1\" \"$2\"",
                                                  std::string(TARNWELL_SOURCE_DIR) + "/scripts/normal-geometric-weights",
                                                  std::to_string(c), item});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<uint64_t> totals{0};
    std::istringstream lines(run.out);
    for (uint64_t total; lines >> total;) totals.push_back(total);
    // The script must print one total for each value; the leading 0 is added here. A mismatch
    // fails the test but still returns what was read.
    EXPECT_EQ(totals.size(), size_t{c} + 1) << item;
    return totals;
}

namespace {

// A roll-up's value in a record whose other attributes hold their own: made
// from attribute K's, which may be a roll-up itself.
uint32_t rolledUp(const std::vector<columnRule>& rules, const std::vector<uint32_t>& record, size_t a)
{
    const size_t k = rules[a].from;
    // A roll-up of a roll-up is worked out afresh, because record[k] may still hold the 0 that
    // drawRecord puts there first. The chain must end at an attribute with its own value, the only
    // stop of the recursion.
    const uint32_t v = rules[k].kind == ruleKind::rollup ? rolledUp(rules, record, k) : record[k];
    return rollupRuleValue(v, rules[a].c, rules[k].c);
}

// The values of the next record: a number of rand() for every cell, the
// values of the attributes that have their own, then the roll-ups'.
void drawRecord(const std::vector<columnRule>& rules, uint64_t i, std::vector<uint32_t>& record)
{
    for (size_t a = 0; a < rules.size(); ++a) {
        // Drawn before the kind is looked at: roll-up, sorted and cycle cells ignore x but still
        // use up a number, which keeps the later cells in step with the stream.
        const uint32_t x = static_cast<uint32_t>(rand());
        record[a] = rules[a].kind == ruleKind::rollup ? 0 : rules[a].value(x, i);
    }
    // A second pass is needed since a roll-up may be made from an attribute further right.
    for (size_t a = 0; a < rules.size(); ++a)
        if (rules[a].kind == ruleKind::rollup) record[a] = rolledUp(rules, record, a);
}

// Takes the numbers of a record whose values are not wanted.
void skipRecord(size_t attributes)
{
    for (size_t a = 0; a < attributes; ++a) rand();
}

}  // namespace

uint32_t linearRuleValue(uint32_t x, uint32_t c)
{
    const uint64_t total = uint64_t{c} * (c + 1) / 2;
    // For c = 3 the total is 6; x = 4 gives casuale 5, and the sums 1, 3, 6 first reach it at v =
    // 3.
    const uint64_t casuale = x % total + 1;
    uint64_t v = 1;
    while (v * (v + 1) / 2 < casuale) ++v;
    return static_cast<uint32_t>(v);
}

uint32_t uniformRuleValue(uint32_t x, uint32_t c)
{
    return static_cast<uint32_t>(uint64_t{x} * c / numbersOfTheStream + 1);
}

// The inverse of uniformRuleValue; adding c - 1 before dividing rounds up. For c = 3, value 2
// starts at 715827883, as 2^31 / 3 is 715827882.67.
uint64_t firstNumberOfUniform(uint64_t k, uint64_t c)
{
    return ((k - 1) * numbersOfTheStream + c - 1) / c;
}

std::vector<uint32_t> zipfRuleWeights(uint32_t c, uint32_t milli)
{
    const std::vector<double> terms = zipfTerms(c, milli);
    // Step 4: q_k = t_k (2^31 / H).
    const double scale = 2147483648.0 / kahanSumDownwards(terms);
    auto share = [&](uint32_t k) { return terms[k] * scale; };
    // Step 5: the floors, then one unit more for each of the values with the
    // largest fractional parts, the smaller k first among equal ones.
    std::vector<uint32_t> weights(size_t{c} + 1, 0);
    uint64_t given = 0;
    for (uint32_t k = 1; k <= c; ++k) {
        // The cast cuts off the fraction. With c = 1 the share is 2^31 itself, which still fits an
        // unsigned 32-bit weight.
        weights[k] = static_cast<uint32_t>(share(k));
        given += weights[k];
    }
    // What the floors left over. For c = 2 and S = 1 the shares are 1431655765.33 and
    // 715827882.67, the floors lack one unit, and value 2 gets it for its larger fraction.
    const uint64_t units = numbersOfTheStream - given;
    std::vector<uint32_t> order(c);
    for (uint32_t k = 1; k <= c; ++k) order[k - 1] = k;
    auto before = [&](uint32_t a, uint32_t b) {
        // These are fractional parts only while weights still holds the floors, so no unit may be
        // added before the selection is done.
        const double fa = share(a) - weights[a], fb = share(b) - weights[b];
        return fa > fb || (fa == fb && a < b);
    };
    const auto end = order.begin() + static_cast<std::ptrdiff_t>(std::min<uint64_t>(units, c));
    // A partial selection is enough, as each chosen value gets the same single unit. The tie rule
    // on k makes the chosen set unique, whatever order the library leaves.
    std::nth_element(order.begin(), end, order.end(), before);
    for (auto k = order.begin(); k != end; ++k) ++weights[*k];
    return weights;
}

std::vector<uint64_t> runningTotalsOf(const std::vector<uint32_t>& weights)
{
    std::vector<uint64_t> totals(weights.size(), 0);
    for (size_t k = 1; k < weights.size(); ++k) totals[k] = totals[k - 1] + weights[k];
    return totals;
}

// Returns the index of the first total above x. Entry 0 is 0 and so never above x, which makes 1
// the smallest result; the last total, 2^31, exceeds every x of the stream.
uint32_t zipfRuleValue(const std::vector<uint64_t>& runningTotals, uint32_t x)
{
    return static_cast<uint32_t>(std::upper_bound(runningTotals.begin(), runningTotals.end(), uint64_t{x}) -
                                 runningTotals.begin());
}

// For c = 3 and cK = 10, v = 3 gives 18 / 10 = 1, v = 4 gives 21 / 10 = 2 and v = 10 gives 39 / 10
// = 3, so 1..cK maps onto values within 1..c in rising order.
uint32_t rollupRuleValue(uint64_t v, uint64_t c, uint64_t cK)
{
    return static_cast<uint32_t>((v * c + cK - 1) / cK);
}

uint32_t columnRule::value(uint32_t x, uint64_t i) const
{
    switch (kind) {
    case ruleKind::linear: return linearRuleValue(x, c);
    case ruleKind::uniform: return uniformRuleValue(x, c);
    case ruleKind::table: return zipfRuleValue(*totals, x);
    case ruleKind::weights: return weightsRuleValue(*totals, x);
    case ruleKind::sorted: return sortedRuleValue(i, c, records);
    case ruleKind::cycle: return cycleRuleValue(i, c);
    // Falls out to the failure below: x and i alone cannot give this value, and drawRecord handles
    // the kind before calling here.
    case ruleKind::rollup: break;
    }
    ADD_FAILURE() << "a roll-up's value comes from its record";
    return 0;
}

std::vector<columnRule> rulesOf(const std::vector<uint32_t>& cards, const std::string& list, uint64_t records)
{
    std::vector<columnRule> rules;
    for (const uint32_t c : cards) rules.push_back({ruleKind::linear, c, nullptr, 0, records});
    zipfTotalsMade made;
    std::istringstream items(list);
    for (std::string item; std::getline(items, item, ',');) {
        const size_t equals = item.find('=');
        if (equals == std::string::npos) {
            for (size_t a = 0; a < cards.size(); ++a) rules[a] = ruleOf(item, cards[a], records, made);
            continue;
        }
        const size_t a = std::stoul(item.substr(0, equals)) - 1;
        // at() throws for an attribute number beyond the list, and for 0 as well, since
        // subtracting 1 wraps to the largest index.
        rules.at(a) = ruleOf(item.substr(equals + 1), cards.at(a), records, made);
    }
    return rules;
}

std::vector<uint32_t> ruleValues(const std::vector<columnRule>& rules, uint64_t first, uint64_t end, uint32_t seed)
{
    std::vector<uint32_t> values;
    std::vector<uint32_t> record(rules.size());
    // Seeding again on each call makes the result independent of earlier draws. The loop then
    // starts at record 0 even when first is later, because rand() cannot jump ahead.
    srand(seed);
    for (uint64_t r = 0; r < end; ++r) {
        if (r < first) {
            skipRecord(rules.size());
            continue;
        }
        drawRecord(rules, r, record);
        values.insert(values.end(), record.begin(), record.end());
    }
    return values;
}

std::string expectedRuleDataset(const std::vector<columnRule>& rules, uint32_t numberOfRecords, uint32_t seed,
                                uint32_t firstRecord, uint32_t endRecord, bool withHeader)
{
    std::string text;
    const size_t m = rules.size();
    if (withHeader) {
        for (size_t a = 0; a < m; ++a) text += "Attr" + std::to_string(a + 1) + (a + 1 < m ? "," : "\n");
    }
    endRecord = std::min(endRecord, numberOfRecords);
    std::vector<uint32_t> record(m);
    srand(seed);
    for (uint32_t r = 0; r < endRecord; ++r) {
        if (r < firstRecord) {
            skipRecord(m);
            continue;
        }
        drawRecord(rules, r, record);
        for (size_t a = 0; a < m; ++a) {
            text += std::to_string(record[a]);
            text += a + 1 < m ? ',' : '\n';
        }
    }
    return text;
}

std::string expectedDataset(const std::vector<uint32_t>& cardinalities, uint32_t numberOfRecords, uint32_t seed,
                            uint32_t firstRecord, uint32_t endRecord, bool withHeader)
{
    return expectedRuleDataset(rulesOf(cardinalities), numberOfRecords, seed, firstRecord, endRecord, withHeader);
}

std::string withKey(const std::string& text, bool header, uint64_t first, char delimiter)
{
    std::istringstream lines(text);
    std::string out, line;
    uint64_t record = first;
    // The number goes up only on lines that are not the header, and before it is written: first =
    // 10 gives Id, 11, 12.
    for (bool head = header; std::getline(lines, line); head = false)
        out += (head ? std::string("Id") : std::to_string(++record)) + delimiter + line + "\n";
    return out;
}

std::vector<uint64_t> linearRuleWeights(uint64_t c)
{
    const uint64_t total = c * (c + 1) / 2;
    const uint64_t rounds = numbersOfTheStream / total;
    const uint64_t rest = numbersOfTheStream % total;
    std::vector<uint64_t> weights(c + 1);
    for (uint64_t k = 1; k <= c; ++k) {
        const uint64_t first = (k - 1) * k / 2;  // the first remainder of value k
        // For c = 3 there are 357913941 whole rounds of 6 and 2 numbers left, one each for values
        // 1 and 2. The test before the subtraction keeps the unsigned difference from wrapping.
        weights[k] = rounds * k + std::min(k, rest > first ? rest - first : 0);
    }
    return weights;
}

std::vector<uint64_t> uniformRuleWeights(uint64_t c)
{
    std::vector<uint64_t> weights(c + 1);
    // The ranges of neighbouring values meet, so the weights add up to exactly 2^31.
    for (uint64_t k = 1; k <= c; ++k) weights[k] = firstNumberOfUniform(k + 1, c) - firstNumberOfUniform(k, c);
    return weights;
}

chiSquared chiSquaredOf(const std::vector<uint64_t>& counts, const std::vector<uint64_t>& weights, uint64_t draws)
{
    chiSquared result;
    double expected = 0, observed = 0;
    size_t bins = 0;
    for (size_t k = 1; k < counts.size(); ++k) {
        expected +=
            static_cast<double>(weights[k]) * static_cast<double>(draws) / static_cast<double>(numbersOfTheStream);
        observed += static_cast<double>(counts[k]);
        // The last value closes the open bin even when it expects fewer than 20, so no count is
        // dropped.
        if (expected >= 20 || k + 1 == counts.size()) {
            if (expected > 0) {
                result.statistic += (observed - expected) * (observed - expected) / expected;
                ++bins;
            } else {
                // Reached only at the last value, when everything since the previous bin has
                // weight 0; dividing by expected would be impossible there.
                EXPECT_EQ(observed, 0) << "values of weight 0 came out, up to " << k;
            }
            expected = observed = 0;
        }
    }
    result.freedom = bins > 0 ? bins - 1 : 0;
    return result;
}

// --- Civil dates ---------------------------------------------------------------

namespace {

int64_t floorDiv(int64_t a, int64_t b)
{
    // C++ division rounds towards zero; one is taken off when there is a remainder and the signs
    // differ, so -1 over 400 gives -1 and not 0.
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

std::string twoDigits(int64_t n)
{
    return std::string{static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
}

}  // namespace

int64_t daysOfDate(int64_t y, int64_t m, int64_t d)
{
    // January and February count with the year before, which puts the leap day at the end of a
    // year.
    y -= m <= 2;
    const int64_t era = floorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    // The final constant makes 1970-01-01 day 0: y = 1969 gives era 4, yoe 369 and doy 306, so
    // 584388 + 134685 + 92 - 3 + 306 = 719468.
    return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

std::string dateText(int64_t days)
{
    const int64_t z = days + 719468;
    const int64_t era = floorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. On the era's last day, 146096, this is
    // (146096 - 100 + 4 - 1) / 365 = 399; without the last term it would be 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const int64_t y = yoe + era * 400 + (m <= 2);
    std::string year = std::to_string(y);
    // The year must have at most four characters: the unsigned subtraction would wrap for a longer
    // one.
    return std::string(4 - year.size(), '0') + year + "-" + twoDigits(m) + "-" + twoDigits(d);
}
