// The command line into option values: getopt_long over the four required
// options and the long-only ones, each value checked as it is read; the
// usage text and --help.

#include "parse.h"

#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "decimal.h"
#include "sampling/missing.h"
#include "version.h"

namespace {

enum longOnlyOption {
    optThreads = 256,
    optSeed,
    optShards,
    optShard,
    optStdout,
    optSync,
    optDistribution,
    optCardinality,
    optDelimiter,
    optKey,
    optMissing,
    optTo,
    optCompress,
    optCompressLevel,
    optHeader,
    optRowGroup,
    optQuiet,
    optProgress,
    optHelp,
    optVersion,
};

const struct option long_options[] = {
    {"nattr", required_argument, nullptr, 'a'},
    {"fileAttrCard", required_argument, nullptr, 'c'},
    {"nrec", required_argument, nullptr, 'r'},
    {"outputfile", required_argument, nullptr, 'f'},
    {"threads", required_argument, nullptr, optThreads},
    {"seed", required_argument, nullptr, optSeed},
    {"shards", required_argument, nullptr, optShards},
    {"shard", required_argument, nullptr, optShard},
    {"stdout", no_argument, nullptr, optStdout},
    {"sync", no_argument, nullptr, optSync},
    {"distribution", required_argument, nullptr, optDistribution},
    {"cardinality", required_argument, nullptr, optCardinality},
    {"delimiter", required_argument, nullptr, optDelimiter},
    {"key", no_argument, nullptr, optKey},
    {"missing", required_argument, nullptr, optMissing},
    {"to", required_argument, nullptr, optTo},
    {"compress", required_argument, nullptr, optCompress},
    {"compress-level", required_argument, nullptr, optCompressLevel},
    {"header", required_argument, nullptr, optHeader},
    {"row-group", required_argument, nullptr, optRowGroup},
    {"quiet", no_argument, nullptr, optQuiet},
    {"progress", optional_argument, nullptr, optProgress},
    {"help", no_argument, nullptr, optHelp},
    {"version", no_argument, nullptr, optVersion},
    {nullptr, 0, nullptr, 0},
};

failure invalidValue(const char* optionName, const char* text, const std::string& why)
{
    return failWith(1, std::string("Invalid value for --") + optionName + ": \"" + text + "\" (" + why + ")");
}

// A count of -a or -r, read as atoi reads it (blanks, a sign, digits, the rest
// ignored), the signed result kept in 32 bits. atoi is undefined beyond the
// range of int and the two targets' libcs differ there, so 2^31 to high is
// taken as the unsigned count itself (high: 2^32 - 1 for attributes, 2^63 - 1
// for records) and anything further out is refused.
bool countArgument(const char* optionName, const char* text, uint64_t high, uint64_t& count, bool& negative,
                   failure& fault)
{
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    const bool minus = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    uint64_t magnitude = 0;
    for (; isDecimalDigit(*p); ++p) magnitude = withDigit(magnitude, *p, high);
    if (minus ? magnitude > uint64_t{1} << 31 : magnitude > high) {
        fault = invalidValue(optionName, text, "outside the range -2147483648 to " + std::to_string(high));
        return false;
    }
    negative = minus && magnitude != 0;
    count = minus ? static_cast<uint32_t>(0 - magnitude) : magnitude;
    return true;
}

// The field separator of --delimiter: one byte, or "tab"; not a digit nor a
// line end, which would run into the values and the records.
bool delimiterNamed(const char* text, char& delimiter, failure& fault)
{
    const std::string_view name(text);
    if (name == "tab") {
        delimiter = '\t';
        return true;
    }
    if (name.size() == 1 && !isDecimalDigit(name[0]) && name[0] != '\n' && name[0] != '\r') {
        delimiter = name[0];
        return true;
    }
    fault = invalidValue("delimiter", text, "one byte other than a digit or a line end, or tab, is needed");
    return false;
}

bool headerNamed(const char* text, headerLines& header, failure& fault)
{
    const struct {
        const char* name;
        headerLines lines;
    } names[] = {{"first", headerLines::first}, {"every", headerLines::every}, {"none", headerLines::none}};
    for (const auto& one : names) {
        if (strcmp(text, one.name) != 0) continue;
        header = one.lines;
        return true;
    }
    fault = invalidValue("header", text, "first, every or none is needed");
    return false;
}

// The text of --help for one option, its first line at the option's column
// and the rest wrapped under it.
void printOption(const char* option, const std::string& text)
{
    constexpr size_t width = 88 - 25;
    printf("      %-18s ", option);
    size_t column = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const size_t word = end - at;
        if (column > 0 && column + 1 + word > width) {
            printf("\n%25s", "");
            column = 0;
        } else if (column > 0) {
            putchar(' ');
            ++column;
        }
        printf("%.*s", static_cast<int>(word), text.c_str() + at);
        column += word;
        at = end + 1;
    }
    putchar('\n');
}

