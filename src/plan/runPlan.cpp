// Building the run plan: the output's target, format and compression (from
// the options, else the output's suffix), the records of the part, the
// header, the per-attribute distributions and ranges, threads and chunks.

#include "plan/planRun.h"

#include <sched.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <new>
#include <thread>

#include "formats/typedCells.h"
#include "sampling/missing.h"
#include "text/lists.h"
#include "text/optionValue.h"

namespace {

// A chunk's text is kept under this: cells are drawn and formatted in chunks
// of 2^18, each by one thread into a buffer of its own, halved until their
// text fits.
constexpr uint64_t chunkTextLimit = uint64_t{1} << 21;
constexpr uint64_t largestChunkCells = uint64_t{1} << 18;
// Uncompressed, cells of at most three bytes (values of one or two digits)
// go in chunks of 2^19, so that each write hands over about 1 MB, as for
// longer cells: in chunks of 2^18 their writes of half that took a GB to
// the page cache 1.07 times as long (13 alternating rounds). A compressed
// chunk is a frame or member of the file, so its cells stay as they were.
constexpr uint64_t largestPlainChunkCells = uint64_t{1} << 19;

unsigned usableCores()
{
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0)
        return static_cast<unsigned>(CPU_COUNT(&cores));
    const unsigned known = std::thread::hardware_concurrency();
    return known > 0 ? known : 1;
}

bool endsWith(const std::string& name, const char* suffix)
{
    const std::string tail(suffix);
    if (name.size() <= tail.size()) return false;
    return std::equal(tail.begin(), tail.end(), name.end() - static_cast<std::ptrdiff_t>(tail.size()),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                  std::tolower(static_cast<unsigned char>(b)); });
}

// What the output's name asks for where the options do not say, as pandas
// and DuckDB read a name when they write: a compressor's suffix last
// (.csv.zst), the format's before it.
void chooseBySuffix(const std::string& filename, const runRequest& request, runPlan& plan)
{
    std::string name = filename;
    if (!request.compressGiven) {
        for (const compressorEntry* entry : compressorRegistry()) {
            if (*entry->suffix == '\0' || !endsWith(name, entry->suffix)) continue;
            plan.compressor = entry;
            plan.formByName = true;
            name.resize(name.size() - std::string(entry->suffix).size());
            break;
        }
    }
    if (request.format == nullptr) {
        for (const formatEntry* entry : formatRegistry()) {
            for (const char* suffix : entry->suffixes) {
                if (plan.format != nullptr || !endsWith(name, suffix)) continue;
                plan.format = entry;
                if (entry != formatRegistry()[0]) plan.formByName = true;
            }
        }
    }
}

failure checkLevel(const runRequest& request, runPlan& plan)
{
    if (plan.compressor == nullptr) {
        if (!request.compressLevel) return {};
        std::string needs = "--compress-level needs";
        const auto registry = compressorRegistry();
        bool first = true;
        for (const compressorEntry* entry : registry) {
            if (entry->lowestLevel == entry->highestLevel) continue;
            needs += std::string(first ? " " : " or ") + "--compress " + entry->name;
            first = false;
        }
        return failWith(1, needs);
    }
    const compressorEntry& entry = *plan.compressor;
    plan.compressLevel = entry.defaultLevel;
    if (!request.compressLevel) return {};
    if (entry.lowestLevel == entry.highestLevel)
        return failWith(1, std::string("--compress-level means nothing for ") + entry.name + ": it has no levels");
    uint64_t level = 0;
    failure fault;
    if (!wholeNumber("compress-level", request.compressLevel->c_str(), static_cast<uint64_t>(entry.lowestLevel),
                     static_cast<uint64_t>(entry.highestLevel), level, fault, entry.name))
        return fault;
    plan.compressLevel = static_cast<int>(level);
    return {};
}

