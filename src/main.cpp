#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "distribution.h"
#include "generaTDB.h"
#include "parse.h"

int main(int argc, char** argv)
{
    uint32_t numberOfAttributes = 0;
    uint32_t numberOfRecords = 0;
    std::string filename;
    std::string fileCardAttrs;
    runSettings settings;

    if (parse(argc, argv, &numberOfAttributes, &numberOfRecords, filename, fileCardAttrs, settings) != 0) {
        printUsage(argv[0]);
        return 0;
    }

    // With the dataset on standard output, the reports move to standard error;
    // with --quiet there are none.
    FILE* report = settings.quiet ? nullptr : settings.toStdout ? stderr : stdout;
    if (report != nullptr) {
        fprintf(report, "Generation of the relational dataset %s\nNumber of attributes %d\nNumber of records %d\n",
                settings.toStdout ? "(standard output)" : filename.c_str(), static_cast<int>(numberOfAttributes),
                static_cast<int>(numberOfRecords));
    }
    if (report != nullptr && settings.shards != 0) {
        uint32_t first, end;
        shardRecords(numberOfRecords, settings.shards, settings.shard, &first, &end);
        if (first < end)
            fprintf(report, "Part %u of %u: records %u to %u\n", settings.shard, settings.shards, first, end - 1);
        else
            fprintf(report, "Part %u of %u: no records\n", settings.shard, settings.shards);
    }

    // The cardinality table: allocated without touching it, so that a huge
    // attribute count with a short domain file fails fast on the file.
    uint32_t* sizeofAttrDomains = nullptr;
    if (numberOfAttributes <= SIZE_MAX / sizeof(uint32_t)) {
        size_t bytes = size_t{numberOfAttributes} * sizeof(uint32_t);
        sizeofAttrDomains = static_cast<uint32_t*>(malloc(bytes > 0 ? bytes : 1));
    }
    if (sizeofAttrDomains == nullptr) {
        fprintf(stderr, "Error while attempting to allocate sizeofAttrDomains\n");
        exit(1);
    }
    parseAttributesDomainFile(fileCardAttrs.c_str(), sizeofAttrDomains, numberOfAttributes);
    for (uint32_t i = 0; report != nullptr && i < numberOfAttributes; ++i) {
        fprintf(report, "Attribute: %d -> cardinality of the domain: %d\n", static_cast<int>(i + 1),
                static_cast<int>(sizeofAttrDomains[i]));
        const attributeDistribution distribution = distributionOf(settings.distributions, i);
        if (distribution.kind != distributionKind::linear)
            fprintf(report, "Attribute: %d -> distribution: %s\n", static_cast<int>(i + 1),
                    distributionName(distribution).c_str());
    }

    if (numberOfAttributes == 0) {
        fprintf(stderr, "At least one attribute is needed: the number of attributes is 0\n");
        exit(1);
    }
    checkCardinalities(sizeofAttrDomains, numberOfAttributes, settings.distributions);
    if (report != nullptr) fflush(report);

    generateDataset(filename.c_str(), numberOfAttributes, numberOfRecords, sizeofAttrDomains, settings);
    free(sizeofAttrDomains);
    return 0;
}
