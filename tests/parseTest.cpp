// The option parser, called in-process over tables of command lines.

#include <getopt.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "distributions/uniform.h"
#include "distributions/zipf.h"
#include "inProcessRun.h"
#include "parse.h"
#include "runProgram.h"

namespace {

// What parse left in the caller's variables. The counts and names start as
// sentinels so that an output parse should not write shows as unchanged.
constexpr uint32_t unsetCount = 777777;
const std::string unsetName = "<unset>";

struct parseOutcome {
    unsigned result = 99;
    uint32_t numberOfAttributes = unsetCount;
    uint64_t numberOfRecords = unsetCount;
    std::string filename = unsetName;
    std::string fileCardAttrs = unsetName;
    std::string out;
    std::string err;
    commandLine settings;
};

parseOutcome parseLine(const std::vector<std::string>& args)
{
    argumentVector argv(args);

    parseOutcome outcome;
    optind = 0;  // a full reset of getopt's state
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    outcome.result = parse(argv.count(), argv.data(), &outcome.numberOfAttributes,
                           &outcome.numberOfRecords, outcome.filename, outcome.fileCardAttrs, outcome.settings);
    outcome.out = testing::internal::GetCapturedStdout();
    outcome.err = testing::internal::GetCapturedStderr();
    return outcome;
}

// The report of the discarded arguments, as reportDiscarded prints it.
std::string reportOf(const std::vector<std::string>& discarded)
{
    char* text = nullptr;
    size_t size = 0;
    FILE* report = open_memstream(&text, &size);
    reportDiscarded(report, discarded);
    fclose(report);
    std::string shown(text, size);
    free(text);
    return shown;
}

std::string strayReport(const std::string& arguments)
{
    return "non-option ARGV-elements: " + arguments + "\nThe non-option ARGV-elements are discarded\n";
}

struct commandLine {
    const char* what;
    std::vector<std::string> args;
    unsigned result;
    uint32_t numberOfAttributes;
    uint64_t numberOfRecords;
    std::string filename;
    std::string fileCardAttrs;
    std::string out;  // standard output, exactly
};

const std::vector<commandLine> commandLines = {
    {"long names, value after a blank",
     {"--nattr", "5", "--fileAttrCard", "d.txt", "--nrec", "9", "--outputfile", "o.csv"}, 0, 5, 9, "o.csv", "d.txt", ""},
    {"long names, value after =",
     {"--nattr=5", "--fileAttrCard=d.txt", "--nrec=9", "--outputfile=o.csv"}, 0, 5, 9, "o.csv", "d.txt", ""},
    {"abbreviated long names",
     {"--na", "5", "--file=d.txt", "--nr=9", "--out", "o.csv"}, 0, 5, 9, "o.csv", "d.txt", ""},
    {"letters, value after a blank",
     {"-a", "5", "-c", "d.txt", "-r", "9", "-f", "o.csv"}, 0, 5, 9, "o.csv", "d.txt", ""},
    {"letters, value attached",
     {"-a5", "-cd.txt", "-r9", "-fo.csv"}, 0, 5, 9, "o.csv", "d.txt", ""},
    {"mixed forms in any order",
     {"-fo.csv", "--nrec=9", "-c", "d.txt", "--nattr", "5"}, 0, 5, 9, "o.csv", "d.txt", ""},
    {"a repeated option takes its last value",
     {"-a", "1", "-c", "x", "-r", "2", "-f", "y", "--nattr=5", "--file", "d.txt", "--nrec", "9", "-fo.csv"},
     0, 5, 9, "o.csv", "d.txt", ""},
    {"after a letter, = is part of the value",
     {"-a=5", "-c", "d.txt", "-r", "9", "-f", "o.csv"}, 0, 0, 9, "o.csv", "d.txt", ""},
    {"an empty value after =",
     {"--nattr=", "-c", "d.txt", "--nrec=", "-f", "o.csv"}, 0, 0, 0, "o.csv", "d.txt", ""},
    {"names are taken as given, blanks and all",
     {"-c", " my domains ", "-f", "-", "-a", "5", "-r", "9"}, 0, 5, 9, "-", " my domains ", ""},

    {"no arguments", {}, 1, unsetCount, unsetCount, unsetName, unsetName, ""},
    {"--nattr missing",
     {"-c", "d.txt", "-r", "9", "-f", "o.csv"}, 1, unsetCount, 9, "o.csv", "d.txt", ""},
    {"--fileAttrCard missing",
     {"-a", "5", "-r", "9", "-f", "o.csv"}, 1, 5, 9, "o.csv", unsetName, ""},
    {"--nrec missing",
     {"-a", "5", "-c", "d.txt", "-f", "o.csv"}, 1, 5, unsetCount, "o.csv", "d.txt", ""},
    {"--outputfile missing",
     {"-a", "5", "-c", "d.txt", "-r", "9"}, 1, 5, 9, unsetName, "d.txt", ""},

    {"one stray argument after the options",
     {"-a", "5", "-c", "d.txt", "-r", "9", "-f", "o.csv", "extra"}, 0, 5, 9, "o.csv", "d.txt", strayReport("extra ")},
    {"stray arguments before, between and after the options, in their order",
     {"first", "-a", "5", "-c", "d.txt", "middle", "-r", "9", "-f", "o.csv", "last"},
     0, 5, 9, "o.csv", "d.txt", strayReport("first middle last ")},
    {"everything after -- is stray",
     {"-a", "5", "-c", "d.txt", "-r", "9", "-f", "o.csv", "--", "-a", "7"},
     0, 5, 9, "o.csv", "d.txt", strayReport("-a 7 ")},
    {"stray arguments are reported when an option is missing",
     {"lonely", "-a", "5"}, 1, 5, unsetCount, unsetName, unsetName, strayReport("lonely ")},
};

// An unknown, misspelled or ambiguous option, or one without its value, ends
// the run (status 1) after getopt_long's diagnostic and one line that points
// to --help: going on without it would write another dataset than the one
// asked for. Nothing after it is read.
TEST(Parse, FaultyOptionsEndTheRun)
{
    const struct {
        const char* what;
        std::vector<std::string> args;
        const char* diagnostic;  // a part of getopt_long's own line
    } faulty[] = {
        {"an unrecognised long option", {"-a", "5", "-c", "d.txt", "-r", "9", "-f", "o.csv", "--bogus"},
         "unrecognized option '--bogus'"},
        {"a misspelled long option", {"-a", "5", "-c", "d.txt", "-r", "9", "--distrbution", "uniform", "-f", "o.csv"},
         "unrecognized option '--distrbution'"},
        {"an unrecognised letter", {"-z", "-a", "5", "-c", "d.txt", "-r", "9", "-f", "o.csv"}, "invalid option -- 'z'"},
        {"an option without its value", {"-c", "d.txt", "-r", "9", "-f", "o.csv", "-a"},
         "option requires an argument -- 'a'"},
        {"a long option without its value", {"-a", "5", "-c", "d.txt", "-r", "9", "-f", "o.csv", "--seed"},
         "option '--seed' requires an argument"},
        {"an ambiguous abbreviation", {"--compres", "zstd", "-a", "5", "-c", "d.txt", "-r", "9", "-f", "o.csv"},
         "option '--compres' is ambiguous"},
        {"a value given to an option that takes none", {"-a", "5", "-c", "d", "-r", "9", "-f", "o", "--quiet=yes"},
         "option '--quiet' doesn't allow an argument"},
    };
    for (const auto& one : faulty) {
        SCOPED_TRACE(one.what);
        parseOutcome got = parseLine(one.args);
        EXPECT_EQ(got.settings.fault.status, 1);
        EXPECT_EQ(got.settings.fault.message, "Try 'tarnwell --help' for the list of options");
        EXPECT_NE(got.err.find(one.diagnostic), std::string::npos) << got.err;
        EXPECT_EQ(got.out, "");
    }
}

TEST(Parse, CommandLines)
{
    for (const commandLine& line : commandLines) {
        SCOPED_TRACE(line.what);
        parseOutcome got = parseLine(line.args);
        EXPECT_EQ(got.result, line.result);
        EXPECT_EQ(got.numberOfAttributes, line.numberOfAttributes);
        EXPECT_EQ(got.numberOfRecords, line.numberOfRecords);
        EXPECT_EQ(got.filename, line.filename);
        EXPECT_EQ(got.fileCardAttrs, line.fileCardAttrs);
        // parse keeps the stray arguments; main reports them at once, where
        // the reports of the run go.
        EXPECT_EQ(got.out, "");
        EXPECT_EQ(reportOf(got.settings.discarded), line.out);
        EXPECT_EQ(got.err, "");
    }
}

// The counts are read as atoi reads them, and the signed result is kept in
// bits in the unsigned count.
TEST(Parse, CountsAreConvertedLikeAtoi)
{
    const struct {
        const char* text;
        uint32_t value;
    } counts[] = {
        {"5", 5},
        {"  \t7", 7},
        {"+7", 7},
        {"007", 7},
        {"12abc", 12},
        {"3.9", 3},
        {"0x10", 0},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"-0", 0},
        {"-1", 4294967295u},
        {"-5", 4294967291u},
        {"2147483647", 2147483647u},
        {"-2147483648", 2147483648u},
    };
    for (const auto& count : counts) {
        SCOPED_TRACE(std::string("count \"") + count.text + "\"");
        parseOutcome got = parseLine({"--nattr", count.text, "-c", "d", "-r", count.text, "-f", "o"});
        EXPECT_EQ(got.result, 0u);
        EXPECT_EQ(got.numberOfAttributes, count.value);
        EXPECT_EQ(got.numberOfRecords, count.value);
        // Inside the range of int the summary shows atoi's signed result.
        EXPECT_EQ(shownCount(got.numberOfRecords, got.settings.recordsNegative), static_cast<int32_t>(count.value));
    }
}

