// The command line into a run request: the table of options, getopt_long
// over the four required options and the long-only ones, each value checked
// as it is read; the usage text, --help, and the made-from command.

#include "parse.h"

#include <getopt.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "decimal.h"
#include "text/lists.h"
#include "text/optionValue.h"
#include "text/shown.h"
#include "version.h"

namespace {

// The lists that need the attribute count, or one another, read once every
// option has been seen, whatever their order.
struct laterLists {
    const char* distribution = nullptr;
    const char* cardinality = nullptr;
    const char* missing = nullptr;
    const char* types = nullptr;
    const char* columnNames = nullptr;
};

// What a row's reader fills, and the command line it reads.
struct readTarget {
    runRequest& request;
    laterLists& lists;
    int argc;
    char** argv;
    // A number that stood after --progress as an argument of its own, which
    // getopt_long leaves over as a stray argument.
    const char* progressBlank = nullptr;
};

// One option. The four required ones are read by parse itself, as atoi
// reads them (read is null); every other one by its row's reader. A row is
// either written back into the made-from command, at its place there
// (commandPlace, from 1, the order of that command), or says why not.
struct optionRow {
    const char* name = nullptr;
    char letter = 0;
    int argument = required_argument;
    const char* argumentName = nullptr;  // as --help shows the value: "N", "[=S]"
    const char* help = nullptr;          // --help's text, or
    std::string (*helpFromRegistries)() = nullptr;
    failure (*read)(const char* value, readTarget& into) = nullptr;
    int commandPlace = 0;
    void (*writeBack)(const runPlan& plan, std::string& command) = nullptr;
    const char* notInCommand = nullptr;
};

// A count of -a or -r, read as atoi reads it (blanks, a sign, digits, the rest
// ignored), the signed result kept in 32 bits. atoi is undefined beyond the
// range of int and the two targets' libcs differ there, so 2^31 to high is
// taken as the unsigned count itself (high: 2^32 - 1 for attributes, 2^63 - 1
// for records) and anything further out is refused.
bool countArgument(const char* optionName, const char* text, uint64_t high, uint64_t& count, bool& negative,
                   failure& fault, const char** rest)
{
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    const bool minus = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    uint64_t magnitude = 0;
    const char* digits = p;
    for (; isDecimalDigit(*p); ++p) magnitude = withDigit(magnitude, *p, high);
    if (minus ? magnitude > uint64_t{1} << 31 : magnitude > high) {
        fault = invalidValue(optionName, text, "outside the range -2147483648 to " + std::to_string(high));
        return false;
    }
    negative = minus && magnitude != 0;
    count = minus ? static_cast<uint32_t>(0 - magnitude) : magnitude;
    *rest = p != digits ? p : nullptr;
    return true;
}

// A count with text after its digits ("1e6", "10M", "1,000,000") is read as
// its digits, as atoi reads it; the user most likely meant another number.
void warnOfCountText(char letter, const char* text, const char* rest, long long count, const char* example,
                     std::vector<std::string>& warnings)
{
    if (rest == nullptr || rest[strspn(rest, " \t\n\v\f\r")] == '\0') return;
    warnings.push_back(std::string("-") + letter + " \"" + shownBytes(text) + "\" is read as " + std::to_string(count) +
                       ": counts are whole numbers such as " + example);
}

// A whole number from low to high into value; the failure names the option.
template <typename number>
failure readNumber(const char* optionName, const char* text, uint64_t low, uint64_t high, number& value)
{
    uint64_t read = 0;
    failure fault;
    if (wholeNumber(optionName, text, low, high, read, fault)) value = static_cast<number>(read);
    return fault;
}

// The field separators that no value's text holds: not a digit, letter,
// sign, point, blank or quote (numbers, dates, decimals and labels hold
// those), nor a control byte or one from 0x80 up, which readers take for
// broken text.
constexpr std::string_view delimiterBytes = ",;|:^~!#$%&*/<=>?@_";

// The field separator of --delimiter: one of delimiterBytes, or "tab".
failure readDelimiter(const char* text, readTarget& into)
{
    runRequest& request = into.request;
    request.delimiterGiven = true;
    const std::string_view name(text);
    if (name == "tab" || name == "\t") {
        request.delimiter = '\t';
        return {};
    }
    if (name.size() == 1 && delimiterBytes.find(name[0]) != std::string_view::npos) {
        request.delimiter = name[0];
        return {};
    }
    std::string why;
    if (name.size() == 1) {
        char byte[8];
        snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(name[0]));
        why = std::string("the byte ") + byte + " can stand in a value or breaks the CSV for its readers; ";
    }
    std::string choices;
    for (const char c : delimiterBytes) choices += std::string(choices.empty() ? "" : " ") + c;
    return invalidValue("delimiter", text, why + "tab or one of " + choices + " is needed");
}

