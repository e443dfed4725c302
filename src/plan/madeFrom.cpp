// What a format written in groups of records is told of its run, with the
// key-value pairs that tell how the file was made: the command line that
// makes it again, the cardinalities, distributions, seed and part.

#include <string>

#include "plan/runPlan.h"

namespace {

std::string joined(const std::vector<std::string>& items)
{
    std::string list;
    for (const std::string& item : items) list += (list.empty() ? "" : ",") + item;
    return list;
}

}  // namespace

groupSettings groupSettingsOf(const runPlan& plan)
{
    groupSettings settings;
    settings.cardinalities = plan.cardinalities;
    settings.records = plan.endRecord - plan.firstRecord;
    settings.groupRecords = plan.groupRecords;
    settings.compressor = plan.compressor;
    settings.threads = plan.threads;
    settings.key = plan.key;
    settings.firstRecord = plan.firstRecord;
    // An attribute may have NULLs where its fraction is above 0.
    for (uint32_t i = 0; i < plan.missing.size(); ++i) settings.nullable.push_back(plan.missing[i] != 0);

    std::vector<std::string> cardinalities;
    std::vector<std::string> distributions;
    std::vector<std::string> items;  // of --distribution, each naming its attribute
    for (uint32_t i = 0; i < plan.numberOfAttributes; ++i) {
        cardinalities.push_back(std::to_string(plan.cardinalities[i]));
        distributions.push_back(distributionName(plan.distributions[i]));
        items.push_back(std::to_string(i + 1) + "=" + distributions.back());
    }
    const std::string records = std::to_string(plan.numberOfRecords);
    // The cardinalities on the command line, so that it needs no domain file.
    std::string command = "tarnwell -a " + std::to_string(plan.numberOfAttributes) + " --cardinality " +
                          joined(cardinalities) + " -r " + records + " --seed " + std::to_string(plan.seed) +
                          " --distribution " + joined(items) +
                          " --to " + plan.format->name + " --compress " +
                          (plan.compressor != nullptr ? plan.compressor->name : "none");
    if (plan.compressor != nullptr && !plan.compressor->pagesOnly)
        command += " --compress-level " + std::to_string(plan.compressLevel);
    if (!plan.missing.empty()) command += " --missing " + plan.missingText;
    command += " --row-group " + std::to_string(plan.groupRecords);
    if (plan.key) command += " --key";
    std::string part = "whole";
    if (plan.shards != 0) {
        command += " --shards " + std::to_string(plan.shards) + " --shard " + std::to_string(plan.shard);
        part = std::to_string(plan.shard) + " of " + std::to_string(plan.shards);
    }
    part += ": records " + std::to_string(plan.firstRecord) + " to " + std::to_string(plan.endRecord) +
            " (from 0, the last excluded) of " + records;
    settings.madeFrom = {
        {"tarnwell.command", command + " -f OUTPUT"},
        {"tarnwell.cardinalities", joined(cardinalities)},
        {"tarnwell.distributions", joined(distributions)},
        {"tarnwell.seed", std::to_string(plan.seed)},
        {"tarnwell.part", part},
    };
    return settings;
}