// A format written in groups of records compresses its own pages, with its
// default compressor where neither --compress nor the name says; a
// compressor of pages only is refused for the others, as is --row-group.
// A format that compresses inside its file, under a name that says the
// whole file is compressed (x.parquet.gz), would be refused by the
// compressor's own tools.
failure checkCompressedName(const std::string& filename, const formatEntry& format)
{
    for (const compressorEntry* entry : compressorRegistry()) {
        if (*entry->suffix == '\0' || !endsWith(filename, entry->suffix)) continue;
        const std::string inside = filename.substr(0, filename.size() - std::string(entry->suffix).size());
        return failWith(1, "Cannot write " + std::string(format.title) + " to " + filename + ": a " + entry->suffix +
                               " name says that the whole file is " + entry->name + ", but " + format.title +
                               " compresses inside its file (--compress " + entry->name + " -f " + inside + ")");
    }
    return {};
}

// The epilogue of a format written in groups (Parquet's page index and
// footer) grows with the columns and the groups, and readers take it only
// under a bound: the default groups grow to stay within it, groups asked for
// are refused, as are columns too many even for the fewest groups.
failure checkEpilogue(const runRequest& request, runPlan& plan, uint64_t records)
{
    const groupedFormat& groups = *plan.format->groups;
    if (groups.mostEpilogueBytes == nullptr) return {};
    // Before the domain file is read, the names as asked (or Attr1..AttrN)
    // and no types.
    const epilogueWidths widths = epilogueWidthsOf(
        plan.columnNames.empty() ? std::span<const std::string>(request.columnNames) : plan.columnNames, plan.types,
        plan.cardinalities);
    const auto fits = [&](uint64_t count) {
        return groups.mostEpilogueBytes(plan.numberOfAttributes, request.key, records, count, widths) <
               groups.epilogueLimit;
    };
    const uint64_t count = (records + plan.groupRecords - 1) / plan.groupRecords;
    if (fits(count)) return {};
    // The most groups that fit, fewer than count, found by halving (the
    // bound grows with the groups); 0 where not even one does.
    uint64_t most = 0;
    for (uint64_t high = count - 1; count > 1 && most < high;) {
        const uint64_t middle = most + (high - most + 1) / 2;
        if (fits(middle))
            most = middle;
        else
            high = middle - 1;
    }
    const uint64_t fewestRecords = most > 0 ? (records + most - 1) / most : 0;
    if (most > 0 && request.rowGroup == 0) {
        plan.groupRecords = fewestRecords;
        return {};
    }
    const uint64_t shown = most > 0 ? count : std::min<uint64_t>(records, 1);
    std::string message = std::string("Too many columns and row groups for one ") + plan.format->title + " file: " +
                          std::to_string(plan.numberOfAttributes) + " attributes" + (request.key ? " and the key" : "") +
                          " in " + std::to_string(shown) + (shown == 1 ? " row group" : " row groups") +
                          " may make a footer of " + std::to_string(groups.epilogueLimit >> 30) +
                          " GiB or more, which readers refuse";
    if (most > 0) message += " (--row-group " + std::to_string(fewestRecords) + " or more keeps it within)";
    return failWith(1, message);
}

failure fitGroups(const runRequest& request, runPlan& plan);

failure checkGroups(const runRequest& request, runPlan& plan)
{
    const formatEntry& format = *plan.format;
    if (format.groups == nullptr) {
        if (plan.compressor != nullptr && plan.compressor->pagesOnly) {
            std::vector<std::string> choices;
            for (const compressorEntry* entry : compressorRegistry())
                if (!entry->pagesOnly) choices.emplace_back(entry->name);
            choices.emplace_back("none");
            return failWith(1, std::string("--compress ") + plan.compressor->name + " compresses the pages of Parquet only, not " +
                                   format.title + " (--to " + format.name + "): " + choiceList(choices) + " is needed");
        }
        if (request.rowGroup != 0)
            return failWith(1, std::string("--row-group means nothing for ") + format.title + " (--to " + format.name +
                                   "): it has no row groups");
        return {};
    }
    if (!request.compressGiven && plan.compressor == nullptr) plan.compressor = format.groups->defaultCompressor;
    // A compressor that Parquet has no codec for would make pages that no reader can read.
    if (plan.compressor != nullptr && plan.compressor->parquet == parquetCodec::none)
        return failWith(1, std::string("--compress ") + plan.compressor->name + " cannot compress the pages of " +
                               format.title + " (--to " + format.name + "): it has no codec of " + format.title);
    // The default, until the cardinalities are read (sizeDefaultGroups).
    plan.groupRecords = request.rowGroup != 0 ? request.rowGroup
                                              : format.groups->defaultGroupRecords(plan.numberOfAttributes, {}, {}, {});
    return fitGroups(request, plan);
}