failure readHeader(const char* text, readTarget& into)
{
    into.request.headerGiven = true;
    const struct {
        const char* name;
        headerLines lines;
    } names[] = {{"first", headerLines::first}, {"every", headerLines::every}, {"none", headerLines::none}};
    for (const auto& one : names) {
        if (strcmp(text, one.name) != 0) continue;
        into.request.header = one.lines;
        return {};
    }
    return invalidValue("header", text, "first, every or none is needed");
}

failure readFormat(const char* text, readTarget& into)
{
    into.request.format = formatNamed(text);
    if (into.request.format == nullptr) return invalidValue("to", text, formatChoices() + " is needed");
    return {};
}

failure readCompressor(const char* text, readTarget& into)
{
    into.request.compressGiven = true;
    if (!compressorNamed(text, &into.request.compressor))
        return invalidValue("compress", text, compressorChoices() + " is needed");
    return {};
}

failure readProgress(const char* text, readTarget& into)
{
    into.request.progressSeconds = 10;
    if (text != nullptr) return readNumber("progress", text, 1, 86400, into.request.progressSeconds);
    // "--progress 5": the 5 is no value of an optional argument, but a stray one.
    uint64_t seconds = 0;
    if (optind < into.argc && readDigits(into.argv[optind], UINT64_MAX - 1, seconds)) into.progressBlank = into.argv[optind];
    return {};
}

[[noreturn]] failure printHelpAndExit(const char*, readTarget& into);

[[noreturn]] failure printVersionAndExit(const char*, readTarget&)
{
    printf("tarnwell %s\n", tarnwellVersion);
    exit(0);
}

// --- Help texts made from the registries ---------------------------------------

std::string distributionHelp()
{
    std::string help =
        "how the values of each attribute are spread: a comma-separated list of D (every attribute) or A=D "
        "(attribute A, from 1), later items winning; D is";
    const auto registry = distributionRegistry();
    for (size_t i = 0; i < registry.size(); ++i) {
        const distributionEntry& entry = *registry[i];
        std::string form = entry.name;
        if (entry.parameter != nullptr) form += std::string(":") + entry.parameter;
        help += std::string(i == 0 ? " " : i + 1 == registry.size() ? " or " : ", ") + form;
        if (entry.fromAttribute) help += std::string(" (") + entry.weights + ")";
        else
            help += " (value k with weight " + std::string(entry.weights) + "; cardinality up to " +
                    std::to_string(entry.largestCardinality) + (i == 0 ? ", the default)" : ")");
    }
    return help + ", e.g. uniform,3=zipf:1.2";
}

std::string typeHelp()
{
    std::string help =
        "how each attribute's value v is written: a comma-separated list of T (every attribute) or A=T "
        "(attribute A, from 1), later items winning; T is";
    const auto registry = typeRegistry();
    for (size_t i = 0; i < registry.size(); ++i) {
        const typeEntry& entry = *registry[i];
        std::string form = entry.name;
        if (entry.parameters != nullptr) form += entry.parameters;
        help += std::string(i == 0 ? " " : i + 1 == registry.size() ? " or " : ", ") + form + " (" + entry.help + ")";
    }
    return help + "; the values, NULLs and roll-ups stay the run's, e.g. date,3=label:names.txt";
}

std::string formatHelp()
{
    std::string help = "the format of the records:";
    for (const formatEntry* entry : formatRegistry()) {
        help += std::string(" ") + entry->name + " (" + entry->title;
        for (const char* suffix : entry->suffixes) help += std::string(", ") + suffix;
        help += ")";
    }
    return help + "; without it, the output's suffix chooses, else " + formatRegistry()[0]->name;
}

