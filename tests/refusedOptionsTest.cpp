// Options that the run refuses, one row each: a bad value, options that do
// not go together, a faulty option. The run ends with its status and its
// message on standard error, before the summary, and leaves nothing behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "runProgram.h"

namespace {

// The domain file of a run and its count of records; -a is the count of its
// cardinalities, and -c names it unless the options give --cardinality.
struct runShape {
    // One cardinality for each attribute. The list is used twice: its length becomes the value of
    // -a, and domainText turns its contents into the domain file, so the two agree by
    // construction. {2, 5, 10} gives "-a 3" and a domain file for three attributes.
    std::vector<uint32_t> cards;
    // Held as text because commandOf passes it on unchanged after -r.
    std::string records;
};

const runShape oneAttribute{{3}, "5"};
// Expected messages in the table quote these numbers, so a change here must be carried into them.
// Attribute 2 has cardinality 5, hence its last value is START + 4, and a label file of 2 lines is
// too short for it.
const runShape twoAttributes{{3, 5}, "4"};
const runShape twoAttributesTenRecords{{3, 5}, "10"};
// Three attributes make both wrong list lengths testable: "2,5" is one short and "2,5,10,20" is
// one too many, while a single number would stand for every attribute.
const runShape threeAttributes{{2, 5, 10}, "5"};
const runShape threeAttributesSixRecords{{2, 5, 10}, "6"};
// Attribute 2 has more values than attribute 1, 20 against 10, which is what makes 2=rollup:1 fall
// outside the range 1 to 10.
const runShape threeForRollups{{10, 20, 5}, "4"};
// The cardinality of 1000 is chosen against text:2, whose two letters give only 26 * 26 = 676
// different strings. The --progress rows use this shape too.
const runShape thousandRecords{{3, 1000}, "1000"};

// What standard error must hold.
struct expectedError {
    // The forms differ in how much of standard error is pinned: exactly compares all of it, naming
    // looks for parts within a single line, and diagnostic fixes the start and the end and leaves
    // the middle to libc.
    enum class form { exactly, naming, diagnostic };
    form how;
    std::string text;  // the line; the option it names; the start of getopt_long's line after "tarnwell: "
    // A flag of its own, since an empty value cannot mean that there is none: naming("--seed", "")
    // demands a pair of empty quotes in the line, whereas naming("--shards") checks no value.
    bool quotesValue = false;
    std::string value{};  // naming: the value that the line quotes
};

// Just this line.
expectedError oneLine(std::string text)
{
    // The text comes without its newline, which expectTheError adds when it compares.
    return {.how = expectedError::form::exactly, .text = std::move(text)};
}

// One line that names option (and, given one, quotes value).
expectedError naming(std::string option)
{
    // quotesValue stays false here, so that the line may word the value as it likes or leave it
    // out.
    return {.how = expectedError::form::naming, .text = std::move(option)};
}
expectedError naming(std::string option, std::string value)
{
    // Sets quotesValue even for an empty value, which is then searched for as two adjacent quotes.
    return {.how = expectedError::form::naming, .text = std::move(option), .quotesValue = true, .value = std::move(value)};
}

// libc's diagnostic, which begins with start, then the line that points to --help.
expectedError getoptSays(std::string start)
{
    // The start leaves out "tarnwell: ", which expectTheError puts in front. A start that ends in
    // a newline pins the whole first line; the one for the ambiguous --compres stops at
    // "possibilities:", so the list that follows is free.
    return {.how = expectedError::form::diagnostic, .text = std::move(start)};
}

// An aggregate, filled by position in the table: the order of these fields is the order within
// each row, and a row that leaves out the last one expects nothing on standard output.
struct refusal {
    runShape shape;
    std::vector<std::string> options;  // after -a, -c and -r; a name after -c or -f is in the scratch directory
    // The roll-up that has more values than its source expects 2; the other rows expect 1.
    int status;
    expectedError error;
    // Rows set this to false when the fault is found only after the echo of the options. Their
    // standard output is then not checked at all.
    bool beforeSummary = true;  // nothing on standard output
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// refusal. Without it a failing row would be shown as raw bytes instead of its options.
void PrintTo(const refusal& row, std::ostream* os)
{
    // The quotes keep an empty option or one with a blank visible: the row for " 1" prints as
    // '--seed' ' 1'.
    for (const std::string& option : row.options) *os << " '" << option << "'";
}

// This and the other strings up to refusals must be defined before the table. Objects at namespace
// scope in one source file are initialized in the order of their definitions, and the rows are
// built by joining these strings.
const std::string needsNumbers = "a whole number from 1 to 2147483647, or a comma-separated list of them, is needed";
const std::string needsByte = "tab or one of , ; | : ^ ~ ! # $ % & * / < = > ? @ _ is needed";
// A byte that values hold, or that breaks the CSV for its readers, is named (shown escaped).
expectedError refusedDelimiter(const std::string& shown, const char* hex)
{
    // The byte appears twice, and the caller must keep both in step: shown is how the message
    // prints it, hex its code. A newline is passed as "\\x0A" with "0x0A", while a printable 7 is
    // passed as it is with "0x37".
    return oneLine("Invalid value for --delimiter: \"" + shown + "\" (the byte " + hex +
                   " can stand in a value or breaks the CSV for its readers; " + needsByte + ")");
}
// The middle of a longer message. Rows that use it go through naming, not oneLine, because
// commandOf puts the scratch directory in front of the file's name; they search for the part that
// begins with the name itself.
const std::string compressedInside = "name says that the whole file is";
// The limit on decimals applies apart from the range: 0.0000000001 lies between 0 and 1 but has
// ten decimals, so its row expects this text. So does "0.1,", whose list ends in an empty item.
const std::string needsFraction =
    "a fraction from 0 to 1 with at most 9 decimals (0.05), or a comma-separated list of them, is needed";
// Names are matched by case, as the row for "ZSTD" expects. Although snappy is in this list,
// asking for it with CSV is refused by another message.
const std::string needsCompressor = "zstd, gzip, snappy or none is needed";
const std::string needsHeader = "first, every or none is needed";
// The rows try 0 and 86401, the nearest values on either side of this range.
const std::string needsInterval = "a whole number from 1 to 86400 is needed";
// Shared by a row that says --to parquet and one that only names its output x.parquet: the message
// must be the same whichever way the format was chosen.
const std::string headerOfParquet =
    "--header means nothing for Parquet (--to parquet): it has no header line, its schema names the columns";
const std::string headerOfJsonLines = "--header means nothing for JSON Lines (--to jsonl): its records name their fields";
// Expected when --compress is absent, when it is none, and when the output is a plain x.csv. With
// x.csv.zst the name supplies the compressor, so level 20 gets the message about zstd's range
// instead.
const std::string levelWithoutCompressor = "--compress-level needs --compress zstd or --compress gzip";

// Stands for both a day that does not exist, 2023-02-30, and a month written with one digit,
// 2024-1-01.
const std::string dateStart = "START of date:START is a date YYYY-MM-DD from 0001-01-01 to 9999-12-31";
// The hour ends at 23: T24:00:00 is refused and not taken as the next midnight.
const std::string timestampStart =
    "START of timestamp:START is a date YYYY-MM-DD or a time YYYY-MM-DDTHH:MM:SS, from 0001-01-01 to 9999-12-31";
// Used for a STEP without a unit (15) and for one that is not whole (1.5s). A step of 0s is well
// formed and has its own message.
const std::string timestampStep =
    "STEP of timestamp:START:STEP is a whole number and a unit, ns, us, ms, s, m, h or d (15m)";
const std::string decimalScale = "S of decimal:S, its decimals, is from 1 to 9";
// TARNWELL_FIXTURES must be defined when this is compiled, as the directory of the label files.
// Rows use the result both in the option and in the expected message, so the two agree wherever
// that directory lies.
std::string fixture(const std::string& name)
{
    return std::string(TARNWELL_FIXTURES) + "/" + name;
}

// Limits are tried just past their edge. The last value is START plus cardinality - 1 steps:
// int:9223372036854775805 with cardinality 5 would end at ...809, past ...807. For the nanosecond
// row, one step from 23:47:16 reaches 16.500000001 seconds, and the second reaches 17.000000002,
// past the last time that 64-bit nanoseconds hold, 23:47:16.854775807. For --row-group 1, 40000
// records would make 40000 groups, over 32767, while 2 makes 20000.
const std::vector<refusal> refusals = {
    // --cardinality: a list that cannot stand for the attributes, or one beside a domain file.
    {threeAttributes, {"--cardinality", "2,5"}, 1,
     oneLine("Invalid value for --cardinality: \"2,5\" (one cardinality for every attribute, or one for each of the "
             "3 attributes, is needed)")},
    {threeAttributes, {"--cardinality", "2,5,10,20"}, 1,
     oneLine("Invalid value for --cardinality: \"2,5,10,20\" (one cardinality for every attribute, or one for each "
             "of the 3 attributes, is needed)")},
    {threeAttributes, {"--cardinality", "2,,10"}, 1, oneLine("Invalid value for --cardinality: \"2,,10\" (" + needsNumbers + ")")},
    {threeAttributes, {"--cardinality", "1e3"}, 1, oneLine("Invalid value for --cardinality: \"1e3\" (" + needsNumbers + ")")},
    {threeAttributes, {"--cardinality", "-1"}, 1, oneLine("Invalid value for --cardinality: \"-1\" (" + needsNumbers + ")")},
    {threeAttributes, {"--cardinality", "2147483648"}, 1,
     oneLine("Invalid value for --cardinality: \"2147483648\" (" + needsNumbers + ")")},
    {threeAttributes, {"--cardinality="}, 1, oneLine("Invalid value for --cardinality: \"\" (" + needsNumbers + ")")},
    {threeAttributes, {"--cardinality", "2,5,10", "-c", "domains"}, 1,
     oneLine("--cardinality and --fileAttrCard both give the cardinalities: give one of them")},

    // --compress, --compress-level and --header.
    {oneAttribute, {"--compress", "xz"}, 1, oneLine("Invalid value for --compress: \"xz\" (" + needsCompressor + ")")},
    {oneAttribute, {"--compress", "ZSTD"}, 1, oneLine("Invalid value for --compress: \"ZSTD\" (" + needsCompressor + ")")},
    {oneAttribute, {"--compress="}, 1, oneLine("Invalid value for --compress: \"\" (" + needsCompressor + ")")},
    {oneAttribute, {"--compress", "zstd", "--compress-level", "0"}, 1,
     oneLine("Invalid value for --compress-level: \"0\" (a whole number from 1 to 19 is needed for zstd)")},
    {oneAttribute, {"--compress-level", "20", "--compress", "zstd"}, 1,
     oneLine("Invalid value for --compress-level: \"20\" (a whole number from 1 to 19 is needed for zstd)")},
    {oneAttribute, {"--compress", "gzip", "--compress-level", "10"}, 1,
     oneLine("Invalid value for --compress-level: \"10\" (a whole number from 1 to 9 is needed for gzip)")},
    {oneAttribute, {"--compress", "gzip", "--compress-level", "-1"}, 1,
     oneLine("Invalid value for --compress-level: \"-1\" (a whole number from 1 to 9 is needed for gzip)")},
    {oneAttribute, {"--compress", "gzip", "--compress-level", "fast"}, 1,
     oneLine("Invalid value for --compress-level: \"fast\" (a whole number from 1 to 9 is needed for gzip)")},
    {oneAttribute, {"--compress-level", "3"}, 1, oneLine(levelWithoutCompressor)},
    {oneAttribute, {"--compress", "none", "--compress-level", "3"}, 1, oneLine(levelWithoutCompressor)},
    {oneAttribute, {"--header", "all"}, 1, oneLine("Invalid value for --header: \"all\" (" + needsHeader + ")")},
    {oneAttribute, {"--header", ""}, 1, oneLine("Invalid value for --header: \"\" (" + needsHeader + ")")},

    // The format and what goes with it; the output's name chooses the format.
    {twoAttributes, {"--to", "orc"}, 1, oneLine("Invalid value for --to: \"orc\" (csv, jsonl or parquet is needed)")},
    {twoAttributes, {"--to", "JSONL"}, 1, oneLine("Invalid value for --to: \"JSONL\" (csv, jsonl or parquet is needed)")},
    {twoAttributes, {"--to", "parquet", "--header", "every"}, 1, oneLine(headerOfParquet)},
    {twoAttributes, {"--header", "none", "-f", "x.parquet"}, 1, oneLine(headerOfParquet)},
    {twoAttributes, {"--to", "parquet", "--row-group", "0"}, 1,
     oneLine("Invalid value for --row-group: \"0\" (a whole number from 1 to 4294967295 is needed)")},
    {twoAttributes, {"--row-group", "1", "--nrec", "40000", "-f", "x.parquet"}, 1,
     oneLine("Invalid value for --row-group: \"1\" (40000 records in groups of so few rows make more than 32767 "
             "row groups; at least 2 is needed)")},
    {twoAttributes, {"--row-group", "1000"}, 1, oneLine("--row-group means nothing for CSV (--to csv): it has no row groups")},
    {twoAttributes, {"--compress", "snappy", "-f", "x.csv"}, 1,
     oneLine("--compress snappy compresses the pages of Parquet only, not CSV (--to csv): zstd, gzip or none is needed")},
    {twoAttributes, {"-f", "x.parquet.gz"}, 1, naming("x.parquet.gz: a .gz " + compressedInside + " gzip, but Parquet compresses inside its file")},
    {twoAttributes, {"-f", "x.parquet.zst"}, 1, naming("x.parquet.zst: a .zst " + compressedInside + " zstd, but Parquet compresses inside its file")},
    {twoAttributes, {"--to", "parquet", "-f", "x.gz"}, 1, naming("x.gz: a .gz " + compressedInside + " gzip")},
    {twoAttributes, {"--stdout", "-f", "x.csv"}, 1,
     oneLine("--stdout and --outputfile both say where the dataset goes: give one of them")},
    {twoAttributes, {"-f", "x.csv", "--stdout"}, 1,
     oneLine("--stdout and --outputfile both say where the dataset goes: give one of them")},
    {twoAttributes, {"--to", "parquet", "--compress", "snappy", "--compress-level", "1"}, 1,
     oneLine("--compress-level means nothing for snappy: it has no levels")},
    {twoAttributes, {"--to", "jsonl", "--header", "every"}, 1, oneLine(headerOfJsonLines)},
    {twoAttributes, {"--header", "first", "-f", "x.ndjson"}, 1, oneLine(headerOfJsonLines)},
    {twoAttributes, {"--compress-level", "3", "-f", "x.csv"}, 1, oneLine(levelWithoutCompressor)},
    {twoAttributes, {"--compress-level", "20", "-f", "x.csv.zst"}, 1,
     oneLine("Invalid value for --compress-level: \"20\" (a whole number from 1 to 19 is needed for zstd)")},

    // The shape of the table: --delimiter and --missing.
    {twoAttributes, {"--delimiter", "ab"}, 1, oneLine("Invalid value for --delimiter: \"ab\" (" + needsByte + ")")},
    {twoAttributes, {"--delimiter="}, 1, oneLine("Invalid value for --delimiter: \"\" (" + needsByte + ")")},
    {twoAttributes, {"--delimiter", "7"}, 1, refusedDelimiter("7", "0x37")},
    {twoAttributes, {"--delimiter", "\n"}, 1, refusedDelimiter("\\x0A", "0x0A")},
    {twoAttributes, {"--delimiter", "\""}, 1, refusedDelimiter("\"", "0x22")},
    {twoAttributes, {"--delimiter", "'"}, 1, refusedDelimiter("'", "0x27")},
    {twoAttributes, {"--delimiter", " "}, 1, refusedDelimiter(" ", "0x20")},
    {twoAttributes, {"--delimiter", "."}, 1, refusedDelimiter(".", "0x2E")},
    {twoAttributes, {"--delimiter", "-"}, 1, refusedDelimiter("-", "0x2D")},
    {twoAttributes, {"--delimiter", "+"}, 1, refusedDelimiter("+", "0x2B")},
    {twoAttributes, {"--delimiter", "e"}, 1, refusedDelimiter("e", "0x65")},
    {twoAttributes, {"--delimiter", "\x01"}, 1, refusedDelimiter("\\x01", "0x01")},
    {twoAttributes, {"--delimiter", "\xE9"}, 1, refusedDelimiter("\\xE9", "0xE9")},
    {twoAttributes, {"--delimiter", "|", "--to", "jsonl"}, 1,
     oneLine("--delimiter means nothing for JSON Lines (--to jsonl), which separates no fields by a byte")},
    {twoAttributes, {"--delimiter", "tab", "--to", "parquet"}, 1,
     oneLine("--delimiter means nothing for Parquet (--to parquet), which separates no fields by a byte")},
    {twoAttributes, {"--missing", "1.5"}, 1, oneLine("Invalid value for --missing: \"1.5\" (" + needsFraction + ")")},
    {twoAttributes, {"--missing", "-0.1"}, 1, oneLine("Invalid value for --missing: \"-0.1\" (" + needsFraction + ")")},
    {twoAttributes, {"--missing", "0.0000000001"}, 1,
     oneLine("Invalid value for --missing: \"0.0000000001\" (" + needsFraction + ")")},
    {twoAttributes, {"--missing", "5%"}, 1, oneLine("Invalid value for --missing: \"5%\" (" + needsFraction + ")")},
    {twoAttributes, {"--missing", "0.1,"}, 1, oneLine("Invalid value for --missing: \"0.1,\" (" + needsFraction + ")")},
    {twoAttributes, {"--missing", "0.1,0.2,0.3"}, 1,
     oneLine("Invalid value for --missing: \"0.1,0.2,0.3\" (one fraction for every attribute, or one for each of "
             "the 2 attributes, is needed)")},

    // Roll-ups outside the record or in a cycle; one with more values than
    // its attribute K ends the run after the echo, still before the file.
    {threeForRollups, {"--distribution", "2=rollup:4"}, 1,
     oneLine("Invalid item in --distribution: \"2=rollup:4\" (attribute 4 is not in the record: attributes are "
             "numbered from 1 to 3)")},
    {threeForRollups, {"--distribution", "2=rollup:0"}, 1,
     oneLine("Invalid item in --distribution: \"2=rollup:0\" (K of rollup:K is the number of an attribute, from 1)")},
    {threeForRollups, {"--distribution", "3=rollup:3"}, 1,
     oneLine("Invalid item in --distribution: \"3=rollup:3\" (the roll-ups go round in a cycle: attribute 3 -> 3)")},
    {threeForRollups, {"--distribution", "rollup:2"}, 1,
     oneLine("Invalid item in --distribution: \"rollup:2\" (the roll-ups go round in a cycle: attribute 2 -> 2)")},
    {threeForRollups, {"--distribution", "1=rollup:3,3=rollup:2,2=rollup:1"}, 1,
     oneLine("Invalid item in --distribution: \"1=rollup:3\" (the roll-ups go round in a cycle: attribute 1 -> 3 "
             "-> 2 -> 1)")},
    {threeForRollups, {"--distribution", "2=rollup:1"}, 2,
     oneLine("Attribute 2: cardinality 20 is outside the range 1 to 10 of rollup:1 (the cardinality of attribute 1, "
             "which it is made from)"),
     false},

    // --type: an unknown type or a bad parameter, before the summary; a type
    // that cannot show its attribute's values, or a label file that cannot
    // be read or is not one label a line, after the echo (the cardinalities
    // come from the domain file).
    {twoAttributes, {"--type", "2=float"}, 1,
     oneLine("Invalid item in --type: \"2=float\" (a type is int[:OFFSET], date[:START], timestamp[:START[:STEP]], "
             "decimal:S, label:FILE, text:W or uuid)")},
    {twoAttributes, {"--type", "uuid:4"}, 1, oneLine("Invalid item in --type: \"uuid:4\" (uuid takes no parameters)")},
    {twoAttributes, {"--type", "decimal"}, 1,
     oneLine("Invalid item in --type: \"decimal\" (decimal needs its parameter: decimal:S)")},
    {twoAttributes, {"--type", "3=date"}, 1,
     oneLine("Invalid item in --type: \"3=date\" (attributes are numbered from 1 to 2)")},
    {twoAttributes, {"--type", "1=date:2023-02-30"}, 1,
     oneLine("Invalid item in --type: \"1=date:2023-02-30\" (" + dateStart + ")")},
    {twoAttributes, {"--type", "date:2024-1-01"}, 1, oneLine("Invalid item in --type: \"date:2024-1-01\" (" + dateStart + ")")},
    {twoAttributes, {"--type", "timestamp:2024-01-01T24:00:00"}, 1,
     oneLine("Invalid item in --type: \"timestamp:2024-01-01T24:00:00\" (" + timestampStart + ")")},
    {twoAttributes, {"--type", "timestamp:2024-01-01:0s"}, 1,
     oneLine("Invalid item in --type: \"timestamp:2024-01-01:0s\" (STEP of timestamp:START:STEP is more than 0)")},
    {twoAttributes, {"--type", "timestamp:2024-01-01:15"}, 1,
     oneLine("Invalid item in --type: \"timestamp:2024-01-01:15\" (" + timestampStep + ")")},
    {twoAttributes, {"--type", "timestamp:2024-01-01:1.5s"}, 1,
     oneLine("Invalid item in --type: \"timestamp:2024-01-01:1.5s\" (" + timestampStep + ")")},
    {twoAttributes, {"--type", "decimal:0"}, 1, oneLine("Invalid item in --type: \"decimal:0\" (" + decimalScale + ")")},
    {twoAttributes, {"--type", "decimal:10"}, 1, oneLine("Invalid item in --type: \"decimal:10\" (" + decimalScale + ")")},
    {twoAttributes, {"--type", "int:9223372036854775808"}, 1,
     oneLine("Invalid item in --type: \"int:9223372036854775808\" (OFFSET of int:OFFSET is from -9223372036854775808 "
             "to 9223372036854775807)")},
    {twoAttributes, {"--type", "int:12x"}, 1,
     oneLine("Invalid item in --type: \"int:12x\" (OFFSET of int:OFFSET is a whole number, as -1000 or 5000000000)")},
    {twoAttributes, {"--type", "text:0"}, 1, oneLine("Invalid item in --type: \"text:0\" (W of text:W, its letters, is from 1 to 256)")},
    {twoAttributes, {"--type", "2=date:"}, 1,
     oneLine("Invalid item in --type: \"2=date:\" (date has nothing after its colon: date[:START])")},
    {twoAttributes, {"--type", "label:"}, 1,
     oneLine("Invalid item in --type: \"label:\" (FILE of label:FILE is the name of a file of labels, one a line)")},
    {thousandRecords, {"--type", "2=text:2"}, 1,
     oneLine("Invalid value for --type: attribute 2 is text:2 of cardinality 1000, but 26^2 strings of 2 letters are "
             "fewer than the cardinality 1000"),
     false},
    {twoAttributes, {"--type", "2=date:9999-12-30"}, 1,
     oneLine("Invalid value for --type: attribute 2 is date:9999-12-30 of cardinality 5, but its last date, START + 4 "
             "days, passes 9999-12-31"),
     false},
    {twoAttributes, {"--type", "2=timestamp:9999-12-31T23:59:58"}, 1,
     oneLine("Invalid value for --type: attribute 2 is timestamp:9999-12-31T23:59:58 of cardinality 5, but its last "
             "time, START + 4 STEPs, passes 9999-12-31"),
     false},
    {twoAttributes, {"--type", "timestamp:2262-04-11T23:47:16:500000001ns"}, 1,
     oneLine("Invalid value for --type: attribute 1 is timestamp:2262-04-11T23:47:16:500000001ns of cardinality 3, but its last "
             "time, START + 2 STEPs, passes 2262-04-11, where nanoseconds are held"),
     false},
    {twoAttributes, {"--type", "2=int:9223372036854775805"}, 1,
     oneLine("Invalid value for --type: attribute 2 is int:9223372036854775805 of cardinality 5, but c + OFFSET passes "
             "2^63 - 1, the largest 64-bit integer"),
     false},
    {twoAttributes, {"--type", "2=label:" + fixture("no-such-labels.txt")}, 1,
     oneLine("Cannot read the label file " + fixture("no-such-labels.txt") +
             ": No such file or directory (--type 2=label:" + fixture("no-such-labels.txt") + ")"),
     false},
    {twoAttributes, {"--type", "2=label:" + fixture("labels-two-lines.txt")}, 1,
     oneLine("Invalid label file " + fixture("labels-two-lines.txt") + ": it has 2 lines, fewer than the cardinality 5 "
             "(--type 2=label:" + fixture("labels-two-lines.txt") + ")"),
     false},
    {twoAttributes, {"--type", "label:" + fixture("labels-empty-line.txt")}, 1,
     oneLine("Invalid label file " + fixture("labels-empty-line.txt") + ": line 3 is empty: an empty label would read as "
             "NULL in CSV (--type 1=label:" + fixture("labels-empty-line.txt") + ")"),
     false},
    {twoAttributes, {"--type", "2=label:" + fixture("labels-bad-utf8.txt")}, 1,
     oneLine("Invalid label file " + fixture("labels-bad-utf8.txt") + ": line 3 is not valid UTF-8 (--type 2=label:" +
             fixture("labels-bad-utf8.txt") + ")"),
     false},

    // --column-names: one name for each attribute, each a name that every
    // format can hold as it is; checked after the echo.
    {twoAttributes, {"--column-names", "a"}, 1,
     oneLine("--column-names gives 1 name for 2 attributes: one for each is needed"), false},
    {twoAttributes, {"--column-names", "a,b,c"}, 1,
     oneLine("--column-names gives 3 names for 2 attributes: one for each is needed"), false},
    {twoAttributes, {"--column-names", "a,a"}, 1, oneLine("Invalid name in --column-names: \"a\" (it names two columns)"), false},
    {twoAttributes, {"--column-names", "a,"}, 1, oneLine("Invalid name in --column-names: \"\" (a name is not empty)"), false},
    {twoAttributes, {"--column-names", "a,b\x01"}, 1,
     oneLine("Invalid name in --column-names: \"b\\x01\" (a name holds no control character)"), false},
    {twoAttributes, {"--column-names", "a,b\tc"}, 1,
     oneLine("Invalid name in --column-names: \"b\\x09c\" (a name holds no control character)"), false},
    {twoAttributes, {"--delimiter", ";", "--column-names", "a,b;c"}, 1,
     oneLine("Invalid name in --column-names: \"b;c\" (a name holds no delimiter, ;)"), false},
    {twoAttributes, {"--column-names", "a,b\""}, 1,
     oneLine("Invalid name in --column-names: \"b\"\" (a name holds no double quote)"), false},
    {twoAttributes, {"--column-names", "a,b\xff"}, 1,
     oneLine("Invalid name in --column-names: \"b\\xFF\" (a name is UTF-8)"), false},
    {twoAttributes, {"--key", "--column-names", "Id,b"}, 1,
     oneLine("Invalid name in --column-names: \"Id\" (Id is the key column's, of --key)"), false},

    // --seed and --threads: not a whole number in range.
    {oneAttribute, {"--seed", "-1"}, 1, naming("--seed", "-1")},
    {oneAttribute, {"--seed", "4294967296"}, 1, naming("--seed", "4294967296")},
    {oneAttribute, {"--seed", "abc"}, 1, naming("--seed", "abc")},
    {oneAttribute, {"--seed", ""}, 1, naming("--seed", "")},
    {oneAttribute, {"--seed", "1.5"}, 1, naming("--seed", "1.5")},
    {oneAttribute, {"--seed", " 1"}, 1, naming("--seed", " 1")},
    {oneAttribute, {"--seed", "99999999999999999999"}, 1, naming("--seed", "99999999999999999999")},
    {oneAttribute, {"--threads", "0"}, 1, naming("--threads", "0")},
    {oneAttribute, {"--threads", "1025"}, 1, naming("--threads", "1025")},
    {oneAttribute, {"--threads", "abc"}, 1, naming("--threads", "abc")},
    {oneAttribute, {"--threads", "2x"}, 1, naming("--threads", "2x")},
    {oneAttribute, {"--threads", ""}, 1, naming("--threads", "")},
    {oneAttribute, {"--threads", "-4"}, 1, naming("--threads", "-4")},

    // --progress: an interval outside 1 to 86400 seconds.
    {thousandRecords, {"--progress=0"}, 1, oneLine("Invalid value for --progress: \"0\" (" + needsInterval + ")")},
    {thousandRecords, {"--progress=86401"}, 1, oneLine("Invalid value for --progress: \"86401\" (" + needsInterval + ")")},
    {thousandRecords, {"--progress=abc"}, 1, oneLine("Invalid value for --progress: \"abc\" (" + needsInterval + ")")},
    {thousandRecords, {"--progress="}, 1, oneLine("Invalid value for --progress: \"\" (" + needsInterval + ")")},
    {thousandRecords, {"--progress=5s"}, 1, oneLine("Invalid value for --progress: \"5s\" (" + needsInterval + ")")},
    {thousandRecords, {"--progress=-1"}, 1, oneLine("Invalid value for --progress: \"-1\" (" + needsInterval + ")")},

    // --shards and --shard: one without the other (the line names the one
    // missing), or a value out of range.
    {twoAttributesTenRecords, {"--shards", "3"}, 1, naming("--shard")},
    {twoAttributesTenRecords, {"--shard", "2"}, 1, naming("--shards")},
    {twoAttributesTenRecords, {"--shards", "3", "--shard", "0"}, 1, naming("--shard", "0")},
    {twoAttributesTenRecords, {"--shards", "3", "--shard", "4"}, 1, naming("--shard", "4")},
    {twoAttributesTenRecords, {"--shard", "4", "--shards", "3"}, 1, naming("--shard", "4")},
    {twoAttributesTenRecords, {"--shards", "0", "--shard", "1"}, 1, naming("--shards", "0")},
    {twoAttributesTenRecords, {"--shards", "abc", "--shard", "1"}, 1, naming("--shards", "abc")},
    {twoAttributesTenRecords, {"--shards", "3", "--shard", "2x"}, 1, naming("--shard", "2x")},
    {twoAttributesTenRecords, {"--shards", "3", "--shard", "-1"}, 1, naming("--shard", "-1")},
    {twoAttributesTenRecords, {"--shards", "", "--shard", "1"}, 1, naming("--shards")},
    {twoAttributesTenRecords, {"--shards", "4294967296", "--shard", "1"}, 1, naming("--shards", "4294967296")},

    // A misspelled, unknown or ambiguous option, or one without its value,
    // would change the dataset without a word.
    {threeAttributesSixRecords, {"--distrbution", "uniform", "-f", "x.csv"}, 1,
     getoptSays("unrecognized option '--distrbution'\n")},
    {threeAttributesSixRecords, {"--compres", "zstd", "-f", "y.csv.zst"}, 1,
     getoptSays("option '--compres' is ambiguous; possibilities:")},
    {threeAttributesSixRecords, {"-f", "out.csv", "--threads"}, 1, getoptSays("option '--threads' requires an argument\n")},
    {threeAttributesSixRecords, {"-f", "out.csv", "-q"}, 1, getoptSays("invalid option -- 'q'\n")},
};

// The command line of a row in dir, whose domain file is written.
std::vector<std::string> commandOf(const refusal& row, const scratchDir& dir)
{
    // The shape's arguments and the row's options are joined in a fixed order: -a, -c unless
    // listed, -r, the options as the row gives them, then -f unless the row has one.
    std::vector<std::string> args{"-a", std::to_string(row.shape.cards.size())};
    // rfind with position 0 tests for a prefix, so both "--cardinality" and "--cardinality="
    // count. If -c were added beside them, these rows would end with the message that both options
    // give the cardinalities, not with their own. The row that wants that message brings its own
    // -c.
    const bool listed = std::any_of(row.options.begin(), row.options.end(),
                                    [](const std::string& option) { return option.rfind("--cardinality", 0) == 0; });
    // The same name, "domains", under which the test writes the file before the run.
    if (!listed) args.insert(args.end(), {"-c", dir.file("domains")});
    args.insert(args.end(), {"-r", row.shape.records});
    bool named = false;
    // An index, not a range-based loop, because -c and -f take the following element along with
    // them.
    for (size_t i = 0; i < row.options.size(); ++i) {
        const std::string& option = row.options[i];
        args.push_back(option);
        // Only the short forms are recognized, so a name after a long option would stay outside
        // the scratch directory. The bound on i leaves a -c or -f at the very end without a value
        // instead of reading past the row.
        if ((option == "-c" || option == "-f") && i + 1 < row.options.size()) {
            // The increment uses up the name, so it is not added a second time. {"-f", "x.csv",
            // "--stdout"} becomes -f, the path of x.csv in dir, --stdout.
            args.push_back(dir.file(row.options[++i]));
            named = named || option == "-f";
        }
    }
    // Goes last, so a row that ends in an option lacking its value must name its own output: after
    // a bare --threads, getopt_long would take this -f as the missing argument. "out" has no
    // extension, and the row with --row-group 1000 relies on CSV being the format for it.
    if (!named) args.insert(args.end(), {"-f", dir.file("out")});
    return args;
}

// Returns void because the ASSERT macros need it. A failed ASSERT leaves only this function, so
// the test still goes on to check the directory.
void expectTheError(const std::string& err, const expectedError& expected)
{
    switch (expected.how) {
    case expectedError::form::exactly:
        // Compares the whole of standard error, so a further warning before or after the line
        // fails the row as well.
        EXPECT_EQ(err, expected.text + "\n");
        break;
    case expectedError::form::naming:
        // Must come before the next check: for an empty string, size() - 1 wraps round to npos,
        // which is also what find returns, and the comparison would pass.
        ASSERT_FALSE(err.empty());
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;  // one line
        EXPECT_NE(err.find(expected.text), std::string::npos) << err;
        if (expected.quotesValue) {
            // The quotes are part of the search, so a value 4 is not found inside a longer number
            // such as 4294967296.
            EXPECT_NE(err.find("\"" + expected.value + "\""), std::string::npos) << err;
        }
        break;
    case expectedError::form::diagnostic: {
        // getopt_long begins its line with argv[0], so this holds only when the program is started
        // under the name tarnwell.
        const std::string start = "tarnwell: " + expected.text;
        // substr stops at the end of err, so output that is too short fails the comparison and
        // does not throw.
        EXPECT_EQ(err.substr(0, start.size()), start) << err;
        const std::string pointer = "Try 'tarnwell --help' for the list of options\n";
        // Guards the subtraction below: with a shorter err it would wrap round to a huge position,
        // and substr would throw std::out_of_range.
        ASSERT_GE(err.size(), pointer.size()) << err;
        EXPECT_EQ(err.substr(err.size() - pointer.size()), pointer);
        // One newline for libc's line and one for the pointer. Together with the fixed start and
        // end, this leaves no room for a third line.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
        break;
    }
    }
}

class RefusedOptions : public ::testing::TestWithParam<refusal> {};

}  // namespace

// Runs the program once for a row, in a directory of its own. The checks here are EXPECTs, so one
// failing row reports a wrong status, message and leftover file together.
TEST_P(RefusedOptions, EndTheRunWithTheirMessageAndLeaveNothing)
{
    const refusal& row = GetParam();
    // Must live until the last check, which lists this directory after the run.
    scratchDir dir;
    // Written even for rows that give --cardinality and never name it, so that the listing at the
    // end can expect the same single file for every row.
    writeFile(dir.file("domains"), domainText(row.shape.cards));
    const programRun run = runTarnwell(commandOf(row, dir));
    EXPECT_EQ(run.status, row.status);
    // For the other rows the echo may already be on standard output when the fault is found.
    if (row.beforeSummary) {
        EXPECT_EQ(run.out, "");
    }
    expectTheError(run.err, row.error);
    // Comparing the whole set catches an output file under whatever name in this directory, a
    // temporary one included, and also a run that removed its domain file.
    EXPECT_EQ(namesInDirectory(dir.path), std::set<std::string>{"domains"}) << "the run left a file";
}

// No naming function is given, so GoogleTest numbers the tests from 0 in the order of the table. A
// row inserted in the middle shifts the numbers of those after it; the options that PrintTo writes
// identify a row more reliably.
INSTANTIATE_TEST_SUITE_P(Table, RefusedOptions, ::testing::ValuesIn(refusals));
