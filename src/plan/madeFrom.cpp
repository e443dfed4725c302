// What a format written in groups of records is told of its run, with the
// key-value pairs that tell how the file was made: the command line that
// makes it again (made from the option table by the run sequence), the
// cardinalities, distributions, types and label files, seed and part.

#include <cstdio>
#include <string>

#include "plan/runPlan.h"
#include "text/lists.h"

namespace {

// "whole" or "2 of 3", and the records of the run in the whole dataset.
std::string partOf(const runPlan& plan)
{
    std::string part = "whole";
    if (plan.asked.shards != 0) part = std::to_string(plan.asked.shard) + " of " + std::to_string(plan.asked.shards);
    return part + ": records " + std::to_string(plan.firstRecord) + " to " + std::to_string(plan.endRecord) +
           " (from 0, the last excluded) of " + std::to_string(plan.numberOfRecords);
}

// Each label attribute's file as it was read: "4=names.txt 1234 bytes crc32
// 1a2b3c4d", joined by "; "; "" where no attribute is a label.
std::string labelFilesOf(const runPlan& plan)
{
    std::string files;
    for (uint32_t i = 0; i < plan.types.size(); ++i) {
        const columnType& type = plan.types[i];
        if (type.labels == nullptr) continue;
        char crc[9];
        std::snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(type.labels->crc32));
        if (!files.empty()) files += "; ";
        files += std::to_string(i + 1) + "=" + type.file + " " + std::to_string(type.labels->fileBytes) + " bytes crc32 " + crc;
    }
    return files;
}

}  // namespace

groupSettings groupSettingsOf(const runPlan& plan)
{
    groupSettings settings;
    settings.cardinalities = plan.cardinalities;
    settings.records = plan.endRecord - plan.firstRecord;
    settings.groupRecords = plan.groupRecords;
    settings.slabRecords = plan.slabRecords;
    settings.compressor = plan.compressor;
    settings.threads = plan.threads;
    settings.key = plan.asked.key;
    settings.firstRecord = plan.firstRecord;
    // An attribute may have NULLs where its fraction is above 0.
    for (uint32_t i = 0; i < plan.missing.size(); ++i) settings.nullable.push_back(plan.missing[i] != 0);
    for (const attributeDistribution& distribution : plan.distributions)
        settings.concentrated.push_back(distribution.entry->concentrated);
    settings.names = plan.columnNames;
    settings.types = plan.types;

    std::vector<std::string> cardinalities;
    std::vector<std::string> distributions;
    for (uint32_t i = 0; i < plan.numberOfAttributes; ++i) {
        cardinalities.push_back(std::to_string(plan.cardinalities[i]));
        distributions.push_back(distributionName(plan.distributions[i]));
    }
    settings.madeFrom = {
        {"tarnwell.command", plan.command},
        {"tarnwell.cardinalities", joinList(cardinalities)},
        {"tarnwell.distributions", joinList(distributions)},
    };
    // The types where --type gives them, and the label files they read.
    if (!plan.types.empty()) {
        std::vector<std::string> types;
        for (const columnType& type : plan.types) types.push_back(typeName(type));
        settings.madeFrom.emplace_back("tarnwell.types", joinList(types));
    }
    if (const std::string files = labelFilesOf(plan); !files.empty()) settings.madeFrom.emplace_back("tarnwell.labels", files);
    settings.madeFrom.emplace_back("tarnwell.seed", std::to_string(plan.asked.seed));
    settings.madeFrom.emplace_back("tarnwell.part", partOf(plan));
    return settings;
}