std::string compressorHelp()
{
    std::string help;
    for (const compressorEntry* entry : compressorRegistry())
        help += std::string(entry->name) + " (" + (entry->pagesOnly ? "Parquet pages" : entry->suffix) + "), ";
    help += "or none: the dataset (and each part) as one compressed file, compressed by all threads; without it, "
            "the output's suffix chooses, else none (plain text)";
    for (const formatEntry* entry : formatRegistry())
        if (entry->groups != nullptr)
            help += std::string("; ") + entry->title + " compresses each page, with " +
                    entry->groups->defaultCompressor->name + " unless given";
    return help;
}

std::string levelHelp()
{
    std::string levels;
    for (const compressorEntry* entry : compressorRegistry()) {
        if (entry->lowestLevel == entry->highestLevel) continue;
        levels += std::string(levels.empty() ? "" : ", ") + entry->name + " " + std::to_string(entry->lowestLevel) +
                  " to " + std::to_string(entry->highestLevel) + " (default " + std::to_string(entry->defaultLevel) + ")";
    }
    return levels;
}

// --- Written back into the made-from command -------------------------------------

void writeAttributes(const runPlan& plan, std::string& command)
{
    command += " -a " + std::to_string(plan.numberOfAttributes);
}

// The cardinalities on the command line, so that it needs no domain file.
void writeCardinalities(const runPlan& plan, std::string& command)
{
    std::vector<std::string> each;
    for (const uint32_t c : plan.cardinalities) each.push_back(std::to_string(c));
    command += " --cardinality " + joinList(each);
}

void writeRecords(const runPlan& plan, std::string& command)
{
    command += " -r " + std::to_string(plan.numberOfRecords);
}

void writeSeed(const runPlan& plan, std::string& command)
{
    command += " --seed " + std::to_string(plan.asked.seed);
}

// Every attribute's distribution, each item naming its attribute.
void writeDistributions(const runPlan& plan, std::string& command)
{
    std::vector<std::string> items;
    for (uint32_t i = 0; i < plan.distributions.size(); ++i)
        items.push_back(std::to_string(i + 1) + "=" + distributionName(plan.distributions[i]));
    command += " --distribution " + joinList(items);
}

// Every attribute's type, each item naming its attribute, where one is not plain.
void writeTypes(const runPlan& plan, std::string& command)
{
    if (plan.types.empty()) return;
    std::vector<std::string> items;
    for (uint32_t i = 0; i < plan.types.size(); ++i) items.push_back(std::to_string(i + 1) + "=" + typeName(plan.types[i]));
    command += " --type " + joinList(items);
}

void writeColumnNames(const runPlan& plan, std::string& command)
{
    if (!plan.asked.columnNames.empty()) command += " --column-names " + joinList(plan.asked.columnNames);
}

void writeFormat(const runPlan& plan, std::string& command)
{
    command += std::string(" --to ") + plan.format->name;
}

void writeCompressor(const runPlan& plan, std::string& command)
{
    command += std::string(" --compress ") + (plan.compressor != nullptr ? plan.compressor->name : "none");
}

void writeLevel(const runPlan& plan, std::string& command)
{
    if (plan.compressor != nullptr && !plan.compressor->pagesOnly)
        command += " --compress-level " + std::to_string(plan.compressLevel);
}

void writeMissing(const runPlan& plan, std::string& command)
{
    if (!plan.missing.empty()) command += " --missing " + joinList(plan.asked.missingItems);
}

void writeRowGroup(const runPlan& plan, std::string& command)
{
    command += " --row-group " + std::to_string(plan.groupRecords);
}

void writeKey(const runPlan& plan, std::string& command)
{
    if (plan.asked.key) command += " --key";
}

void writeShards(const runPlan& plan, std::string& command)
{
    if (plan.asked.shards != 0) command += " --shards " + std::to_string(plan.asked.shards);
}

void writeShard(const runPlan& plan, std::string& command)
{
    if (plan.asked.shards != 0) command += " --shard " + std::to_string(plan.asked.shard);
}

void writeOutput(const runPlan&, std::string& command)
{
    command += " -f OUTPUT";
}

// --- The table ------------------------------------------------------------------

enum : int { firstLongOnly = 256 };

