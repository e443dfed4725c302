// The stages of dataset generation that the run sequence calls: the domain-file reader, the
// value sampler of one cell, and the generation stage.

#include "generaTDB.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "decimal.h"
#include "distributions/linear.h"
#include "output/pathReason.h"
#include "run.h"
#include "text/shown.h"

namespace {

bool isBlank(int ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

[[noreturn]] void domainFileFault(const char* name, uint32_t attribute, const char* what)
{
    fprintf(stderr, "Malformed domain file %s: attribute %u: %s\n", name, attribute, what);
    exit(2);
}

[[noreturn]] void domainFileUnreadable(const char* name, uint32_t attribute, int error)
{
    fprintf(stderr, "Cannot read the file: %s: %s (at attribute %u)\n", name, strerror(error), attribute);
    exit(2);
}

// The word that stands where an integer was expected: what was read so far
// and the rest of the word, at most 24 bytes.
[[noreturn]] void notAnInteger(FILE* file, const char* name, uint32_t attribute, std::string text, int ch)
{
    while (ch != EOF && !isBlank(ch) && text.size() < 24) {
        text += static_cast<char>(ch);
        ch = getc_unlocked(file);
    }
    if (ferror(file)) domainFileUnreadable(name, attribute, errno);
    std::string what = "found \"" + shownBytes(text) + "\" where an integer was expected";
    domainFileFault(name, attribute, what.c_str());
}

// Some editors begin a UTF-8 file with a byte-order mark; it is skipped. A
// file that begins with only part of one holds no integer there.
void skipByteOrderMark(FILE* file, const char* name)
{
    const char mark[] = "\xEF\xBB\xBF";
    std::string read;
    for (int ch = getc_unlocked(file); ch != EOF; ch = getc_unlocked(file)) {
        if (static_cast<char>(ch) != mark[read.size()]) {
            if (read.empty()) {
                ungetc(ch, file);
                return;
            }
            notAnInteger(file, name, 1, read, ch);
        }
        read += static_cast<char>(ch);
        if (read.size() == 3) return;
    }
    if (ferror(file)) domainFileUnreadable(name, 1, errno);
    if (!read.empty()) notAnInteger(file, name, 1, read, EOF);
}

// Reads one integer as "%d" does (blanks, an optional sign, decimal digits),
// which must end at white space or at the end of the file: a number that runs
// on into other text ("2.5", "1e3", "2,5") is no cardinality.
int32_t readCardinality(FILE* file, const char* name, uint32_t attribute)
{
    int ch;
    do ch = getc_unlocked(file);
    while (isBlank(ch));
    if (ch == EOF) {
        if (ferror(file)) domainFileUnreadable(name, attribute, errno);
        domainFileFault(name, attribute, "the file ends before its cardinality");
    }
    std::string text;
    bool negative = false;
    if (ch == '+' || ch == '-') {
        negative = ch == '-';
        text += static_cast<char>(ch);
        ch = getc_unlocked(file);
    }
    // Held at 2^31 + 1 past 2^31, so that any run of digits is read.
    constexpr uint64_t limit = uint64_t{1} << 31;
    uint64_t magnitude = 0;
    bool anyDigit = false;
    while (isDecimalDigit(ch)) {
        anyDigit = true;
        if (text.size() < 24) text += static_cast<char>(ch);
        magnitude = withDigit(magnitude, ch, limit);
        ch = getc_unlocked(file);
    }
    if (ferror(file)) domainFileUnreadable(name, attribute, errno);
    if (!anyDigit || (ch != EOF && !isBlank(ch))) notAnInteger(file, name, attribute, text, ch);
    const int64_t value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    if (value > INT32_MAX || value < INT32_MIN) {
        std::string what = "\"" + text + "\" is outside the range of a 32-bit integer";
        domainFileFault(name, attribute, what.c_str());
    }
    return static_cast<int32_t>(value);
}

}  // namespace

void parseAttributesDomainFile(const char* fileAttrDomains, uint32_t* cardAttrs, uint32_t numberOfAttributes)
{
    FILE* file = fopen(fileAttrDomains, "r");
    if (file == nullptr) {
        const std::string why = whyPathFailed(fileAttrDomains, errno);
        fprintf(stderr, "Cannot open the file: %s\n%s\n", fileAttrDomains, why.c_str());
        exit(2);
    }
    if (numberOfAttributes > 0) skipByteOrderMark(file, fileAttrDomains);
    for (uint32_t i = 0; i < numberOfAttributes; ++i)
        cardAttrs[i] = static_cast<uint32_t>(readCardinality(file, fileAttrDomains, i + 1));
    fclose(file);
}

int distrNonUniforme(int cardAttribute)
{
    return static_cast<int>(sampleValue(static_cast<uint32_t>(rand()), triangleTotal(static_cast<uint32_t>(cardAttribute))));
}

numberOrigin numberOriginOf(const runPlan& plan)
{
    return streamMatchesLibc(plan.asked.seed, 4096) ? numberOrigin::jumpAhead : numberOrigin::libcRand;
}

int generateDataset(const runPlan& plan, const runNotices& notices)
{
    if (failure failed = writeDataset(plan, numberOriginOf(plan), notices)) endWith(failed);
    return 0;
}
