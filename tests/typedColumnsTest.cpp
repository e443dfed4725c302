// Typed and named columns (--type, --column-names) in CSV and JSON Lines, run
// as a user runs them: every cell the text of its type's rule (written here)
// of the value that rand() after srand(1) gives it, with the key, NULLs,
// roll-ups, quoting and escaping; the texts of text:W and uuid distinct over
// whole domains; the same bytes for any threads, parts and both targets; and
// real readers (DuckDB, Python's csv and json) reading the columns back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "runProgram.h"

namespace {

// Empty when no program of the other target was configured; the comparison with it is then left
// out.
const std::string peer = TARNWELL_PEER_PROGRAM;

// The labels of the fixture, in file order: the delimiter, quotes, a lone
// carriage return, a tab, a control byte, UTF-8, and one long enough that no
// slot holds it. The file ends its lines with \n and \r\n by turns.
const std::vector<std::string> fixtureLabels = {
    "plain", "with,comma", "with \"quotes\"", "lone\rcr", "tab\there", "\xc3\xbc" "n" "\xc3\xaf" "c" "\xc3\xb6" "d" "\xc3\xa9" " \xe2\x82\xac",
    std::string(70, 'x') + ",\"", "semi;colon", "colon:here", "back\\slash", "ctl\x01" "byte", "last",
};

// Value v of a label column stands for line v of this file, which is fixtureLabels[v - 1]. The
// lone carriage return inside a label has no \n after it and must be read as part of the label.
std::string labelFileText()
{
    std::string text;
    for (size_t i = 0; i < fixtureLabels.size(); ++i) text += fixtureLabels[i] + (i % 2 ? "\r\n" : "\n");
    return text;
}

// --- Civil dates: the rule is in expectedValues (daysOfDate, dateText).

int64_t floorDiv(int64_t a, int64_t b)
{
    // C++ division rounds toward zero, so a quotient with a remainder and operands of opposite
    // signs is lowered by one: floorDiv(-1, 86400) is -1, not 0. Times before 1970 need this to
    // fall on the right day.
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

// Takes n from 0 to 99 and keeps the leading zero, as in "07"; a larger n would give a character
// that is not a digit.
std::string twoDigits(int64_t n)
{
    return std::string{static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
}

int64_t daysOfText(const std::string& text)  // YYYY-MM-DD
{
    // Reads fixed positions, so the year must have four digits. Text after the tenth character is
    // ignored, which lets ruleOfType pass a start that also has a time of day.
    return daysOfDate(std::stoll(text.substr(0, 4)), std::stoll(text.substr(5, 2)), std::stoll(text.substr(8, 2)));
}

// --- Each type's rule for the text of v ------------------------------------

enum class kind { plain, integer, date, timestamp, decimal, label, text, uuid };

// The expected behaviour of one column, built by ruleOfType and read by rawText. Which fields
// count depends on how; the others keep their defaults.
struct typeRule {
    kind how = kind::plain;
    std::string item;              // as --type names it
    int64_t number = 0;            // int: OFFSET; date: START's day; decimal: S
    int64_t startSeconds = 0, stepNs = 0;  // timestamp
    std::vector<std::string> learned;  // text, uuid: the text of v at v - 1, from a run over the domain
};

// The texts of item for v = 1..c: a run of one attribute over c records
// that cycle through 1..c, one line per value.
std::vector<std::string> domainTexts(const std::string& item, uint32_t c)
{
    // The cycle distribution over c records gives record v the value v, and without a header line
    // v of the output is the text of v. Since lines are split at \n, item must be a type whose
    // texts hold no line end.
    const programRun done = runTarnwell({"-a", "1", "--cardinality", std::to_string(c), "-r", std::to_string(c),
                                         "--distribution", "cycle", "--type", item, "--header", "none", "--quiet",
                                         "--stdout"});
    EXPECT_EQ(done.status, 0) << done.err;
    std::vector<std::string> lines;
    std::istringstream text(done.out);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    EXPECT_EQ(lines.size(), c) << item;
    return lines;
}

// Turns an item of the --type list into its rule. The item is split at its first colon only, so
// the colons inside a timestamp's start and before its step stay in parameters. c matters only for
// text and uuid, whose texts are learned over the domain 1 to c.
typeRule ruleOfType(const std::string& item, uint32_t c)
{
    typeRule rule;
    rule.item = item;
    const std::string name = item.substr(0, item.find(':'));
    const std::string parameters = item.find(':') == std::string::npos ? "" : item.substr(item.find(':') + 1);
    if (item == "plain") return rule;
    if (name == "int") {
        rule.how = kind::integer;
        rule.number = parameters.empty() ? 0 : std::stoll(parameters);
    } else if (name == "date") {
        rule.how = kind::date;
        // The start is kept as a day number, so that the date of v is found by adding v - 1 and
        // converting back.
        rule.number = daysOfText(parameters.empty() ? "2000-01-01" : parameters);
    } else if (name == "timestamp") {
        rule.how = kind::timestamp;
        // A 'T' at position 10 means a start of 19 characters with a time of day; otherwise the
        // start is the 10 characters of the date. "2024-02-28T23:59:30:250ms" gives the start
        // "2024-02-28T23:59:30".
        std::string start = parameters.empty() ? "2000-01-01" : parameters.substr(0, parameters.size() > 10 && parameters[10] == 'T' ? 19 : 10);
        // What follows the start and its colon is the step, here "250ms". Without one the step is
        // a second; this also covers empty parameters, where the default start is longer than they
        // are.
        std::string step = start.size() < parameters.size() ? parameters.substr(start.size() + 1) : "1s";
        int64_t seconds = daysOfText(start) * 86400;
        if (start.size() > 10)
            seconds += std::stoll(start.substr(11, 2)) * 3600 + std::stoll(start.substr(14, 2)) * 60 + std::stoll(start.substr(17, 2));
        rule.startSeconds = seconds;
        // Splits the step where its digits end: "250ms" is 250 and "ms", so 250 * 1000000 =
        // 250000000 ns. An unknown unit makes units.at throw.
        const size_t digits = step.find_first_not_of("0123456789");
        const std::map<std::string, int64_t> units{{"ns", 1},           {"us", 1000},           {"ms", 1000000},
                                                   {"s", 1000000000},   {"m", 60'000'000'000},  {"h", 3600'000'000'000},
                                                   {"d", 86400'000'000'000}};
        rule.stepNs = std::stoll(step.substr(0, digits)) * units.at(step.substr(digits));
    } else if (name == "decimal") {
        rule.how = kind::decimal;
        rule.number = std::stoll(parameters);
    } else if (name == "label") {
        // The file named in the item is not read: rawText takes a label's text from fixtureLabels,
        // so a label column must use the fixture's file and at most 12 values.
        rule.how = kind::label;
    } else {
        rule.how = name == "uuid" ? kind::uuid : kind::text;
        // The rule of these texts is not written out here, so they come from the program itself.
        // Comparing with them shows that a text depends on its value alone; the form and the
        // distinctness are checked in the tests of text and uuid below.
        rule.learned = domainTexts(item, c);
    }
    return rule;
}

// Puts the decimal point before the last scale digits of v: with scale 2, 5 becomes "0.05" and
// 1234 becomes "12.34". Scale must be at least 1, so that the fraction is not longer than the
// width it is padded to.
std::string decimalText(uint64_t v, int64_t scale)
{
    uint64_t power = 1;
    for (int64_t i = 0; i < scale; ++i) power *= 10;
    const std::string fraction = std::to_string(v % power);
    return std::to_string(v / power) + "." + std::string(static_cast<size_t>(scale) - fraction.size(), '0') + fraction;
}

// START + (v - 1) STEPs as whole seconds from 1970 and the nanoseconds past them.
struct instant {
    int64_t seconds = 0, nanoseconds = 0;
};

// Multiplies the whole seconds and the rest of the step separately. One product in nanoseconds
// would overflow 64 bits after 106751 steps of a day, while the rest is below 10^9 and times a
// 32-bit count still fits. With 250ms and v = 6, 5 * 250000000 ns carry 1 second and leave
// 250000000 ns.
instant timeOf(const typeRule& rule, uint32_t v)
{
    const int64_t billion = 1000000000;
    const int64_t steps = int64_t{v} - 1;
    const int64_t fraction = steps * (rule.stepNs % billion);
    return {rule.startSeconds + steps * (rule.stepNs / billion) + fraction / billion, fraction % billion};
}

std::string timestampText(const typeRule& rule, uint32_t v)
{
    const int64_t billion = 1000000000;
    const instant at = timeOf(rule, v);
    // Rounding down keeps ofDay from 0 to 86399 before 1970 too: second -1 is day -1 and second
    // 86399 of it, shown as 23:59:59.
    const int64_t days = floorDiv(at.seconds, 86400);
    const int64_t ofDay = at.seconds - days * 86400;
    std::string text = dateText(days) + " " + twoDigits(ofDay / 3600) + ":" + twoDigits(ofDay / 60 % 60) + ":" +
                       twoDigits(ofDay % 60);
    if (rule.stepNs % billion == 0) return text;
    // The digits of the step's unit: milli-, micro- or nanoseconds.
    const int digits = rule.stepNs % 1000000 == 0 ? 3 : rule.stepNs % 1000 == 0 ? 6 : 9;
    // Drops the digits below the shown width, which are zeros as the step is a multiple of that
    // unit. For 1500us and v = 2, 1500000 ns become 1500, padded below to "001500".
    int64_t fraction = at.nanoseconds;
    for (int i = digits; i < 9; ++i) fraction /= 10;
    const std::string shown = std::to_string(fraction);
    return text + "." + std::string(static_cast<size_t>(digits) - shown.size(), '0') + shown;
}

// The bare text of v, before the quoting of CSV or JSON. Values start at 1: a date or timestamp
// column shows START itself at v = 1, while an integer column shows OFFSET + 1, so int:-25 begins
// at -24.
std::string rawText(const typeRule& rule, uint32_t v)
{
    switch (rule.how) {
    case kind::plain: return std::to_string(v);
    case kind::integer: return std::to_string(rule.number + int64_t{v});
    case kind::date: return dateText(rule.number + v - 1);
    case kind::timestamp: return timestampText(rule, v);
    case kind::decimal: return decimalText(v, rule.number);
    case kind::label: return fixtureLabels.at(v - 1);
    case kind::text:
    case kind::uuid: return rule.learned.at(v - 1);
    }
    return "";
}

// Tells which types JSON Lines writes between quotes; plain values, integers and decimals are
// written as bare numbers.
bool isString(kind how)
{
    return how == kind::date || how == kind::timestamp || how == kind::label || how == kind::text || how == kind::uuid;
}

// CSV: a label between quotes (quotes doubled) where it holds the delimiter,
// a quote or a line end; every text of a type that may hold the delimiter
// (a timestamp's ':') between quotes.
std::string csvField(const typeRule& rule, const std::string& text, char delimiter)
{
    if (rule.how == kind::timestamp && delimiter == ':') return "\"" + text + "\"";
    // Only labels are searched for characters that need quotes; texts of the other types are
    // returned bare. The delimiter is part of the search, so "semi;colon" stays bare in a file
    // separated by commas.
    if (rule.how != kind::label || text.find_first_of(std::string{delimiter, '"', '\r', '\n'}) == std::string::npos)
        return text;
    std::string quoted = "\"";
    // Doubles each quote, so the label with "quotes" in it is written as "with ""quotes""".
    for (const char ch : text) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    return quoted + "\"";
}

std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char ch : text) {
        // Where char is signed, the bytes of UTF-8 are negative and would pass for control
        // characters below; as unsigned values they are 0x80 or more and are copied unchanged.
        const auto byte = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') out += std::string("\\") + ch;
        else if (byte < 0x20) out += std::string("\\u00") + "0123456789abcdef"[byte >> 4] + "0123456789abcdef"[byte & 15];
        else out += ch;
    }
    return out + "\"";
}

// --- The runs of the cases ---------------------------------------------------

struct typedCase {
    const char* what;
    std::vector<uint32_t> cards;
    uint64_t records;
    std::string distribution;
    std::string typeList;            // "@" stands for the label file
    std::vector<std::string> types;  // each attribute's, as the list makes it ("plain": none)
    std::vector<std::string> more;   // more options: --key, --missing, --delimiter, --column-names, --to
};

std::string cardList(const std::vector<uint32_t>& cards)
{
    std::string list;
    for (const uint32_t c : cards) {
        if (!list.empty()) list += ',';
        list += std::to_string(c);
    }
    return list;
}

// Each round searches from the beginning again, so the loop ends only if file itself holds no '@'.
std::string replacedAt(std::string text, const std::string& file)
{
    for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, file);
    return text;
}

// Gives the argument after the first occurrence of name, or otherwise if name is absent or stands
// last with nothing after it.
std::string optionAfter(const std::vector<std::string>& options, const std::string& name, const std::string& otherwise)
{
    const auto at = std::find(options.begin(), options.end(), name);
    return at == options.end() || at + 1 == options.end() ? otherwise : *(at + 1);
}

// Runs one case and works out what it must write. It keeps a reference to the case, which must
// outlive it, and owns the scratch directory with the label file that the options name.
struct typedRun {
    const typedCase& shape;
    scratchDir dir;
    // Must stay after dir: members are initialised in the order of their declaration, and this one
    // uses dir.
    std::string labels = dir.file("labels.txt");

    explicit typedRun(const typedCase& c) : shape(c) { writeFile(labels, labelFileText()); }

    // The options of the run (typed unless plain), then more.
    std::vector<std::string> args(bool typed, std::vector<std::string> more = {}) const
    {
        // The distribution, key and missing options are shared by the typed and the plain run, so
        // both have the same values and the same NULLs and differ in their texts and names.
        std::vector<std::string> all{"-a", std::to_string(shape.cards.size()), "--cardinality", cardList(shape.cards),
                                     "-r", std::to_string(shape.records), "--quiet", "--stdout"};
        if (!shape.distribution.empty()) all.insert(all.end(), {"--distribution", shape.distribution});
        if (typed) all.insert(all.end(), {"--type", replacedAt(shape.typeList, labels)});
        all.insert(all.end(), shape.more.begin(), shape.more.end());
        if (!typed) {  // no names without their list
            const auto at = std::find(all.begin(), all.end(), "--column-names");
            // Removes the option together with its value.
            if (at != all.end()) all.erase(at, at + 2);
        }
        // These come last so that they can override the case's own options: nullCells adds --to
        // csv to a case that may already ask for jsonl.
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }

    std::string dataset(bool typed, std::vector<std::string> more = {}) const
    {
        const programRun done = runTarnwell(args(typed, std::move(more)));
        // A failed run is recorded but its output is still returned, so the comparison in the
        // caller fails as well.
        EXPECT_EQ(done.status, 0) << done.err;
        EXPECT_EQ(done.err, "");
        return done.out;
    }

    // Which cells are NULL: those that the plain run of the same --missing
    // leaves empty, whose other cells must hold the rule's values.
    std::vector<bool> nullCells(const std::vector<uint32_t>& values) const
    {
        std::vector<bool> nulls(values.size(), false);
        // Without --missing no cell is NULL, and the extra run is saved.
        if (std::find(shape.more.begin(), shape.more.end(), "--missing") == shape.more.end()) return nulls;
        const bool key = std::find(shape.more.begin(), shape.more.end(), "--key") != shape.more.end();
        const std::string delimiter = optionAfter(shape.more, "--delimiter", ",");
        std::istringstream lines(dataset(false, {"--to", "csv"}));
        std::string line;
        // Drops the header line, which holds no cells.
        std::getline(lines, line);
        size_t cell = 0;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string field;
            for (size_t a = 0; std::getline(fields, field, delimiter == "tab" ? '\t' : delimiter[0]); ++a) {
                // The key column has no entry in values, so it is passed over without advancing
                // cell.
                if (key && a == 0) continue;
                if (field.empty()) nulls.at(cell) = true;
                else EXPECT_EQ(std::stoul(field), values.at(cell)) << "cell " << cell;
                ++cell;
            }
            // getline yields no field after a delimiter that ends the line, so an empty last cell
            // is added here. The line "3,,7," gives three fields, and its fourth cell is marked
            // NULL by this step.
            if (line.back() == (delimiter == "tab" ? '\t' : delimiter[0])) nulls.at(cell++) = true;
        }
        // A lost or surplus cell would shift the later ones, so the count must match exactly. The
        // check after it makes sure that the case really produced a NULL.
        EXPECT_EQ(cell, values.size());
        EXPECT_TRUE(std::find(nulls.begin(), nulls.end(), true) != nulls.end()) << "no NULL";
        return nulls;
    }

    // The dataset that the typed run must write, from the rules.
    std::string expected() const
    {
        const std::vector<uint32_t> values = ruleValues(rulesOf(shape.cards, shape.distribution, shape.records), 0, shape.records);
        const std::vector<bool> nulls = nullCells(values);
        std::vector<typeRule> rules;
        // For a text or uuid column this starts a run over its whole domain, so the rules are made
        // once, before the loop over the records.
        for (size_t a = 0; a < shape.types.size(); ++a) rules.push_back(ruleOfType(shape.types[a], shape.cards[a]));
        const bool key = std::find(shape.more.begin(), shape.more.end(), "--key") != shape.more.end();
        const bool json = optionAfter(shape.more, "--to", "csv") == "jsonl";
        const std::string shownDelimiter = optionAfter(shape.more, "--delimiter", ",");
        const char delimiter = shownDelimiter == "tab" ? '\t' : shownDelimiter[0];
        std::vector<std::string> names;
        std::istringstream given(optionAfter(shape.more, "--column-names", ""));
        for (std::string name; std::getline(given, name, ',');) names.push_back(name);
        // Columns that were given no name get Attr and their number from 1, so an absent
        // --column-names leaves Attr1, Attr2 and so on.
        for (size_t a = names.size(); a < shape.cards.size(); ++a) names.push_back("Attr" + std::to_string(a + 1));
        std::string text;
        // JSON Lines has no header: the names are repeated in each object instead.
        if (!json) {
            if (key) text += std::string("Id") + delimiter;
            for (size_t a = 0; a < names.size(); ++a) text += names[a] + (a + 1 < names.size() ? delimiter : '\n');
        }
        const size_t n = shape.cards.size();
        for (uint64_t r = 0; r < shape.records; ++r) {
            if (json) text += key ? "{\"Id\":" + std::to_string(r + 1) + "," : "{";
            else if (key) text += std::to_string(r + 1) + delimiter;
            for (size_t a = 0; a < n; ++a) {
                // Values lie record after record: with 4 attributes, attribute 2 of record 3 (both
                // from 0) is cell 14.
                const size_t cell = r * n + a;
                const std::string raw = nulls[cell] ? "" : rawText(rules[a], values[cell]);
                if (json) {
                    // A NULL is the bare word null even in a string column; in CSV it is an empty
                    // field without quotes.
                    text += "\"" + names[a] + "\":" +
                            (nulls[cell] ? "null" : isString(rules[a].how) ? jsonString(raw) : raw) +
                            (a + 1 < n ? "," : "}\n");
                } else {
                    text += (nulls[cell] ? "" : csvField(rules[a], raw, delimiter)) + (a + 1 < n ? delimiter : '\n');
                }
            }
        }
        return text;
    }
};

// unique removes only neighbours that are equal, so the texts are sorted first. They are taken by
// value, which leaves the caller's order as it was.
size_t distinctCount(std::vector<std::string> texts)
{
    std::sort(texts.begin(), texts.end());
    return static_cast<size_t>(std::unique(texts.begin(), texts.end()) - texts.begin());
}

// The cases give the label column 12 values, one for each label, and text:2 676 values, which is
// 26 * 26 and so uses up its strings.
const std::string everyType = "1=int:-25,2=date:2024-02-28,3=timestamp:2024-02-28T23:59:30:250ms,4=decimal:2,5=label:@,6=text:2,7=uuid";
const std::vector<std::string> everyTypeEach = {"int:-25", "date:2024-02-28", "timestamp:2024-02-28T23:59:30:250ms",
                                                "decimal:2", "label", "text:2", "uuid"};
// The steps of 90 minutes are plain arithmetic without a time zone: after 01:30:00 comes 03:00:00
// on the same day.
const std::string rolledUp = "1=label:@,2=text:4,3=date:2024-12-25,4=timestamp:2023-03-26T01:30:00:90m";
const std::vector<std::string> rolledUpEach = {"label", "text:4", "date:2024-12-25", "timestamp:2023-03-26T01:30:00:90m"};
const std::string wide = "1=uuid,2=text:7,3=timestamp:2020-01-01:1ms";
const std::vector<std::string> wideEach = {"uuid", "text:7", "timestamp:2020-01-01:1ms"};

// Must stay below the strings and lists it copies, which are initialised in the order they are
// written. Some cases reach the ends of a type with 1000 values: 9223372036854774807 + 1000 is the
// largest 64-bit integer, and 999 days after 9997-04-06 is 9999-12-31. A type given as "plain" for
// int without an offset is right, as OFFSET 0 leaves v unchanged.
const std::vector<typedCase> cases = {
    {"every type, CSV with the key and names", {50, 400, 1000, 5000, 12, 676, 3000}, 3000, "", everyType, everyTypeEach,
     {"--key", "--column-names", "n,day,at,amount,label,code,ref"}},
    {"every type, JSON Lines with the key and names", {50, 400, 1000, 5000, 12, 676, 3000}, 3000, "", everyType,
     everyTypeEach, {"--key", "--column-names", "n,day,at,amount,label,code,ref", "--to", "jsonl"}},
    {"one type for every attribute, later items win, tab", {100, 100, 100, 100}, 2000, "uniform",
     "date,2=uuid,2=text:3,3=int:7,4=int", {"date", "text:3", "int:7", "plain"}, {"--delimiter", "tab"}},
    {"timestamps of every unit, quoted where the delimiter is ':'", {100, 100, 100, 100, 1000}, 2000, "uniform",
     "timestamp:1999-12-31T23:00:00:15m,2=timestamp:2000-01-01:1500us,3=timestamp:1969-12-31T23:59:59:7ns,"
     "4=timestamp:0001-01-01:1d,5=timestamp",
     {"timestamp:1999-12-31T23:00:00:15m", "timestamp:2000-01-01:1500us", "timestamp:1969-12-31T23:59:59:7ns",
      "timestamp:0001-01-01:1d", "timestamp"},
     {"--delimiter", ":"}},
    {"decimals and the ends of int, CSV", {5, 46340, 1000, 1000, 1000, 1000}, 3000, "uniform",
     "1=decimal:1,2=decimal:9,3=decimal:3,4=int:9223372036854774807,5=int:-9223372036854775808,6=date:9997-04-06",
     {"decimal:1", "decimal:9", "decimal:3", "int:9223372036854774807", "int:-9223372036854775808", "date:9997-04-06"}, {}},
    {"decimals and the ends of int, JSON Lines", {5, 46340, 1000, 1000, 1000}, 3000, "uniform",
     "1=decimal:1,2=decimal:9,3=decimal:3,4=int:9223372036854774807,5=int:-9223372036854775808",
     {"decimal:1", "decimal:9", "decimal:3", "int:9223372036854774807", "int:-9223372036854775808"}, {"--to", "jsonl"}},
    {"a roll-up and NULLs, CSV", {12, 1000, 100, 40}, 5000, "2=uniform,1=rollup:2,3=zipf:1,4=rollup:3", rolledUp,
     rolledUpEach, {"--key", "--missing", "0.2,0,0.5,0.1"}},
    {"a roll-up and NULLs, JSON Lines", {12, 1000, 100, 40}, 5000, "2=uniform,1=rollup:2,3=zipf:1,4=rollup:3", rolledUp,
     rolledUpEach, {"--missing", "0.2,0,0.5,0.1", "--to", "jsonl", "--column-names", "city,code,day,at"}},
    // Tables too large to hold: the texts written as the cells come.
    {"large cardinalities, CSV quoted by ':'", {1100000, 4200000, 3000000}, 20000, "uniform", wide, wideEach,
     {"--delimiter", ":", "--key"}},
    {"large cardinalities, JSON Lines with NULLs", {1100000, 4200000, 3000000}, 20000, "uniform", wide, wideEach,
     {"--to", "jsonl", "--missing", "0.3"}},
};

}  // namespace