// In getopt_long's order, which its messages follow (the choices of an
// ambiguous abbreviation), and --help's.
const optionRow optionRows[] = {
    {.name = "nattr", .letter = 'a', .argumentName = "N", .help = "number of attributes (columns)",
     .commandPlace = 1, .writeBack = writeAttributes},
    {.name = "fileAttrCard", .letter = 'c', .argumentName = "F",
     .help = "domain file: one cardinality (1 to 46340) per attribute, separated by white space",
     .commandPlace = 2, .writeBack = writeCardinalities},
    {.name = "nrec", .letter = 'r', .argumentName = "N", .help = "number of records (rows)", .commandPlace = 3, .writeBack = writeRecords},
    {.name = "outputfile", .letter = 'f', .argumentName = "F",
     .help = "dataset file to write; an existing one is replaced only by a complete dataset", .commandPlace = 16, .writeBack = writeOutput},
    {.name = "threads", .argumentName = "N", .help = "number of threads, 1 to 1024 (default: the usable cores)",
     .read = [](const char* text, readTarget& into) { return readNumber("threads", text, 1, 1024, into.request.threads); },
     .notInCommand = "any number of threads writes the same bytes"},
    {.name = "seed", .argumentName = "S", .help = "seed of the generator, 0 to 4294967295 (default 1)",
     .read = [](const char* text, readTarget& into) { return readNumber("seed", text, 0, UINT32_MAX, into.request.seed); },
     .commandPlace = 4, .writeBack = writeSeed},
    {.name = "shards", .argumentName = "N", .help = "cut the dataset into N parts ...",
     .read = [](const char* text, readTarget& into) { return readNumber("shards", text, 1, UINT32_MAX, into.request.shards); },
     .commandPlace = 14, .writeBack = writeShards},
    {.name = "shard", .argumentName = "K",
     .help = "... and write part K (1 to N); the parts joined in order are the dataset of a single run",
     .read = [](const char* text, readTarget& into) { return readNumber("shard", text, 1, UINT32_MAX, into.request.shard); },
     .commandPlace = 15, .writeBack = writeShard},
    {.name = "stdout", .argument = no_argument,
     .help = "write the dataset to standard output instead of a file; the reports go to standard error",
     .read = [](const char*, readTarget& into) { into.request.toStdout = true; return failure{}; },
     .notInCommand = "where the bytes go does not change them"},
    {.name = "verify", .argumentName = "F",
     .help = "in place of --outputfile: make the dataset of the other options again in memory and compare it "
             "with file F as it is read (decompressed where it is compressed), writing nothing; prints "
             "\"verified: ...\" (status 0) or the first difference (status 1). Given again, the files are "
             "joined in order as cat joins parts",
     .read = [](const char* text, readTarget& into) { into.request.verifyFiles.emplace_back(text); return failure{}; },
     .notInCommand = "it checks a dataset and writes none"},
    {.name = "sync", .argument = no_argument, .help = "flush the dataset to the disk before it takes its name",
     .read = [](const char*, readTarget& into) { into.request.sync = true; return failure{}; },
     .notInCommand = "a flush does not change the bytes"},
    {.name = "distribution", .argumentName = "L", .helpFromRegistries = distributionHelp,
     .read = [](const char* text, readTarget& into) { into.lists.distribution = text; return failure{}; },
     .commandPlace = 5, .writeBack = writeDistributions},
    {.name = "type", .argumentName = "L", .helpFromRegistries = typeHelp,
     .read = [](const char* text, readTarget& into) { into.lists.types = text; return failure{}; },
     .commandPlace = 6, .writeBack = writeTypes},
    {.name = "column-names", .argumentName = "L",
     .help = "the columns' names in place of Attr1..AttrN, one for each attribute, separated by commas (in the "
             "header, the JSON keys and the Parquet schema)",
     .read = [](const char* text, readTarget& into) { into.lists.columnNames = text; return failure{}; },
     .commandPlace = 7, .writeBack = writeColumnNames},
    {.name = "cardinality", .argumentName = "L",
     .help = "the cardinalities in place of a domain file: one for every attribute (1000) or one for each, "
             "separated by commas (2,5,10)",
     .read = [](const char* text, readTarget& into) { into.lists.cardinality = text; return failure{}; },
     .notInCommand = "the cardinalities are written in --fileAttrCard's place, as --cardinality"},
    {.name = "delimiter", .argumentName = "C", .help = "the field separator of CSV: one byte, or tab (default ,)",
     .read = readDelimiter, .notInCommand = "only CSV has a delimiter, and the command is of a Parquet file"},
    {.name = "key", .argument = no_argument,
     .help = "a first column, Id, with each record's number from 1 (in a part, its number in the whole dataset)",
     .read = [](const char*, readTarget& into) { into.request.key = true; return failure{}; },
     .commandPlace = 13, .writeBack = writeKey},
    {.name = "missing", .argumentName = "L",
     .help = "the fraction of each attribute's cells that are NULL (an empty field in CSV, null elsewhere): one for "
             "every attribute (0.05) or one for each, separated by commas; decimals from 0 to 1, the other cells' "
             "values unchanged",
     .read = [](const char* text, readTarget& into) { into.lists.missing = text; return failure{}; },
     .commandPlace = 11, .writeBack = writeMissing},
    {.name = "to", .argumentName = "F", .helpFromRegistries = formatHelp, .read = readFormat, .commandPlace = 8, .writeBack = writeFormat},
    {.name = "compress", .argumentName = "K", .helpFromRegistries = compressorHelp, .read = readCompressor,
     .commandPlace = 9, .writeBack = writeCompressor},
    {.name = "compress-level", .argumentName = "L", .helpFromRegistries = levelHelp,
     .read = [](const char* text, readTarget& into) { into.request.compressLevel = text; return failure{}; },
     .commandPlace = 10, .writeBack = writeLevel},
    {.name = "header", .argumentName = "H",
     .help = "first: only the first part has the header line (default), every: each part begins with it, none: "
             "no header line",
     .read = readHeader, .notInCommand = "only text formats have a header line, and the command is of a Parquet file"},
    {.name = "row-group", .argumentName = "R", .help = "rows of each Parquet row group (default: as many, up to 2^22, as the run holds within 64 MiB of encoded pages; past 16 attributes up to 2^20, as a thread holds within 11 MiB)",
     .read = [](const char* text, readTarget& into) { return readNumber("row-group", text, 1, UINT32_MAX, into.request.rowGroup); },
     .commandPlace = 12, .writeBack = writeRowGroup},
    {.name = "quiet", .argument = no_argument, .help = "no summary, cardinalities nor progress line; errors are still reported",
     .read = [](const char*, readTarget& into) { into.request.quiet = true; return failure{}; },
     .notInCommand = "the reports do not change the bytes"},
    {.name = "progress", .argument = optional_argument, .argumentName = "[=S]",
     .help = "progress on standard error also where it is no terminal (a batch log): a line every S seconds "
             "(default 10), and a last line with the bytes, time and rate",
     .read = readProgress, .notInCommand = "the reports do not change the bytes"},
    {.name = "help", .argument = no_argument, .help = "print this text and exit", .read = printHelpAndExit,
     .notInCommand = "it writes no dataset"},
    {.name = "version", .argument = no_argument, .help = "print the version and exit", .read = printVersionAndExit,
     .notInCommand = "it writes no dataset"},
};

