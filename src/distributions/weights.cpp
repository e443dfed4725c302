// The weights:FILE distribution's entry, its file reader (which the plan
// calls once the cardinalities are known) and its table: the thresholds of
// the stream's numbers from the weights' running totals.

#include "distributions/weights.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>
#include <string_view>

#include "decimal.h"
#include "distributions/distribution.h"
#include "distributions/valueTable.h"
#include "text/shown.h"

namespace {

// Keeps only the name, since the cardinality that fixes how many lines to expect isn't known yet.
// A file that is absent or malformed is therefore reported later, by loadWeights; here just an
// empty name is refused.
std::string readFileName(std::string_view text, attributeDistribution& distribution)
{
    if (text.empty()) return "FILE of weights:FILE is the name of a file of weights, one a line";
    distribution.file = std::string(text);
    return "";
}

std::string fileNameText(const attributeDistribution& distribution)
{
    return distribution.file;
}

// The carriage return counts as blank, so files with CRLF line ends read the same. A newline never
// gets here from a line's end: readWeights strips it first.
bool isBlank(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\v' || ch == '\f';
}

std::string malformed(const std::string& name, uint64_t line, const std::string& what)
{
    std::string message = "Malformed weight file ";
    message += shownBytes(name);
    return message + ": line " + std::to_string(line) + ": " + what;
}

// One line's weight: blanks, digits, blanks; "" or what is wrong.
std::string weightOfLine(std::string_view line, uint64_t& weight)
{
    size_t begin = 0;
    size_t end = line.size();
    while (begin < end && isBlank(line[begin])) ++begin;
    while (end > begin && isBlank(line[end - 1])) --end;
    const std::string_view word = line.substr(begin, end - begin);
    if (word.empty()) return "no weight on the line";
    std::string shown = "\"";
    // At most 24 bytes of the word are quoted, which keeps the message to one short line however
    // long the input line is.
    shown += shownBytes(word.substr(0, 24));
    shown += word.size() > 24 ? "...\"" : "\"";
    uint64_t value = 0;
    bool overlong = false;
    for (char ch : word) {
        if (!isDecimalDigit(ch)) return "found " + shown + " where a weight (a whole number from 0) was expected";
        const uint64_t digit = static_cast<uint64_t>(ch - '0');
        // Tested before the multiplication, which may wrap. With value 1844674407370955161 a digit
        // 5 still fits, as (UINT64_MAX - 5) / 10 is that same number, while a digit 6 gives a
        // limit one lower and sets the flag. The loop goes on after an overflow so that a later
        // non-digit is the error reported.
        overlong = overlong || value > (UINT64_MAX - digit) / 10;
        value = value * 10 + digit;
    }
    if (overlong) return shown + " is beyond 18446744073709551615";
    weight = value;
    return "";
}

bool blankLine(std::string_view line)
{
    for (char ch : line)
        if (!isBlank(ch)) return false;
    return true;
}

// The weights of an open file; "" or the message.
std::string readWeights(FILE* file, const std::string& name, uint32_t cardinality, std::vector<uint64_t>& weights)
{
    weights.assign(size_t{cardinality} + 1, 0);
    uint64_t total = 0;
    uint64_t line = 0;
    char* buffer = nullptr;
    size_t room = 0;
    std::string why;
    // The test of why comes first, so no further line is read once one has failed. getline reuses
    // and grows the one buffer, which is freed after the loop on success and failure alike.
    for (ssize_t length; why.empty() && (length = getline(&buffer, &room, file)) >= 0;) {
        std::string_view text(buffer, static_cast<size_t>(length));
        if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
        ++line;
        uint64_t weight = 0;
        if (line > cardinality) {
            // Blank lines after the last weight are no weights.
            if (!blankLine(text))
                why = malformed(name, line, "more weights than the " + std::to_string(cardinality) +
                                                " values of the attribute's cardinality");
        } else if (!(why = weightOfLine(text, weight)).empty()) {
            why = malformed(name, line, why);
        } else if (weight > UINT64_MAX - total) {
            why = malformed(name, line, "the weights add up past 18446744073709551615");
        } else {
            // The branch above has ruled out a wrap, so the total of a file that is accepted fits
            // 64 bits; buildTable sums the weights again without a check and relies on this.
            total += weight;
            weights[static_cast<size_t>(line)] = weight;
        }
    }
    free(buffer);
    if (!why.empty()) return why;
    if (ferror(file))
        return std::string("Cannot read the file: ") + shownBytes(name) + ": " + strerror(errno) + " (at line " +
               std::to_string(line + 1) + ")";
    if (line < cardinality)
        return malformed(name, line + 1, "the file ends before the weight of value " + std::to_string(line + 1) +
                                             " (the attribute's cardinality is " + std::to_string(cardinality) + ")");
    // An all-zero file must stop here, because streamThreshold divides by the total.
    if (total == 0)
        return malformed(name, cardinality, "every weight of lines 1 to " + std::to_string(cardinality) +
                                                " is 0; at least one must be above 0");
    return "";
}

// The distribution receives the weights only after the whole file has been accepted; on failure
// its weights stay as they were.
std::string loadWeights(attributeDistribution& distribution, uint32_t cardinality)
{
    auto weights = std::make_shared<std::vector<uint64_t>>();
    std::string why = readWeightFile(distribution.file, cardinality, *weights);
    if (!why.empty()) return why;
    distribution.weights = std::move(weights);
    return "";
}

// Needs loadWeights to have succeeded for the same cardinality, as it dereferences the weights and
// indexes them up to it.
valueTable buildTable(uint32_t cardinality, const attributeDistribution& distribution)
{
    const std::vector<uint64_t>& weights = *distribution.weights;
    uint64_t total = 0;
    for (uint32_t k = 1; k <= cardinality; ++k) total += weights[k];
    std::vector<uint32_t> cumulative(size_t{cardinality} + 1, 0);
    uint64_t running = 0;
    for (uint32_t k = 1; k <= cardinality; ++k) {
        running += weights[k];
        // Weights 1, 0, 3 give thresholds 2^29, 2^29, 2^31: value 2 has an empty interval and is
        // never drawn. At the last k running equals total, so the final entry is exactly 2^31,
        // which ends tableValue's search for every number of the stream.
        cumulative[k] = streamThreshold(running, total);
    }
    // A file's weights may be as uneven as they like: a guide twice as fine.
    return tableOfCumulative(std::move(cumulative), 1);
}

std::unique_ptr<valueSampler> makeSampler(const attributeColumns& columns, size_t window)
{
    return makeTableSampler(columns, window, weightsDistribution, buildTable);
}

}  // namespace