void printHelp(const char* programName)
{
    printf("Usage: %s --nattr N --fileAttrCard FILE --nrec N (--outputfile FILE | --stdout) [options]\n"
           "Generates a synthetic table as comma-separated text (or another format, see --to): a header\n"
           "line, then one line per record; the values of an attribute of cardinality c run from 1 to c,\n"
           "value k drawn with weight k unless --distribution says otherwise.\n"
           "\n"
           "Required:\n"
           "  -a, --nattr N          number of attributes (columns)\n"
           "  -c, --fileAttrCard F   domain file: one cardinality (1 to 46340) per attribute,\n"
           "                         separated by white space\n"
           "  -r, --nrec N           number of records (rows)\n"
           "  -f, --outputfile F     dataset file to write; an existing one is replaced only\n"
           "                         by a complete dataset\n"
           "\n"
           "Options:\n",
           programName);
    printOption("--stdout", "write the dataset to standard output instead of a file; the reports go to standard error");
    printOption("--sync", "flush the dataset to the disk before it takes its name");
    printOption("--seed S", "seed of the generator, 0 to 4294967295 (default 1)");
    printOption("--threads N", "number of threads, 1 to 1024 (default: the usable cores)");
    std::string distributions =
        "how the values of each attribute are spread: a comma-separated list of D (every attribute) or A=D "
        "(attribute A, from 1), later items winning; D is";
    const auto registry = distributionRegistry();
    for (size_t i = 0; i < registry.size(); ++i) {
        const distributionEntry& entry = *registry[i];
        std::string form = entry.name;
        if (entry.parameter != nullptr) form += std::string(":") + entry.parameter;
        distributions += std::string(i == 0 ? " " : i + 1 == registry.size() ? " or " : ", ") + form;
        if (entry.fromAttribute) distributions += std::string(" (") + entry.weights + ")";
        else
            distributions += " (value k with weight " + std::string(entry.weights) + "; cardinality up to " +
                             std::to_string(entry.largestCardinality) + (i == 0 ? ", the default)" : ")");
    }
    printOption("--distribution L", distributions + ", e.g. uniform,3=zipf:1.2");
    printOption("--cardinality L", "the cardinalities in place of a domain file: one for every attribute (1000) "
                                   "or one for each, separated by commas (2,5,10)");
    printOption("--delimiter C", "the field separator of CSV: one byte, or tab (default ,)");
    printOption("--key", "a first column, Id, with each record's number from 1 (in a part, its number in the "
                         "whole dataset)");
    printOption("--missing L", "the fraction of each attribute's cells that are NULL (an empty field in CSV, null "
                               "elsewhere): one for every attribute (0.05) or one for each, separated by commas; "
                               "decimals from 0 to 1, the other cells' values unchanged");
    printOption("--shards N", "cut the dataset into N parts ...");
    printOption("--shard K", "... and write part K (1 to N); the parts joined in order are the dataset of a single run");
    std::string formats = "the format of the records:";
    for (const formatEntry* entry : formatRegistry()) {
        formats += std::string(" ") + entry->name + " (" + entry->title;
        for (const char* suffix : entry->suffixes) formats += std::string(", ") + suffix;
        formats += ")";
    }
    printOption("--to F", formats + "; without it, the output's suffix chooses, else " + formatRegistry()[0]->name);
    std::string compressors;
    std::string levels;
    for (const compressorEntry* entry : compressorRegistry()) {
        compressors += std::string(entry->name) + " (" + (entry->pagesOnly ? "Parquet pages" : entry->suffix) + "), ";
        if (entry->lowestLevel == entry->highestLevel) continue;
        levels += std::string(levels.empty() ? "" : ", ") + entry->name + " " + std::to_string(entry->lowestLevel) +
                  " to " + std::to_string(entry->highestLevel) + " (default " + std::to_string(entry->defaultLevel) + ")";
    }
    std::string pages;
    for (const formatEntry* entry : formatRegistry())
        if (entry->groups != nullptr)
            pages += std::string("; ") + entry->title + " compresses each page, with " +
                     entry->groups->defaultCompressor->name + " unless given";
    printOption("--compress K", compressors + "or none: the dataset (and each part) as one compressed file, "
                                              "compressed by all threads; without it, the output's suffix chooses, "
                                              "else none (plain text)" + pages);
    printOption("--compress-level L", levels);
    printOption("--header H", "first: only the first part has the header line (default), every: each part begins "
                              "with it, none: no header line");
    printOption("--row-group R", "rows of each Parquet row group (default: about 2^20 cells a row group)");
    printOption("--quiet", "no summary, cardinalities nor progress line; errors are still reported");
    printOption("--progress[=S]", "progress on standard error also where it is no terminal (a batch log): a line "
                                  "every S seconds (default 10), and a last line with the bytes, time and rate");
    printOption("--help", "print this text and exit");
    printOption("--version", "print the version and exit");
    printf("\n"
           "Exit status: 0 done, 1 bad option value or allocation failure of the domain table,\n"
           "2 a file cannot be opened, read, written or compressed, or a cardinality is out\n"
           "of range.\n");
}