constexpr size_t optionCount = std::size(optionRows);

// getopt_long's table: a row's letter, or for a long-only one 256 and up.
struct getoptTable {
    struct option entries[optionCount + 1];
    getoptTable()
    {
        for (size_t i = 0; i < optionCount; ++i) {
            const optionRow& row = optionRows[i];
            const int value = row.letter != 0 ? row.letter : firstLongOnly + static_cast<int>(i);
            entries[i] = {row.name, row.argument, nullptr, value};
        }
        entries[optionCount] = {nullptr, 0, nullptr, 0};
    }
};

const optionRow* longOnlyRow(int value)
{
    const int index = value - firstLongOnly;
    return index >= 0 && static_cast<size_t>(index) < optionCount ? &optionRows[index] : nullptr;
}

// --- Help -------------------------------------------------------------------------

// The text of --help for one option, its first line at the option's column
// and the rest wrapped under it.
void printOption(const optionRow& row)
{
    constexpr size_t width = 88 - 25;
    std::string form = "--";
    form += row.name;
    if (row.argumentName != nullptr) {
        if (row.argument != optional_argument) form += ' ';
        form += row.argumentName;
    }
    if (row.letter != 0) printf("  -%c, %-18s ", row.letter, form.c_str());
    else printf("      %-18s ", form.c_str());
    const std::string text = row.help != nullptr ? row.help : row.helpFromRegistries();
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

failure printHelpAndExit(const char*, readTarget& into)
{
    printf("Usage: %s --nattr N --fileAttrCard FILE --nrec N (--outputfile FILE | --stdout) [options]\n"
           "Generates a synthetic table as comma-separated text (or another format, see --to): a header\n"
           "line, then one line per record; the values of an attribute of cardinality c run from 1 to c,\n"
           "value k drawn with weight k unless --distribution says otherwise.\n"
           "\n"
           "Required:\n",
           into.argv[0]);
    bool required = true;  // the rows with a letter come first
    for (const optionRow& row : optionRows) {
        if (required && row.letter == 0) printf("\nOptions:\n");
        required = row.letter != 0;
        printOption(row);
    }
    printf("\n"
           "Exit status: 0 done, 1 bad option value or allocation failure of the domain table,\n"
           "2 a file cannot be opened, read, written or compressed, or a cardinality is out\n"
           "of range.\n");
    exit(0);
}

// --- The lists read after the options ----------------------------------------------

// A list of one value for every attribute, or one for each of them
// (attributes, when known), separated by commas: --cardinality, --missing.
// readItem reads one value; needs says what an item must be, and each what
// the list holds one of. items, when given, gets each item as written.
failure readAttributeList(const char* option, const char* text, uint32_t attributes,
                          bool (*readItem)(std::string_view, uint32_t&), const char* needs, const char* each,
                          std::vector<uint32_t>& values, std::vector<std::string>* items = nullptr)
{
    std::vector<uint32_t> read;
    std::vector<std::string> written;
    for (const std::string_view item : splitList(text)) {
        uint32_t value = 0;
        if (!readItem(item, value))
            return invalidValue(option, text, std::string(needs) + ", or a comma-separated list of them, is needed");
        read.push_back(value);
        if (items != nullptr) written.emplace_back(item);
    }
    if (attributes != 0 && read.size() != 1 && read.size() != attributes)
        return invalidValue(option, text,
                            std::string("one ") + each + " for every attribute, or one for each of the " +
                                std::to_string(attributes) + " attributes, is needed");
    values = std::move(read);
    if (items != nullptr) *items = std::move(written);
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

// One fraction of --missing in billionths: 0, 1, or a point and up to 9
// decimals, with 0 or 1 before it.
bool readFraction(std::string_view text, uint32_t& billionths)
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
    const uint64_t read = units * 1000000000 + fraction;
    if (read > 1000000000) return false;
    billionths = static_cast<uint32_t>(read);
    return true;
}

// The values that depend on another, or on the attribute count (0 when not
// given), checked once every option has been read.
failure readLater(const laterLists& lists, uint32_t attributes, bool domainFileGiven, runRequest& request)
{
    if ((request.shards != 0) != (request.shard != 0)) return failWith(1, "--shards and --shard must be given together");
    if (request.shards != 0 && request.shard > request.shards)
        return failWith(1, "Invalid value for --shard: \"" + std::to_string(request.shard) +
                               "\" (a whole number from 1 to " + std::to_string(request.shards) +
                               ", the value of --shards, is needed)");
    if (lists.distribution != nullptr) {
        std::string fault = readDistributionList(lists.distribution, attributes, request.distributions);
        if (!fault.empty()) return failWith(1, fault);
    }
    // The cardinalities on the command line stand in for the domain file.
    if (lists.cardinality != nullptr) {
        if (domainFileGiven)
            return failWith(1, "--cardinality and --fileAttrCard both give the cardinalities: give one of them");
        if (failure fault = readAttributeList("cardinality", lists.cardinality, attributes, readCardinality,
                                              "a whole number from 1 to 2147483647", "cardinality",
                                              request.cardinalities))
            return fault;
    }
    if (lists.types != nullptr) {
        std::string fault = readTypeList(lists.types, attributes, request.types);
        if (!fault.empty()) return failWith(1, fault);
    }
    if (lists.columnNames != nullptr)
        for (const std::string_view name : splitList(lists.columnNames)) request.columnNames.emplace_back(name);
    if (lists.missing != nullptr) {
        if (failure fault = readAttributeList("missing", lists.missing, attributes, readFraction,
                                              "a fraction from 0 to 1 with at most 9 decimals (0.05)", "fraction",
                                              request.missingBillionths, &request.missingItems))
            return fault;
    }
    return {};
}

// -a or -r (letter): the count as atoi reads it, said when text follows its digits.
bool readCount(char letter, const char* text, uint64_t high, uint64_t& count, bool& negative, commandLine& line)
{
    const char* rest = nullptr;
    if (!countArgument(letter == 'a' ? "nattr" : "nrec", text, high, count, negative, line.fault, &rest)) return false;
    warnOfCountText(letter, text, rest, shownCount(count, negative), letter == 'a' ? "10" : "1000000", line.warnings);
    return true;
}

// "--progress 5": the number that followed it, if it was left over as a stray argument.
void warnOfProgressBlank(const char* blank, commandLine& line)
{
    if (blank == nullptr || std::find(line.discarded.begin(), line.discarded.end(), blank) == line.discarded.end())
        return;
    line.warnings.push_back(std::string("--progress takes its interval after \"=\" (--progress=") + blank + "): \"" +
                            blank + "\" is not read as the interval, which stays 10 s");
}

// A long-only option by its row. An unknown or ambiguous option, or one
// without its value: getopt_long has written its diagnostic, and going on
// without it would write another dataset than the one asked for.
failure readLongOnly(int option, readTarget& into)
{
    if (const optionRow* row = longOnlyRow(option)) return row->read(optarg, into);
    return failWith(1, std::string("Try '") + into.argv[0] + " --help' for the list of options");
}

// Where the dataset goes, or with --verify where it is read: --verify names
// it in --outputfile's place, and --stdout stands for --outputfile; two of
// them at once are refused. seenOutput is --outputfile's seen-flag.
failure placeDataset(const runRequest& request, std::string& filename, unsigned& seenOutput)
{
    if (!request.verifyFiles.empty()) {
        if (seenOutput || request.toStdout)
            return failWith(1, std::string("--verify and ") + (seenOutput ? "--outputfile" : "--stdout") +
                                   " both name the dataset: --verify reads it, the other writes it; give one of them");
        filename = request.verifyFiles.front();
        seenOutput = 1;
    }
    if (request.toStdout && seenOutput)
        return failWith(1, "--stdout and --outputfile both say where the dataset goes: give one of them");
    if (request.toStdout) seenOutput = 1;
    return {};
}

}  // namespace