// Compares the whole output with the text built from the rules, so the header, the order of the
// columns, the quoting and the line ends are checked along with the cells.
TEST(TypedColumns, EveryCellIsItsTypesTextOfTheRulesValue)
{
    for (const typedCase& shape : cases) {
        SCOPED_TRACE(shape.what);
        const typedRun run(shape);
        EXPECT_TRUE(sameBytes(run.dataset(true), run.expected()));
    }
}

// The same bytes on one thread and eight, in three parts joined, and from
// the program of the other target.
TEST(TypedColumns, TheBytesAreTheSameWhateverTheThreadsPartsAndTarget)
{
    for (const typedCase& shape : cases) {
        SCOPED_TRACE(shape.what);
        typedCase larger = shape;
        // Raises small cases to 200000 records to give threads and parts more to divide; three
        // parts then start at records 0, 66666 and 133333.
        larger.records = std::max<uint64_t>(shape.records, 200000);
        const typedRun run(larger);
        // The run on one thread is the reference for the others. The rules are not consulted here,
        // as the test above compares them.
        const std::string whole = run.dataset(true, {"--threads", "1"});
        EXPECT_TRUE(sameBytes(run.dataset(true, {"--threads", "8"}), whole)) << "--threads 8";
        std::string joined;
        // The parts are appended in order. For CSV this gives the single file only if the header
        // is in part 1 alone.
        for (const char* part : {"1", "2", "3"}) joined += run.dataset(true, {"--shards", "3", "--shard", part, "--threads", "3"});
        EXPECT_TRUE(sameBytes(joined, whole)) << "the parts joined";
        if (peer.empty()) continue;
        // runProgram takes the argument list with the program's name in front, so it is added
        // before the options.
        std::vector<std::string> args{"tarnwell"};
        for (const std::string& one : run.args(true, {"--threads", "3"})) args.push_back(one);
        const programRun other = runProgram(peer, args);
        EXPECT_EQ(other.status, 0) << other.err;
        EXPECT_TRUE(other.out == whole) << "the 32-bit program's dataset differs";
    }
    // Comes after the loop so that threads and parts are still checked without the other program;
    // the test is then reported as skipped.
    if (peer.empty()) GTEST_SKIP() << "no program of the other target was configured";
}