// The default row groups once the cardinalities and missing cells are
// known: as large as they may be, within the same bounds as before (which
// they cannot fail, the fewest groups having passed them).
failure sizeDefaultGroups(runPlan& plan)
{
    if (plan.format->groups == nullptr || plan.asked.rowGroup != 0) return {};
    plan.groupRecords = std::max(plan.groupRecords, plan.format->groups->defaultGroupRecords(
                                                        plan.numberOfAttributes, plan.cardinalities, plan.missing, plan.types));
    return fitGroups(plan.asked, plan);
}

// Readers take a limited number of row groups: the default grows to stay
// within it, a size asked for is refused.
failure fitGroups(const runRequest& request, runPlan& plan)
{
    const groupedFormat& groups = *plan.format->groups;
    const uint64_t records = plan.endRecord - plan.firstRecord;
    const bool asked = request.rowGroup != 0;
    const uint64_t fewest = (records + groups.mostGroups - 1) / groups.mostGroups;
    if (plan.groupRecords < fewest) {
        if (asked)
            return failWith(1, "Invalid value for --row-group: \"" + std::to_string(plan.groupRecords) + "\" (" +
                                   std::to_string(records) + " records in groups of so few rows make more than " +
                                   std::to_string(groups.mostGroups) + " row groups; at least " +
                                   std::to_string(fewest) + " is needed)");
        plan.groupRecords = fewest;
    }
    return checkEpilogue(request, plan, records);
}

bool wantsHeader(const runRequest& request)
{
    switch (request.header) {
    case headerLines::every:
        return true;
    case headerLines::none:
        return false;
    case headerLines::first:
        break;
    }
    return request.shards == 0 || request.shard == 1;
}

// For a cardinality above its distribution's largest, the distributions that
// take it, as items of --distribution for that attribute: " (--distribution
// 3=uniform takes cardinalities up to 2147483647, 3=zipf:S up to 10000000)".
std::string wayPast(uint32_t attribute, uint32_t c, const distributionEntry* current)
{
    if (static_cast<int32_t>(c) < 1) return "";
    std::string ways;
    for (const distributionEntry* entry : distributionRegistry()) {
        if (entry == current || entry->fromAttribute || entry->largestCardinality < c) continue;
        std::string item = std::to_string(attribute) + "=" + entry->name;
        if (entry->parameter != nullptr) item += std::string(":") + entry->parameter;
        ways += ways.empty() ? " (--distribution " + item + " takes cardinalities up to "
                             : ", " + item + " up to ";
        ways += std::to_string(entry->largestCardinality);
    }
    return ways.empty() ? "" : ways + ")";
}

// Ends at the first cardinality outside the range of its attribute's
// distribution; the default distribution's message names none.
failure checkCardinalities(const runPlan& plan)
{
    const distributionEntry* const byDefault = distributionRegistry()[0];
    for (uint32_t i = 0; i < plan.numberOfAttributes; ++i) {
        const attributeDistribution distribution = plan.distributions[i];
        const bool rollup = distribution.entry->fromAttribute;
        // A roll-up takes at most the values of the attribute it is made from.
        const uint32_t largest = rollup ? std::min(distribution.entry->largestCardinality,
                                                   plan.cardinalities[distribution.parameter - 1])
                                        : distribution.entry->largestCardinality;
        const uint32_t c = plan.cardinalities[i];
        if (c >= 1 && c <= largest) continue;
        std::string message = "Attribute " + std::to_string(i + 1) + ": cardinality " +
                              std::to_string(static_cast<int>(c)) + " is outside the range 1 to " +
                              std::to_string(static_cast<int>(largest));
        if (distribution.entry != byDefault) message += " of " + distributionName(distribution);
        if (rollup && static_cast<int32_t>(c) >= 1)
            message += " (the cardinality of attribute " + std::to_string(distribution.parameter) +
                       ", which it is made from)";
        else
            message += wayPast(i + 1, c, distribution.entry);
        return failWith(2, message);
    }
    return {};
}