std::vector<optionFacts> optionTable()
{
    std::vector<optionFacts> facts;
    for (const optionRow& row : optionRows)
        facts.push_back({row.name, row.letter, row.argumentName, row.writeBack != nullptr, row.notInCommand});
    return facts;
}

std::string madeFromCommand(const runPlan& plan)
{
    std::vector<const optionRow*> written;
    for (const optionRow& row : optionRows)
        if (row.writeBack != nullptr) written.push_back(&row);
    std::sort(written.begin(), written.end(),
              [](const optionRow* a, const optionRow* b) { return a->commandPlace < b->commandPlace; });
    std::string command = "tarnwell";
    for (const optionRow* row : written) row->writeBack(plan, command);
    return command;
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
               std::string& filename, std::string& fileCardAttrs, commandLine& line)
{
    static const getoptTable long_options;
    unsigned checkOptiona = 0;
    unsigned checkOptionc = 0;
    unsigned checkOptionr = 0;
    unsigned checkOptionf = 0;
    laterLists lists;
    readTarget into{line.request, lists, argc, argv};
    int option_index = 0;
    int nextOption;
    failure& fault = line.fault;
    uint64_t value = 0;

    // A bad value ends the reading at once: what follows it is not looked at.
    while (!fault && (nextOption = getopt_long(argc, argv, "a:r:f:c:", long_options.entries, &option_index)) != -1) {
        switch (nextOption) {
        case 'a':
            if (readCount('a', optarg, UINT32_MAX, value, line.attributesNegative, line)) {
                *numberOfAttributes = static_cast<uint32_t>(value);
                checkOptiona = 1;
            }
            break;
        case 'r':
            if (readCount('r', optarg, mostRecords, *numberOfRecords, line.recordsNegative, line)) checkOptionr = 1;
            break;
        case 'f':
            filename = optarg;
            checkOptionf = 1;
            break;
        case 'c':
            fileCardAttrs = optarg;
            checkOptionc = 1;
            break;
        default:
            fault = readLongOnly(nextOption, into);
            break;
        }
    }
    if (fault) return 1;

    while (optind < argc) line.discarded.push_back(argv[optind++]);
    warnOfProgressBlank(into.progressBlank, line);
    if ((fault = placeDataset(line.request, filename, checkOptionf))) return 1;
    fault = readLater(lists, checkOptiona ? *numberOfAttributes : 0, checkOptionc != 0, line.request);
    if (lists.cardinality != nullptr) checkOptionc = 1;
    return checkOptiona * checkOptionc * checkOptionr * checkOptionf == 0 ? 1 : 0;
}