// A list of one value for every attribute, or one for each of them
// (attributes, when known), separated by commas: --cardinality, --missing.
// readItem reads one value; needs says what an item must be, and each what
// the list holds one of.
failure readAttributeList(const char* option, const char* text, uint32_t attributes, bool (*readItem)(std::string_view, uint32_t&),
                          const char* needs, const char* each, std::vector<uint32_t>& values)
{
    std::vector<uint32_t> read;
    std::string_view rest(text);
    for (;;) {
        const size_t comma = rest.find(',');
        uint32_t value = 0;
        if (!readItem(rest.substr(0, comma), value))
            return invalidValue(option, text, std::string(needs) + ", or a comma-separated list of them, is needed");
        read.push_back(value);
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
    }
    if (attributes != 0 && read.size() != 1 && read.size() != attributes)
        return invalidValue(option, text,
                            std::string("one ") + each + " for every attribute, or one for each of the " +
                                std::to_string(attributes) + " attributes, is needed");
    values = std::move(read);
    return {};
}

// A cardinality of --cardinality.
bool readCardinality(std::string_view text, uint32_t& cardinality)
{
    uint64_t value = 0;
    if (!readDigits(text, INT32_MAX, value)) return false;
    cardinality = static_cast<uint32_t>(value);
    return true;
}

// One fraction of --missing as its threshold (see sampling/missing.h):
// 0, 1, or a point and up to 9 decimals, with 0 or 1 before it.
bool readFraction(std::string_view text, uint32_t& threshold)
{
    const size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view decimals = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    uint64_t units = 0;
    uint64_t fraction = 0;
    if (whole.empty() ? point == std::string_view::npos : !readDigits(whole, 1, units)) return false;
    if (point != std::string_view::npos && (decimals.size() > 9 || !readDigits(decimals, 999999999, fraction)))
        return false;
    for (size_t i = decimals.size(); i < 9; ++i) fraction *= 10;
    const uint64_t billionths = units * 1000000000 + fraction;
    if (billionths > 1000000000) return false;
    threshold = static_cast<uint32_t>((billionths * everyCellMissing + 500000000) / 1000000000);
    return true;
}