// What a message calls the items of the kinds in a cycle, in the registry's
// order: "roll-ups", "roll-ups and follow items".
std::string itemsCalled(const std::vector<const distributionEntry*>& kinds)
{
    std::string called;
    for (const distributionEntry* entry : distributionRegistry()) {
        if (std::find(kinds.begin(), kinds.end(), entry) == kinds.end()) continue;
        called += (called.empty() ? "" : " and ") + std::string(entry->itemsCalled);
    }
    return called;
}

// A roll-up or follow item names an attribute of the record, and following
// them from one never comes back to it. Only the named attributes and the
// one that such an item for every attribute names need following: every
// other attribute follows the list's item for all.
failure checkRollups(const distributionList& list, uint32_t attributes)
{
    std::vector<uint32_t> starts;
    for (const auto& [attribute, distribution] : list.named)
        if (distribution.entry->fromAttribute) starts.push_back(attribute);
    if (list.every.entry->fromAttribute) starts.push_back(std::min(list.every.parameter, attributes + 1) - 1);
    for (const uint32_t i : starts) {
        const bool named = std::any_of(list.named.begin(), list.named.end(), [&](const auto& one) { return one.first == i; });
        const attributeDistribution distribution = named || i >= attributes ? distributionOf(list, i) : list.every;
        const std::string item = (named ? std::to_string(i + 1) + "=" : "") + distributionName(distribution);
        if (distribution.parameter > attributes)
            return failWith(1, "Invalid item in --distribution: \"" + item + "\" (attribute " +
                                   std::to_string(distribution.parameter) + " is not in the record: attributes are "
                                   "numbered from 1 to " + std::to_string(attributes) + ")");
        std::string cycle = std::to_string(i + 1);
        std::vector<const distributionEntry*> kinds;
        uint32_t at = i;
        for (size_t steps = 0; steps <= list.named.size() + 1; ++steps) {
            const attributeDistribution next = distributionOf(list, at);
            if (!next.entry->fromAttribute || next.parameter > attributes) break;
            kinds.push_back(next.entry);
            at = next.parameter - 1;
            cycle += " -> " + std::to_string(at + 1);
            if (at == i)
                return failWith(1, "Invalid item in --distribution: \"" + item + "\" (the " + itemsCalled(kinds) +
                                       " go round in a cycle: attribute " + cycle + ")");
        }
    }
    return {};
}

// The files that items name (weights:FILE), each read once for each
// cardinality; a file that cannot be read, or holds no weights for its
// attribute, ends the run (status 2).
failure readDistributionFiles(runPlan& plan)
{
    std::map<std::pair<std::string, uint32_t>, std::shared_ptr<const std::vector<uint64_t>>> read;
    for (uint32_t i = 0; i < plan.numberOfAttributes; ++i) {
        attributeDistribution& distribution = plan.distributions[i];
        if (distribution.entry->readFile == nullptr) continue;
        const std::pair<std::string, uint32_t> key{distribution.file, plan.cardinalities[i]};
        if (auto at = read.find(key); at != read.end()) {
            distribution.weights = at->second;
            continue;
        }
        const std::string why = distribution.entry->readFile(distribution, plan.cardinalities[i]);
        if (!why.empty()) return failWith(2, why);
        read.emplace(key, distribution.weights);
    }
    return {};
}

}  // namespace

// floor(k R / N) without the product k R, which may pass 64 bits: with
// R = q N + r it is k q + floor(k r / N), where k r < 2^64.
uint64_t partBoundary(uint64_t numberOfRecords, uint32_t shards, uint64_t k)
{
    return k * (numberOfRecords / shards) + k * (numberOfRecords % shards) / shards;
}

void shardRecords(uint64_t numberOfRecords, uint32_t shards, uint32_t shard, uint64_t* first, uint64_t* end)
{
    *first = partBoundary(numberOfRecords, shards, shard - uint64_t{1});
    *end = partBoundary(numberOfRecords, shards, shard);
}

