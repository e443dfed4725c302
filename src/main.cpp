// The run sequence: the options read, the usage text when one is missing,
// the summary, the cardinality stage, the plan, the generation stage, and the
// exit status (also of the reports on standard output).

#include <fcntl.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "distributions/distribution.h"
#include "failure.h"
#include "generaTDB.h"
#include "parse.h"
#include "plan/planRun.h"

namespace {

// The error of the flush that ends the reports, kept because errno moves on
// while the dataset is written.
int reportWriteError = 0;

// Run at exit: the reports on standard output (or --help, --version) may have
// been lost to a full disk or a closed pipe, which must not pass for success.
// A reader that went away is not told, as with the dataset on a pipe.
void closeStandardOutput()
{
    const bool failedBefore = ferror(stdout) != 0;
    const int errorBefore = errno;
    const bool pending = __fpending(stdout) != 0;
    int error;
    if (fclose(stdout) != 0) {
        if (!failedBefore && !pending && errno == EBADF) return;  // closed, and nothing was written to it
        error = errno;
    } else if (failedBefore) {
        error = errorBefore;
    } else {
        return;
    }
    if (reportWriteError != 0) error = reportWriteError;
    if (error != EPIPE) fprintf(stderr, "tarnwell: write error on standard output: %s\n", strerror(error));
    _exit(2);
}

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

// Item index of a comma-separated list.
std::string listItem(const std::string& list, size_t index)
{
    size_t start = 0;
    for (; index > 0; --index) start = list.find(',', start) + 1;
    return list.substr(start, list.find(',', start) - start);
}

}  // namespace

int main(int argc, char** argv)
{
    holdClosedStandardDescriptors();
    atexit(closeStandardOutput);

    uint32_t numberOfAttributes = 0;
    uint64_t numberOfRecords = 0;
    std::string filename;
    std::string fileCardAttrs;
    optionValues settings;

    const unsigned missing = parse(argc, argv, &numberOfAttributes, &numberOfRecords, filename, fileCardAttrs, settings);
    runPlan plan;
    failure planned;
    if (!settings.fault) planned = planFromOptions(numberOfAttributes, numberOfRecords, filename, fileCardAttrs, settings, plan);
    // With the dataset on standard output, every report goes to standard
    // error. --quiet keeps this one: a discarded argument is most likely a mistake.
    reportDiscarded(plan.output.standardOutput ? stderr : stdout, settings.discarded);
    if (settings.fault) endWith(settings.fault);
    if (planned) endWith(planned);
    if (missing != 0) {
        printUsage(argv[0]);
        return 0;
    }

    // With --quiet there are no reports.
    FILE* report = settings.quiet ? nullptr : plan.output.standardOutput ? stderr : stdout;
    if (report != nullptr) {
        fprintf(report, "Generation of the relational dataset %s\nNumber of attributes %lld\nNumber of records %lld\n",
                plan.output.name.c_str(), shownCount(numberOfAttributes, settings.attributesNegative),
                shownCount(numberOfRecords, settings.recordsNegative));
        const std::string form = writtenAs(plan);
        if (!form.empty()) fprintf(report, "%s\n", form.c_str());
        if (plan.shards != 0 && plan.firstRecord < plan.endRecord)
            fprintf(report, "Part %u of %u: records %llu to %llu\n", plan.shard, plan.shards,
                    static_cast<unsigned long long>(plan.firstRecord), static_cast<unsigned long long>(plan.endRecord - 1));
        else if (plan.shards != 0)
            fprintf(report, "Part %u of %u: no records\n", plan.shard, plan.shards);
    }

    // The cardinality table: allocated without touching it, so that a huge
    // attribute count with a short domain file fails fast on the file.
    uint32_t* sizeofAttrDomains = nullptr;
    if (numberOfAttributes <= SIZE_MAX / sizeof(uint32_t)) {
        size_t bytes = size_t{numberOfAttributes} * sizeof(uint32_t);
        sizeofAttrDomains = static_cast<uint32_t*>(malloc(bytes > 0 ? bytes : 1));
    }
    if (sizeofAttrDomains == nullptr) endWith(failWith(1, cannotAllocateDomains));
    if (settings.cardinalities.empty()) {
        parseAttributesDomainFile(fileCardAttrs.c_str(), sizeofAttrDomains, numberOfAttributes);
    } else {
        // --cardinality: one for every attribute, or one for each.
        const std::vector<uint32_t>& given = settings.cardinalities;
        for (uint32_t i = 0; i < numberOfAttributes; ++i) sizeofAttrDomains[i] = given[given.size() == 1 ? 0 : i];
    }
    for (uint32_t i = 0; report != nullptr && i < numberOfAttributes; ++i) {
        fprintf(report, "Attribute: %d -> cardinality of the domain: %d\n", static_cast<int>(i + 1),
                static_cast<int>(sizeofAttrDomains[i]));
        const attributeDistribution distribution = distributionOf(settings.distributions, i);
        if (distribution.entry != distributionRegistry()[0])
            fprintf(report, "Attribute: %d -> distribution: %s\n", static_cast<int>(i + 1),
                    distributionName(distribution).c_str());
        // --missing: the fraction as given, one for every attribute or one for each.
        const std::vector<uint32_t>& missing = settings.missing;
        if (!missing.empty() && missing[missing.size() == 1 ? 0 : i] != 0)
            fprintf(report, "Attribute: %d -> missing: %s\n", static_cast<int>(i + 1),
                    listItem(settings.missingText, missing.size() == 1 ? 0 : i).c_str());
    }

    if (failure cannot = planAttributes(sizeofAttrDomains, plan)) endWith(cannot);
    if (report != nullptr && fflush(report) != 0 && report == stdout) reportWriteError = errno;

    generateDataset(plan);
    free(sizeofAttrDomains);
    return 0;
}
