// The run sequence: the options read, the usage text when one is missing,
// the summary, the cardinality stage, the plan, the generation stage, and the
// exit status (also of the reports on standard output).

#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "distributions/distribution.h"
#include "failure.h"
#include "generaTDB.h"
#include "parse.h"
#include "plan/planRun.h"
#include "reportStream.h"
#include "verify/parquetCommand.h"
#include "verify/verify.h"

namespace {

// A standard descriptor closed at start would be the next one that open
// returns, and the reports would land in the dataset or the domain file be
// read as input. /dev/null opened for reading holds its place; writes to it
// still fail, as they did.
void holdClosedStandardDescriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int held = open("/dev/null", O_RDONLY);
        if (held >= 0 && held != fd) close(held);
    }
}

// The summary: the dataset's name, the counts as given, its form and its part.
void printSummary(FILE* report, const runPlan& plan, const commandLine& line)
{
    fprintf(report, "%s of the relational dataset %s\nNumber of attributes %lld\nNumber of records %lld\n",
            plan.asked.verifyFiles.empty() ? "Generation" : "Verification", plan.output.name.c_str(),
            shownCount(plan.numberOfAttributes, line.attributesNegative),
            shownCount(plan.numberOfRecords, line.recordsNegative));
    const std::string form = writtenAs(plan);
    if (!form.empty()) fprintf(report, "%s\n", form.c_str());
    const runRequest& asked = plan.asked;
    if (asked.shards != 0 && plan.firstRecord < plan.endRecord)
        fprintf(report, "Part %u of %u: records %llu to %llu\n", asked.shard, asked.shards,
                static_cast<unsigned long long>(plan.firstRecord), static_cast<unsigned long long>(plan.endRecord - 1));
    else if (asked.shards != 0)
        fprintf(report, "Part %u of %u: no records\n", asked.shard, asked.shards);
}

// The cardinality table: allocated without touching it, so that a huge
// attribute count with a short domain file fails fast on the file; filled
// from the domain file or --cardinality (one for every attribute, or one for each).
uint32_t* readCardinalities(const std::string& fileCardAttrs, uint32_t numberOfAttributes, const runRequest& asked)
{
    uint32_t* sizeofAttrDomains = nullptr;
    // On the 32-bit target the table of 2^32 - 1 attributes does not fit the size type.
    const uint64_t tableBytes = uint64_t{numberOfAttributes} * sizeof(uint32_t);
    if (tableBytes <= SIZE_MAX) {
        size_t bytes = static_cast<size_t>(tableBytes);
        sizeofAttrDomains = static_cast<uint32_t*>(malloc(bytes > 0 ? bytes : 1));
    }
    if (sizeofAttrDomains == nullptr) endWith(failWith(1, cannotAllocateDomains));
    const std::vector<uint32_t>& given = asked.cardinalities;
    if (given.empty()) parseAttributesDomainFile(fileCardAttrs.c_str(), sizeofAttrDomains, numberOfAttributes);
    else
        for (uint32_t i = 0; i < numberOfAttributes; ++i) sizeofAttrDomains[i] = given[given.size() == 1 ? 0 : i];
    return sizeofAttrDomains;
}

// The echo: each attribute's cardinality, and its distribution and fraction
// of NULLs where they are not the default.
void echoAttributes(FILE* report, const uint32_t* sizeofAttrDomains, uint32_t numberOfAttributes, const runRequest& asked)
{
    const std::vector<std::string>& missing = asked.missingItems;
    for (uint32_t i = 0; i < numberOfAttributes; ++i) {
        fprintf(report, "Attribute: %d -> cardinality of the domain: %d\n", static_cast<int>(i + 1),
                static_cast<int>(sizeofAttrDomains[i]));
        const attributeDistribution distribution = distributionOf(asked.distributions, i);
        if (distribution.entry != distributionRegistry()[0])
            fprintf(report, "Attribute: %d -> distribution: %s\n", static_cast<int>(i + 1),
                    distributionName(distribution).c_str());
        const size_t item = missing.size() == 1 ? 0 : i;
        if (!missing.empty() && asked.missingBillionths[item] != 0)
            fprintf(report, "Attribute: %d -> missing: %s\n", static_cast<int>(i + 1), missing[item].c_str());
    }
}

// What the run has to say on the way: on standard output, even with
// --quiet, flushed at once.
runNotices noticesOnStandardOutput()
{
    runNotices notices;
    notices.writtenInPlace = [](const std::string& name) {
        printf("Written in place, the directory admitting no new file: %s; a run that fails leaves it empty\n",
               name.c_str());
        fflush(stdout);
    };
    return notices;
}