// Beyond the range of int, where atoi is undefined: a count is the unsigned
// number itself, up to 2^32 - 1 attributes and 2^63 - 1 records, and the
// summary shows it as given; a negative one keeps atoi's 32 bits. Further
// out the count is refused with one line naming the option and its range.
TEST(Parse, CountsBeyondTheRangeOfInt)
{
    const struct {
        const char* text;
        uint64_t records;      // 0: refused
        uint32_t attributes;   // 0: refused
        long long shown;
    } counts[] = {
        {"2147483647", 2147483647u, 2147483647u, 2147483647},
        {"2147483648", 2147483648u, 2147483648u, 2147483648},
        {"-2147483648", 2147483648u, 2147483648u, -2147483648LL},
        {"3000000000", 3000000000u, 3000000000u, 3000000000},
        {" +3000000000 records", 3000000000u, 3000000000u, 3000000000},
        {"4294967295", 4294967295u, 4294967295u, 4294967295},
        {"-1", 4294967295u, 4294967295u, -1},
        {"00000000000000000004294967295", 4294967295u, 4294967295u, 4294967295},
        {"4294967296", 4294967296u, 0, 4294967296},
        {"5000000000x", 5000000000u, 0, 5000000000},
        {"9223372036854775807", 9223372036854775807u, 0, 9223372036854775807},
        {"9223372036854775808", 0, 0, 0},
        {"99999999999999999999999", 0, 0, 0},
        {"-2147483649", 0, 0, 0},
        {"-4294967296", 0, 0, 0},
    };
    for (const auto& count : counts) {
        SCOPED_TRACE(std::string("count \"") + count.text + "\"");
        // The same text as a count of records, then of attributes.
        const struct {
            const char* option;
            size_t at;  // of the value in the command line
            uint64_t expected;
            const char* highest;
        } ways[] = {{"--nrec", 5, count.records, "9223372036854775807"}, {"--nattr", 1, count.attributes, "4294967295"}};
        for (const auto& way : ways) {
            SCOPED_TRACE(way.option);
            std::vector<std::string> args{"--nattr", "3", "-c", "d", "-r", "3", "-f", "o"};
            args[way.at] = count.text;
            parseOutcome got = parseLine(args);
            const bool records = way.at == 5;
            if (way.expected == 0) {
                EXPECT_EQ(got.result, 1u);
                EXPECT_EQ(got.settings.fault.message, std::string("Invalid value for ") + way.option + ": \"" +
                                                          count.text + "\" (outside the range -2147483648 to " +
                                                          way.highest + ")");
            } else {
                EXPECT_EQ(got.result, 0u);
                const uint64_t value = records ? got.numberOfRecords : got.numberOfAttributes;
                EXPECT_EQ(value, way.expected);
                EXPECT_EQ(shownCount(value, records ? got.settings.recordsNegative : got.settings.attributesNegative),
                          count.shown);
            }
        }
    }
}