failure planFromRequest(uint32_t numberOfAttributes, uint64_t numberOfRecords, const std::string& filename,
                        const std::string& fileCardAttrs, const runRequest& request, runPlan& plan)
{
    // Every cell's number in the stream, and the jump to it, is a 64-bit count.
    if (numberOfAttributes != 0 && numberOfRecords > UINT64_MAX / numberOfAttributes)
        return failWith(1, "Too many cells: " + std::to_string(numberOfRecords) + " records of " +
                               std::to_string(numberOfAttributes) + " attributes are more than " +
                               std::to_string(UINT64_MAX));
    plan.asked = request;
    plan.numberOfAttributes = numberOfAttributes;
    plan.numberOfRecords = numberOfRecords;
    plan.firstRecord = 0;
    plan.endRecord = numberOfRecords;
    if (request.shards != 0) shardRecords(numberOfRecords, request.shards, request.shard, &plan.firstRecord, &plan.endRecord);
    plan.domainFile = fileCardAttrs;
    plan.output = outputTargetOf(request.toStdout, filename);

    plan.format = request.format;
    plan.compressor = request.compressor;
    if (!plan.output.standardOutput) chooseBySuffix(filename, request, plan);
    if (plan.format == nullptr) plan.format = formatRegistry()[0];
    if (plan.format->groups != nullptr && !plan.output.standardOutput)
        if (failure fault = checkCompressedName(filename, *plan.format)) return fault;
    if (failure fault = checkGroups(request, plan)) return fault;
    if (failure fault = checkLevel(request, plan)) return fault;
    if (request.headerGiven && !plan.format->hasHeader)
        return failWith(1, std::string("--header means nothing for ") + plan.format->title + " (--to " +
                               plan.format->name + "): " +
                               (plan.format->groups != nullptr ? "it has no header line, its schema names the columns"
                                                               : "its records name their fields"));
    plan.header = plan.format->hasHeader && wantsHeader(request);
    if (request.delimiterGiven && !plan.format->takesDelimiter)
        return failWith(1, std::string("--delimiter means nothing for ") + plan.format->title + " (--to " +
                               plan.format->name + "), which separates no fields by a byte");
    if (numberOfAttributes != 0)
        if (failure fault = checkRollups(request.distributions, numberOfAttributes)) return fault;
    for (const uint32_t billionths : request.missingBillionths) plan.missing.push_back(missingThreshold(billionths));
    return {};
}

namespace {

// Chunks of whole groups of records for a format written in groups; else
// chunks of cells whose text stays under chunkTextLimit (of whole records
// where a roll-up needs its record); then the threads that share them.
void planChunks(runPlan& plan)
{
    const uint32_t attributes = plan.numberOfAttributes;
    if (plan.format->groups != nullptr) {
        const uint64_t records = plan.endRecord - plan.firstRecord;
        const uint64_t group = plan.groupRecords;
        const auto slabsOf = plan.format->groups->slabRecords;
        plan.slabRecords = slabsOf != nullptr ? std::min(group, slabsOf(attributes, group)) : group;
        plan.chunkCells = plan.slabRecords * attributes;
        // Every whole group's slabs, and the last group's.
        const uint64_t perGroup = (group + plan.slabRecords - 1) / plan.slabRecords;
        plan.chunks = records / group * perGroup + (records % group + plan.slabRecords - 1) / plan.slabRecords;
        plan.textBytes = 0;
    } else {
        const recordLayout layout = recordLayoutOf(plan);
        const size_t cellBytes = plan.types.empty() ? widestCell(*plan.format, plan.columnNames, plan.widestValue)
                                                    : widestTypedCell(*plan.format, layout);
        plan.chunkCells = plan.compressor == nullptr ? largestPlainChunkCells : largestChunkCells;
        while (plan.chunkCells > 1 && plan.chunkCells * cellBytes >= chunkTextLimit) plan.chunkCells /= 2;
        if (std::any_of(plan.distributions.begin(), plan.distributions.end(),
                        [](attributeDistribution d) { return d.entry->fromAttribute; }))
            plan.chunkCells = std::max<uint64_t>(plan.chunkCells / attributes, 1) * attributes;
        plan.chunks = (plan.cells + plan.chunkCells - 1) / plan.chunkCells;
        // A chunk's text, and room for the last value's full word (or
        // typed slot) past its end.
        plan.textBytes = mostBytesOf(*plan.format, attributes, cellBytes, std::min(plan.cells, plan.chunkCells),
                                     plan.asked.key) +
                         (plan.types.empty() ? sizeof(uint64_t) : typedOverrun);
    }
    plan.cores = usableCores();
    const unsigned wanted = plan.asked.threads != 0 ? plan.asked.threads : plan.cores;
    plan.threads = static_cast<unsigned>(std::min<uint64_t>(wanted, std::max<uint64_t>(plan.chunks, 1)));
}

// One fraction stands for every attribute; with none above 0, no cell is missing.
void planMissing(runPlan& plan)
{
    if (plan.missing.size() == 1) plan.missing.assign(plan.numberOfAttributes, plan.missing[0]);
    if (std::all_of(plan.missing.begin(), plan.missing.end(), [](uint32_t t) { return t == 0; })) plan.missing.clear();
}

}  // namespace