// The values of the long-only options that depend on another: checked once
// every option has been read, whatever their order.
failure checkTogether(bool shardsGiven, bool shardGiven, const char* distributionList, uint32_t attributes,
                      optionValues& settings)
{
    if (shardsGiven != shardGiven) return failWith(1, "--shards and --shard must be given together");
    if (shardsGiven && settings.shard > settings.shards)
        return failWith(1, "Invalid value for --shard: \"" + std::to_string(settings.shard) +
                               "\" (a whole number from 1 to " + std::to_string(settings.shards) +
                               ", the value of --shards, is needed)");
    if (distributionList != nullptr) {
        std::string fault = readDistributionList(distributionList, attributes, settings.distributions);
        if (!fault.empty()) return failWith(1, fault);
    }
    return {};
}

}  // namespace

// A value of a long-only option: decimal digits only, from low to high.
// whose, when given, says whose range that is ("for zstd").
bool wholeNumber(const char* optionName, const char* text, uint64_t low, uint64_t high, uint64_t& value,
                 failure& fault, const char* whose)
{
    if (readDigits(text, high, value) && value >= low) return true;
    fault = invalidValue(optionName, text,
                         "a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
                             " is needed" + (whose != nullptr ? std::string(" for ") + whose : ""));
    return false;
}

void printUsage(const char* programName)
{
    fprintf(stderr, "Wrong number of parameters\n");
    fprintf(stderr,
            "Usage: %s --nattr number_of_attributes --fileAttrCard file_cardinality_of_attributes "
            "--nrec number_of_records --outputfile generated_dataset_name\n",
            programName);
    fprintf(stderr, "\n\nParameters\n");
    fprintf(stderr, "--nrec number_of_records: number of records of the generated dataset\n");
    fprintf(stderr, "--nattr number_of_attributes : number of attributes of the generated dataset\n");
    fprintf(stderr,
            "--fileAttrCard cardinality_of_attributes : each line of the file corresponds to the "
            "cardinality of the domain of one attribute. The i-th line is associated with the i-th "
            "attribute of the generated dataset\n");
    fprintf(stderr, "--outputfile generated_dataset_name : name of the generated dataset\n");
}

void reportDiscarded(FILE* report, const std::vector<std::string>& discarded)
{
    if (discarded.empty()) return;
    fprintf(report, "non-option ARGV-elements: ");
    for (const std::string& argument : discarded) fprintf(report, "%s ", argument.c_str());
    fprintf(report, "\nThe non-option ARGV-elements are discarded\n");
}