TEST(Parse, NamesOfAnyLengthAreTakenWhole)
{
    for (size_t length : {999u, 1000u, 1001u, 5000u}) {
        SCOPED_TRACE(length);
        std::string data(length, 'o');
        std::string domains(length, 'd');
        parseOutcome got = parseLine({"-a", "1", "-r", "1", "-f", data, "--fileAttrCard=" + domains});
        EXPECT_EQ(got.result, 0u);
        EXPECT_EQ(got.filename, data);
        EXPECT_EQ(got.fileCardAttrs, domains);
    }
}

// The compressor, its level, the header lines and --quiet, whatever the
// order of the options; the level defaults to the compressor's own.
TEST(Parse, CompressionHeaderAndQuiet)
{
    const int zstdDefault = zstdCompressor.defaultLevel;
    const int gzipDefault = gzipCompressor.defaultLevel;
    const struct {
        std::vector<std::string> args;
        const compressorEntry* compress;
        int level;
        headerLines header;
        bool quiet;
    } lines[] = {
        {{}, nullptr, 0, headerLines::first, false},
        {{"--compress", "zstd"}, &zstdCompressor, zstdDefault, headerLines::first, false},
        {{"--compress=gzip"}, &gzipCompressor, gzipDefault, headerLines::first, false},
        {{"--compress-level", "19", "--compress", "zstd"}, &zstdCompressor, 19, headerLines::first, false},
        {{"--compress", "gzip", "--compress-level=9"}, &gzipCompressor, 9, headerLines::first, false},
        {{"--compress", "gzip", "--compress-level", "1", "--compress", "zstd"}, &zstdCompressor, 1,
         headerLines::first, false},
        {{"--compress", "zstd", "--compress", "none"}, nullptr, 0, headerLines::first, false},
        {{"--header", "every"}, nullptr, 0, headerLines::every, false},
        {{"--header=none", "--header", "first"}, nullptr, 0, headerLines::first, false},
        {{"--header", "none", "--quiet"}, nullptr, 0, headerLines::none, true},
        {{"--qu"}, nullptr, 0, headerLines::first, true},
    };
    for (const auto& line : lines) {
        std::string shown;
        for (const std::string& arg : line.args) shown += " " + arg;
        SCOPED_TRACE(shown);
        std::vector<std::string> args{"-a", "5", "-c", "d.txt", "-r", "9", "-f", "o.csv"};
        args.insert(args.end(), line.args.begin(), line.args.end());
        plannedLine got = planOf(args);
        EXPECT_EQ(got.missing, 0u);
        EXPECT_EQ(got.err, "");
        EXPECT_FALSE(got.fault) << got.fault.message;
        EXPECT_EQ(got.plan.compressor, line.compress);
        EXPECT_EQ(got.plan.compressLevel, line.level);
        EXPECT_EQ(got.settings.request.header, line.header);
        EXPECT_EQ(got.plan.asked.quiet, line.quiet);
    }
}