// Whether the run verifies a Parquet file: its format asked for, or the first file's name.
bool verifiesParquet(const commandLine& line)
{
    if (line.request.verifyFiles.empty()) return false;
    if (line.request.format != nullptr) return line.request.format->groups != nullptr;
    const std::string& name = line.request.verifyFiles.front();
    const std::string suffix = ".parquet";
    return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A command line of the options of the command that made a file, then those given.
struct madeFromArguments {
    std::vector<std::string> strings;
    std::vector<char*> pointers;
    madeFromArguments(const std::string& command, int argc, char** argv)
    {
        strings.emplace_back(argv[0]);
        for (std::string& word : commandArguments(command)) strings.push_back(std::move(word));
        for (int i = 1; i < argc; ++i) strings.emplace_back(argv[i]);
        for (std::string& one : strings) pointers.push_back(one.data());
        pointers.push_back(nullptr);
    }
};

// What parse makes of a command line.
struct parsedLine {
    uint32_t numberOfAttributes = 0;
    uint64_t numberOfRecords = 0;
    std::string filename;
    std::string fileCardAttrs;
    commandLine line;
    unsigned missing = 0;

    void read(int argc, char** argv)
    {
        missing = parse(argc, argv, &numberOfAttributes, &numberOfRecords, filename, fileCardAttrs, line);
    }
};

// --verify FILE.parquet needs no more: the options of the command in its
// footer come first, those given after them (any that makes another dataset
// is refused once the command is made). Returns that command, "" where the
// run verifies no Parquet file or its options were given.
std::string readParquetOptions(int argc, char** argv, parsedLine& parsed, std::unique_ptr<madeFromArguments>& fromFile)
{
    const commandLine& line = parsed.line;
    if (line.fault || !verifiesParquet(line)) return "";
    const std::string madeBy = parquetMadeFrom(line.request.verifyFiles.front());
    if (madeBy.empty() && parsed.missing != 0)
        endWith(failWith(2, "Cannot verify " + line.request.verifyFiles.front() +
                                " without the options of its run: it holds no command that made it (a whole Parquet "
                                "file of tarnwell's keeps one in its footer)"));
    if (madeBy.empty() || parsed.missing == 0) return madeBy;
    fromFile = std::make_unique<madeFromArguments>(madeBy, argc, argv);
    parsed = parsedLine{};
    optind = 0;  // getopt_long reads the new command line from its start
    parsed.read(static_cast<int>(fromFile->strings.size()), fromFile->pointers.data());
    return madeBy;
}

// Several Parquet files are the parts of a whole dataset, each compared as
// its part with its own command: the first one's command, where it gave the
// options, names its part of as many, which the run takes for the whole.
void takeParquetParts(parsedLine& parsed)
{
    runRequest& request = parsed.line.request;
    if (parsed.line.fault || !verifiesParquet(parsed.line) || request.verifyFiles.size() < 2) return;
    if (request.shards == request.verifyFiles.size()) request.shards = request.shard = 0;
}

}  // namespace

int main(int argc, char** argv)
{
    holdClosedStandardDescriptors();
    checkReportsAtExit();

    parsedLine parsed;
    parsed.read(argc, argv);
    std::unique_ptr<madeFromArguments> fromFile;
    std::string madeBy = readParquetOptions(argc, argv, parsed, fromFile);
    takeParquetParts(parsed);
    // Each of several parts is held to its own command as it is compared.
    if (parsed.line.request.verifyFiles.size() > 1) madeBy.clear();
    const commandLine& line = parsed.line;
    runPlan plan;
    failure planned;
    if (!line.fault)
        planned = planFromRequest(parsed.numberOfAttributes, parsed.numberOfRecords, parsed.filename,
                                  parsed.fileCardAttrs, line.request, plan);
    // With the dataset on standard output, every report goes to standard
    // error. --quiet keeps this one: a discarded argument is most likely a mistake.
    reportDiscarded(plan.output.standardOutput ? stderr : stdout, line.discarded);
    if (line.fault) endWith(line.fault);
    if (planned) endWith(planned);
    for (const std::string& warning : line.warnings) fprintf(stderr, "%s\n", warning.c_str());
    if (parsed.missing != 0) {
        printUsage(argv[0]);
        return 0;
    }

    FILE* report = line.request.quiet ? nullptr : plan.output.standardOutput ? stderr : stdout;
    if (report != nullptr) printSummary(report, plan, line);
    uint32_t* sizeofAttrDomains = readCardinalities(parsed.fileCardAttrs, parsed.numberOfAttributes, line.request);
    if (report != nullptr) echoAttributes(report, sizeofAttrDomains, parsed.numberOfAttributes, line.request);
    if (failure cannot = planAttributes(sizeofAttrDomains, plan)) endWith(cannot);
    plan.command = madeFromCommand(plan);
    if (!madeBy.empty() && plan.command != madeBy)
        endWith(failWith(1, "--verify " + plan.asked.verifyFiles.front() + ": the options make the dataset of \"" +
                                plan.command + "\", the file is of \"" + madeBy + "\""));
    flushReports(report);

    if (!plan.asked.verifyFiles.empty()) {
        const int verdict = verifyDataset(plan, plan.asked.verifyFiles, numberOriginOf(plan));
        free(sizeofAttrDomains);
        return verdict;
    }
    generateDataset(plan, noticesOnStandardOutput());
    free(sizeofAttrDomains);
    return 0;
}