// text:W over whole domains: c values give c distinct strings of W lowercase
// letters (all 26^W of them where c is 26^W), and neighbouring values are
// not in the order of their strings; past 13 letters too.
TEST(TypedColumns, TextGivesDistinctStringsOverAWholeDomain)
{
    const struct {
        uint32_t width, c;
    } domains[] = {{1, 26}, {2, 676}, {3, 17576}, {4, 20000}, {8, 100000}, {20, 5000}};
    // The first three domains use up their strings: 26, 26^2 = 676 and 26^3 = 17576. The others
    // take a part of theirs, such as 20000 of the 456976 strings of four letters.
    for (const auto& [width, c] : domains) {
        const std::string item = "text:" + std::to_string(width);
        SCOPED_TRACE(item + " of cardinality " + std::to_string(c));
        const std::vector<std::string> texts = domainTexts(item, c);
        ASSERT_EQ(texts.size(), c);
        for (const std::string& text : texts) {
            ASSERT_EQ(text.size(), width) << text;
            ASSERT_EQ(text.find_first_not_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << text;
        }
        EXPECT_EQ(distinctCount(texts), c);
        // Count the neighbouring values whose texts ascend and those whose texts differ at most in
        // the last letter.
        size_t ascending = 0, sameButLast = 0;
        for (size_t v = 1; v < c; ++v) {
            ascending += texts[v - 1] < texts[v];
            sameButLast += texts[v - 1].substr(0, width - 1) == texts[v].substr(0, width - 1);
        }
        // One letter has an empty beginning, which would count as shared by each pair, so width 1
        // is left out.
        if (width > 1) {
            // In a well-mixed order about half of the neighbours ascend; counting upwards would
            // give 1. The second check limits shared beginnings to about a tenth of the pairs,
            // where counting upwards would share them in 25 of 26.
            EXPECT_NEAR(static_cast<double>(ascending) / (c - 1), 0.5, 0.15);
            EXPECT_LT(sameButLast, (c - 1) / 10 + 1);
        }
    }
    // The same text of v whatever the cardinality: looked up in a table or written as the cells come.
    const std::vector<std::string> small = domainTexts("text:7", 1000);
    const std::vector<std::string> large = domainTexts("text:7", 4200000);
    // Reads only the first 1000 texts of large, which are those of the same values 1 to 1000.
    EXPECT_TRUE(std::equal(small.begin(), small.end(), large.begin()));
    EXPECT_EQ(distinctCount(large), large.size());
}

// uuid: 8-4-4-4-12 lowercase hex digits, version 4, variant bits 10, distinct
// over a domain too large for a table, and the same text of v at any cardinality.
TEST(TypedColumns, UuidsAreVersionFourAndDistinct)
{
    const std::vector<std::string> large = domainTexts("uuid", 1100000);
    ASSERT_EQ(large.size(), 1100000u);
    for (const std::string& text : large) {
        ASSERT_EQ(text.size(), 36u) << text;
        for (size_t i = 0; i < 36; ++i) {
            // The hyphens follow groups of 8, 4, 4 and 4 digits, which puts them at 8, 13, 18 and
            // 23.
            if (i == 8 || i == 13 || i == 18 || i == 23) ASSERT_EQ(text[i], '-') << text;
            else ASSERT_NE(std::string("0123456789abcdef").find(text[i]), std::string::npos) << text;
        }
        // Position 14 is the first digit of the third group and holds the version. Position 19
        // begins the fourth group: its top bits 10 leave the digits 8, 9, a and b.
        ASSERT_EQ(text[14], '4') << text;
        ASSERT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;
    }
    EXPECT_EQ(distinctCount(large), large.size());
    const std::vector<std::string> small = domainTexts("uuid", 3000);
    EXPECT_TRUE(std::equal(small.begin(), small.end(), large.begin()));
}

// DuckDB's read_csv takes a typed CSV's dates and timestamps for DATE and
// TIMESTAMP by itself, and labels, texts and UUIDs for VARCHAR, with the
// values of the rules: days and milliseconds from 1970, the labels' bytes.
TEST(TypedColumns, DuckdbDetectsTheTypesAndReadsTheValues)
{
    const std::string modules = std::string(TARNWELL_SOURCE_DIR) + "/build/readers/node_modules";
    // The reader is optional, so a machine without the package or node skips the test instead of
    // failing it.
    if (!fileExists(modules + "/@duckdb/node-api/package.json") || runShell("command -v node >/dev/null").status != 0)
        GTEST_SKIP() << "no DuckDB Node.js API in build/readers (bash tests/run-all installs it), or no node";
    // The list of types is left empty because expected() is not used here. The sixth column cycles
    // through 1 to 12, so each label surely occurs, whatever the uniform fourth column draws.
    const typedCase shape{"for DuckDB", {400, 1000, 1000, 12, 676, 12}, 5000, "2=uniform,6=cycle",
                          "1=date:2024-02-28,2=timestamp:1999-12-31T23:00:00:15m,3=timestamp:2024-02-28T23:59:30:250ms,"
                          "4=label:@,5=text:3,6=label:@",
                          {}, {"--column-names", "day,hourly,fine,label,code,every"}};
    const typedRun run(shape);
    writeFile(run.dir.file("t.csv"), run.dataset(true));
    // The script runs each of its arguments as a query and prints one line for a row, with commas
    // between the columns.
    writeFile(run.dir.file("q.mjs"),
              "import { DuckDBInstance } from '@duckdb/node-api';\n"
              "const db = await (await DuckDBInstance.create(':memory:')).connect();\n"
              "for (const sql of process.argv.slice(2)) {\n"
              "  const r = await db.runAndReadAll(sql);\n"
              "  for (const row of r.getRowsJS()) console.log(row.join(','));\n"
              "}\n");
    // Node looks for an imported package in node_modules beside the script and in the directories
    // above it, so the installed one is linked next to the script.
    runShell("ln -s " + shellQuoted(modules) + " " + shellQuoted(run.dir.file("node_modules")));
    const std::string csv = "read_csv('" + run.dir.file("t.csv") + "')";
    // The first query prints the detected types as one line, the second one line for each record.
    // Labels are fetched in hex, since their commas and carriage returns would break up the
    // printed lines.
    const programRun read = runProgram(
        "/usr/bin/env", {"env", "node", run.dir.file("q.mjs"),
                         "SELECT string_agg(column_type, ',') FROM (DESCRIBE SELECT * FROM " + csv + ")",
                         "SELECT date_diff('day', DATE '1970-01-01', day), epoch_ms(hourly), epoch_ms(fine), hex(label), code, "
                         "hex(every) FROM " + csv});
    ASSERT_EQ(read.status, 0) << read.err;
    std::istringstream lines(read.out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "DATE,TIMESTAMP,TIMESTAMP,VARCHAR,VARCHAR,VARCHAR");
    const std::vector<uint32_t> values = ruleValues(rulesOf(shape.cards, shape.distribution, shape.records), 0, shape.records);
    const typeRule at = ruleOfType("timestamp:1999-12-31T23:00:00:15m", 1000);
    const typeRule fine = ruleOfType("timestamp:2024-02-28T23:59:30:250ms", 1000);
    const typeRule code = ruleOfType("text:3", 676);
    // Uppercase digits, as DuckDB's hex() writes them.
    auto hex = [](const std::string& text) {
        std::string out;
        for (const char ch : text) {
            const auto byte = static_cast<unsigned char>(ch);
            out += "0123456789ABCDEF"[byte >> 4];
            out += "0123456789ABCDEF"[byte & 15];
        }
        return out;
    };
    size_t differ = 0, rows = 0;
    for (uint64_t r = 0; std::getline(lines, line); ++r, ++rows) {
        // Points at the six values of record r; at() throws if more rows come back than there are
        // records.
        const uint32_t* v = &values.at(r * 6);
        // Days count from 1970 and v = 1 is the start itself. The times are in milliseconds: with
        // a step of 250ms, v = 3 lies 500 after the start.
        const std::string expected = std::to_string(daysOfText("2024-02-28") + v[0] - 1) + "," +
                                     std::to_string(timeOf(at, v[1]).seconds * 1000 + timeOf(at, v[1]).nanoseconds / 1000000) + "," +
                                     std::to_string(timeOf(fine, v[2]).seconds * 1000 + timeOf(fine, v[2]).nanoseconds / 1000000) +
                                     "," + hex(fixtureLabels[v[3] - 1]) + "," + rawText(code, v[4]) + "," +
                                     hex(fixtureLabels[v[5] - 1]);
        // Each differing row is counted, but only the first three are printed.
        if (line != expected && ++differ <= 3) ADD_FAILURE() << "row " << r << ": " << line << "\nexpected " << expected;
    }
    // Missing rows would otherwise go unnoticed, as the loop ends with the output.
    EXPECT_EQ(rows, shape.records);
    EXPECT_EQ(differ, 0u);
}

// Python's csv module reads every label of the fixture back as it is
// (commas, quotes, a lone carriage return), and its json module the same
// labels from JSON Lines.
TEST(TypedColumns, PythonReadsTheLabelsBack)
{
    if (runShell("command -v python3 >/dev/null").status != 0) GTEST_SKIP() << "no python3";
    // Both columns cycle through the 12 labels, so the 24 records show each label twice in each
    // column and the expected text needs no random values.
    const typedCase shape{"for Python", {12, 12}, 24, "cycle", "label:@", {"label", "label"}, {"--key"}};
    const typedRun run(shape);
    writeFile(run.dir.file("t.csv"), run.dataset(true));
    writeFile(run.dir.file("t.jsonl"), run.dataset(true, {"--to", "jsonl"}));
    // Opening with newline='' stops Python from translating line ends, which would turn the lone
    // carriage return in a label into \n. The labels are printed as hex, so any change to their
    // bytes shows.
    const programRun read = runProgram(
        "/usr/bin/env",
        {"env", "python3", "-c",
         "import csv, json, sys\n"
         "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))\n"
         "assert rows[0] == ['Id', 'Attr1', 'Attr2'], rows[0]\n"
         "for row in rows[1:]: print(row[1].encode().hex(), row[2].encode().hex())\n"
         "for line in open(sys.argv[2], newline='', encoding='utf-8'):\n"
         "    r = json.loads(line); print(r['Attr1'].encode().hex(), r['Attr2'].encode().hex())\n",
         run.dir.file("t.csv"), run.dir.file("t.jsonl")});
    ASSERT_EQ(read.status, 0) << read.err;
    // Lowercase digits, as Python's bytes.hex() writes them.
    auto hex = [](const std::string& text) {
        std::string out;
        for (const char ch : text) {
            const auto byte = static_cast<unsigned char>(ch);
            out += "0123456789abcdef"[byte >> 4];
            out += "0123456789abcdef"[byte & 15];
        }
        return out;
    };
    std::string expected;
    // The script prints the 24 records from the CSV and then the same 24 from JSON Lines, so the
    // expected lines are made twice.
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i < 24; ++i) expected += hex(fixtureLabels[i % 12]) + " " + hex(fixtureLabels[i % 12]) + "\n";
    EXPECT_EQ(read.out, expected);
}