// --distribution is read after the other options, so that the attribute
// numbers are checked against --nattr wherever it stands; abbreviated and
// repeated like the other long options.
TEST(Parse, DistributionLists)
{
    const attributeDistribution uniform{&uniformDistribution, 0};
    const attributeDistribution linear{&linearDistribution, 0};
    const attributeDistribution zipf12{&zipfDistribution, 1200};
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::vector<attributeDistribution> attributes;  // of 3 attributes
    } cases[] = {
        {"no list", {"-a", "3"}, {linear, linear, linear}},
        {"before --nattr", {"--distribution", "3=uniform", "-a", "3"}, {linear, linear, uniform}},
        {"after --nattr, with =", {"-a", "3", "--distribution=uniform,2=zipf:1.2"}, {uniform, zipf12, uniform}},
        {"abbreviated", {"--dist", "2=uniform", "-a3"}, {linear, uniform, linear}},
        {"the last of two lists", {"--distribution", "uniform", "-a", "3", "--distribution", "1=zipf:1.2"},
         {zipf12, linear, linear}},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.what);
        std::vector<std::string> args = one.args;
        args.insert(args.end(), {"-c", "d.txt", "-r", "9", "-f", "o.csv"});
        parseOutcome got = parseLine(args);
        EXPECT_EQ(got.result, 0u);
        EXPECT_EQ(got.err, "");
        EXPECT_EQ(got.out, "");
        for (uint32_t a = 0; a < 3; ++a)
            EXPECT_EQ(distributionOf(got.settings.request.distributions, a), one.attributes[a]) << "attribute " << a + 1;
    }
}

}  // namespace