// Throughout the loop, quotient * total + rest equals running * 2^(31 - bits), with rest below
// total. For running 1 and total 3 a single step of 31 leaves rest 2^31, quotient 715827882 and
// remainder 2, so the result is 715827883.
uint32_t streamThreshold(uint64_t running, uint64_t total)
{
    uint64_t quotient = running / total;
    uint64_t rest = running % total;
    for (int bits = 31; bits > 0;) {
        // rest < total < 2^(64 - z), z its leading zeros: rest << z stays within 64 bits.
        const int step = std::min(bits, std::countl_zero(total));
        if (step == 0) {
            // With total at 2^63 or above, doubling rest can lose its top bit. The carry remembers
            // it, and the unsigned subtraction still gives the right remainder, modulo 2^64.
            const bool carry = (rest >> 63) != 0;
            rest <<= 1;
            quotient <<= 1;
            if (carry || rest >= total) {
                rest -= total;
                quotient |= 1;
            }
            bits -= 1;
            continue;
        }
        rest <<= step;
        quotient = (quotient << step) + rest / total;
        rest %= total;
        bits -= step;
    }
    // Rounded up because a number x lies past these weights once x * total >= running * 2^31, and
    // the first such whole x is the ceiling.
    return static_cast<uint32_t>(quotient + (rest != 0 ? 1 : 0));
}

std::string readWeightFile(const std::string& name, uint32_t cardinality, std::vector<uint64_t>& weights)
{
    FILE* file = fopen(name.c_str(), "r");
    if (file == nullptr) return std::string("Cannot open the file: ") + shownBytes(name);
    std::string why = readWeights(file, name, cardinality, weights);
    fclose(file);
    return why;
}

const distributionEntry weightsDistribution = {
    .name = "weights",
    .parameter = "FILE",
    .weights = "w_k, the k-th line of FILE (c lines of whole numbers from 0, not all 0, their total within 64 bits)",
    .largestCardinality = largestWeightsCardinality,
    .concentrated = true,
    .readParameter = readFileName,
    .parameterText = fileNameText,
    .readFile = loadWeights,
    .makeSampler = makeSampler,
};