unsigned parse(int argc, char** argv, uint32_t* numberOfAttributes, uint64_t* numberOfRecords,
               std::string& filename, std::string& fileCardAttrs, optionValues& settings)
{
    unsigned checkOptiona = 0;
    unsigned checkOptionc = 0;
    unsigned checkOptionr = 0;
    unsigned checkOptionf = 0;
    bool shardsGiven = false;
    bool shardGiven = false;
    const char* distributionList = nullptr;
    const char* cardinalityList = nullptr;
    const char* missingList = nullptr;
    int option_index = 0;
    int nextOption;
    failure& fault = settings.fault;
    uint64_t value = 0;

    // A bad value ends the reading at once: what follows it is not looked at.
    while (!fault && (nextOption = getopt_long(argc, argv, "a:r:f:c:", long_options, &option_index)) != -1) {
        switch (nextOption) {
        case 'a':
            if (countArgument("nattr", optarg, UINT32_MAX, value, settings.attributesNegative, fault)) {
                *numberOfAttributes = static_cast<uint32_t>(value);
                checkOptiona = 1;
            }
            break;
        case 'r':
            if (countArgument("nrec", optarg, mostRecords, *numberOfRecords, settings.recordsNegative, fault))
                checkOptionr = 1;
            break;
        case 'f':
            filename = optarg;
            checkOptionf = 1;
            break;
        case 'c':
            fileCardAttrs = optarg;
            checkOptionc = 1;
            break;
        case optThreads:
            if (wholeNumber("threads", optarg, 1, 1024, value, fault)) settings.threads = static_cast<unsigned>(value);
            break;
        case optSeed:
            if (wholeNumber("seed", optarg, 0, UINT32_MAX, value, fault)) settings.seed = static_cast<uint32_t>(value);
            break;
        case optShards:
            if (wholeNumber("shards", optarg, 1, UINT32_MAX, value, fault)) settings.shards = static_cast<uint32_t>(value);
            shardsGiven = true;
            break;
        case optShard:
            if (wholeNumber("shard", optarg, 1, UINT32_MAX, value, fault)) settings.shard = static_cast<uint32_t>(value);
            shardGiven = true;
            break;
        case optStdout:
            settings.toStdout = true;
            break;
        case optSync:
            settings.sync = true;
            break;
        case optDistribution:
            distributionList = optarg;
            break;
        case optCardinality:
            cardinalityList = optarg;
            break;
        case optDelimiter:
            settings.delimiterGiven = true;
            delimiterNamed(optarg, settings.delimiter, fault);
            break;
        case optKey:
            settings.key = true;
            break;
        case optMissing:
            missingList = optarg;
            break;
        case optTo:
            settings.format = formatNamed(optarg);
            if (settings.format == nullptr) fault = invalidValue("to", optarg, formatChoices() + " is needed");
            break;
        case optCompress:
            settings.compressGiven = true;
            if (!compressorNamed(optarg, &settings.compressor))
                fault = invalidValue("compress", optarg, compressorChoices() + " is needed");
            break;
        case optCompressLevel:
            settings.compressLevel = optarg;
            break;
        case optHeader:
            settings.headerGiven = true;
            headerNamed(optarg, settings.header, fault);
            break;
        case optRowGroup:
            if (wholeNumber("row-group", optarg, 1, UINT32_MAX, value, fault)) settings.rowGroup = value;
            break;
        case optQuiet:
            settings.quiet = true;
            break;
        case optProgress:
            settings.progressSeconds = 10;
            if (optarg != nullptr && wholeNumber("progress", optarg, 1, 86400, value, fault))
                settings.progressSeconds = static_cast<unsigned>(value);
            break;
        case optHelp:
            printHelp(argv[0]);
            exit(0);
        case optVersion:
            printf("tarnwell %s\n", tarnwellVersion);
            exit(0);
        default:
            // An unknown or ambiguous option, or one without its value:
            // getopt_long has written its diagnostic. Going on without it
            // would write another dataset than the one asked for.
            fault = failWith(1, std::string("Try '") + argv[0] + " --help' for the list of options");
            break;
        }
    }
    if (fault) return 1;

    while (optind < argc) settings.discarded.push_back(argv[optind++]);
    fault = checkTogether(shardsGiven, shardGiven, distributionList, checkOptiona ? *numberOfAttributes : 0, settings);
    // The cardinalities on the command line stand in for the domain file.
    if (!fault && cardinalityList != nullptr) {
        if (checkOptionc)
            fault = failWith(1, "--cardinality and --fileAttrCard both give the cardinalities: give one of them");
        else
            fault = readAttributeList("cardinality", cardinalityList, checkOptiona ? *numberOfAttributes : 0,
                                      readCardinality, "a whole number from 0 to 2147483647", "cardinality",
                                      settings.cardinalities);
        checkOptionc = 1;
    }

    if (!fault && missingList != nullptr) {
        fault = readAttributeList("missing", missingList, checkOptiona ? *numberOfAttributes : 0, readFraction,
                                  "a fraction from 0 to 1 with at most 9 decimals (0.05)", "fraction", settings.missing);
        settings.missingText = missingList;
    }

    if (settings.toStdout) checkOptionf = 1;
    return checkOptiona * checkOptionc * checkOptionr * checkOptionf == 0 ? 1 : 0;
}