namespace {

// Every option is written back into the made-from command, or says why it
// is not: an option added to the table cannot be left out of it unseen.
TEST(OptionTable, EveryOptionIsWrittenBackOrSaysWhyNot)
{
    for (const optionFacts& option : optionTable()) {
        SCOPED_TRACE(option.name);
        EXPECT_NE(option.inCommand, option.notInCommand != nullptr);
    }
}

// The made-from command, taken as a command line, plans the same run: it
// writes back every choice, the resolved ones (format, compressor, level,
// row group, every attribute's distribution) as they were settled.
TEST(OptionTable, TheMadeFromCommandPlansTheSameRun)
{
    const std::vector<std::vector<std::string>> lines = {
        {"-a", "3", "-c", "d.txt", "-r", "1000", "-f", "o.parquet"},
        {"-a", "3", "-c", "d.txt", "-r", "1000", "-f", "o.parquet", "--compress", "gzip", "--compress-level", "7",
         "--seed", "42", "--key", "--missing", "0,0.25,1", "--distribution", "uniform,3=rollup:2", "--row-group", "77",
         "--shards", "3", "--shard", "2", "--threads", "2", "--quiet"},
        {"-a", "3", "-c", "d.txt", "-r", "1000", "--to", "parquet", "--stdout", "--compress", "snappy"},
    };
    for (const std::vector<std::string>& args : lines) {
        std::string shown;
        for (const std::string& arg : args) shown += " " + arg;
        SCOPED_TRACE(shown);
        plannedLine first = planOf(args, {50, 20, 10});
        ASSERT_FALSE(first.fault) << first.fault.message;
        const std::string command = first.plan.command;
        const std::string tail = " -f OUTPUT";
        ASSERT_EQ(command.substr(0, 9), "tarnwell ");
        ASSERT_EQ(command.substr(command.size() - tail.size()), tail);
        std::vector<std::string> again;
        for (size_t at = 9; at < command.size();) {
            const size_t blank = std::min(command.find(' ', at), command.size());
            again.push_back(command.substr(at, blank - at));
            at = blank + 1;
        }
        again.back() = "again.parquet";
        plannedLine second = planOf(again, {50, 20, 10});
        ASSERT_FALSE(second.fault) << second.fault.message;
        EXPECT_EQ(second.plan.command, command);
        EXPECT_EQ(second.plan.compressor, first.plan.compressor);
        EXPECT_EQ(second.plan.groupRecords, first.plan.groupRecords);
        EXPECT_EQ(second.plan.firstRecord, first.plan.firstRecord);
        EXPECT_EQ(second.plan.missing, first.plan.missing);
        EXPECT_EQ(second.plan.distributions, first.plan.distributions);
    }
}

}  // namespace