failure planAttributes(const uint32_t* sizeofAttrDomains, runPlan& plan)
{
    const uint32_t attributes = plan.numberOfAttributes;
    if (attributes == 0) return failWith(1, "At least one attribute is needed: the number of attributes is 0");
    plan.cardinalities = {sizeofAttrDomains, attributes};
    try {
        plan.distributions.resize(attributes);
        for (uint32_t i = 0; i < attributes; ++i) plan.distributions[i] = distributionOf(plan.asked.distributions, i);
        if (failure fault = checkCardinalities(plan)) return fault;
        if (failure fault = readDistributionFiles(plan)) return fault;
        if (failure fault = planColumns(plan)) return fault;
        planMissing(plan);
        if (failure fault = sizeDefaultGroups(plan)) return fault;
    } catch (const std::bad_alloc&) {
        return failWith(2, cannotAllocateData);
    }
    if (isDomainFile(plan.output, plan.domainFile))
        return failWith(2, "Cannot write the dataset to " + plan.output.name + ": it is the domain file " +
                               plan.domainFile);
    plan.widestValue = *std::max_element(plan.cardinalities.begin(), plan.cardinalities.end());
    plan.cells = (plan.endRecord - plan.firstRecord) * attributes;
    plan.firstCell = plan.firstRecord * attributes;
    planChunks(plan);
    return {};
}

recordLayout recordLayoutOf(const runPlan& plan)
{
    return {plan.cardinalities, plan.asked.delimiter, plan.asked.key, plan.columnNames, plan.types};
}

std::string writtenAs(const runPlan& plan)
{
    if (plan.format == formatRegistry()[0] && plan.compressor == nullptr) return "";
    std::string line = std::string("Written as ") + plan.format->title;
    const char* pieces = plan.format->groups != nullptr ? ", pages compressed with " : ", compressed with ";
    if (plan.compressor != nullptr && plan.compressor->pagesOnly)
        line += pieces + std::string(plan.compressor->name);
    else if (plan.compressor != nullptr)
        line += pieces + std::string(plan.compressor->name) + " at level " + std::to_string(plan.compressLevel);
    if (plan.formByName) line += ", as the name of the output says";
    return line;
}

chunkCellSpan chunkCellsOf(const runPlan& plan, uint64_t chunk)
{
    if (plan.format->groups == nullptr) {
        const uint64_t first = chunk * plan.chunkCells;
        return {first, std::min(plan.chunkCells, plan.cells - first)};
    }
    const uint64_t attributes = plan.numberOfAttributes;
    const uint64_t records = plan.endRecord - plan.firstRecord;
    const uint64_t perGroup = (plan.groupRecords + plan.slabRecords - 1) / plan.slabRecords;
    const uint64_t first = chunk / perGroup * plan.groupRecords + chunk % perGroup * plan.slabRecords;
    const uint64_t groupEnd = std::min(records, (chunk / perGroup + 1) * plan.groupRecords);
    return {first * attributes, (std::min(first + plan.slabRecords, groupEnd) - first) * attributes};
}
