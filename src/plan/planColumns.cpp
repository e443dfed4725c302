// The columns' names (--column-names) and types (--type) of a run: every
// name checked, every attribute's type checked against its cardinality, and
// each label file read once.

#include <algorithm>
#include <map>
#include <set>

#include "plan/planRun.h"
#include "text/shown.h"
#include "text/utf8.h"

namespace {

// Each refusal of a single name goes through here, so all end with status 1 and quote the name in
// one form; why fills the parentheses.
failure badName(const std::string& name, const std::string& why)
{
    return failWith(1, "Invalid name in --column-names: \"" + shownBytes(name) + "\" (" + why + ")");
}

// The count is checked first, then the names in order, so the failure tells of the first bad name
// and the first rule it breaks.
failure checkNames(const runPlan& plan)
{
    const std::vector<std::string>& names = plan.asked.columnNames;
    if (names.size() != plan.numberOfAttributes)
        return failWith(1, "--column-names gives " + std::to_string(names.size()) + (names.size() == 1 ? " name" : " names") +
                               " for " + std::to_string(plan.numberOfAttributes) +
                               (plan.numberOfAttributes == 1 ? " attribute" : " attributes") + ": one for each is needed");
    // The views point into the strings of plan.asked.columnNames, which stay unchanged while the
    // set lives.
    std::set<std::string_view> seen;
    for (const std::string& name : names) {
        if (name.empty()) return badName(name, "a name is not empty");
        // Without the cast, where char is signed, the bytes of a non-ASCII character (0x80 and
        // above) would be negative, thus below 0x20, and refused as control characters.
        if (std::any_of(name.begin(), name.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f; }))
            return badName(name, "a name holds no control character");
        if (name.find('"') != std::string::npos) return badName(name, "a name holds no double quote");
        if (name.find(plan.asked.delimiter) != std::string::npos)
            return badName(name, std::string("a name holds no delimiter, ") + (plan.asked.delimiter == '\t' ? "tab" : std::string(1, plan.asked.delimiter)));
        if (!validUtf8(name)) return badName(name, "a name is UTF-8");
        if (plan.asked.key && name == keyName) return badName(name, std::string(keyName) + " is the key column's, of --key");
        // For a,b,a the third insert finds an equal name and returns false in second.
        if (!seen.insert(name).second) return badName(name, "it names two columns");
    }
    return {};
}

// The item of attribute i as a message names it: "3=text:2".
std::string itemOf(const columnType& type, uint32_t i)
{
    return std::to_string(i + 1) + "=" + typeName(type);
}

// Each label file once, for the largest cardinality that names it.
failure readLabelFiles(runPlan& plan)
{
    // A first pass over all attributes, so that one read serves everyone who shares a file: with
    // cardinalities 5 and 20 on the same file, it is read for 20. A file's entry starts at 0,
    // which the first cardinality replaces.
    std::map<std::string, uint32_t> largest;
    for (uint32_t i = 0; i < plan.numberOfAttributes; ++i)
        if (plan.types[i].entry->readFile != nullptr)
            largest[plan.types[i].file] = std::max(largest[plan.types[i].file], plan.cardinalities[i]);
    std::map<std::string, std::shared_ptr<const labelLines>> read;
    for (uint32_t i = 0; i < plan.numberOfAttributes; ++i) {
        columnType& type = plan.types[i];
        if (type.entry->readFile == nullptr) continue;
        if (auto at = read.find(type.file); at != read.end()) {
            type.labels = at->second;
            continue;
        }
        // The first attribute that names the file does the reading, perhaps for another's larger
        // cardinality, and a failure's message names that first attribute. Its labels are then
        // shared with the later ones through the map.
        const std::string why = type.entry->readFile(type, largest[type.file]);
        if (!why.empty()) return failWith(1, why + " (--type " + itemOf(type, i) + ")");
        read.emplace(type.file, type.labels);
    }
    return {};
}

// The texts of a format's pages are bounded in bytes (a Parquet page's size
// is a 32-bit field): a label past that is refused.
failure checkTextWidths(const runPlan& plan)
{
    // 0 stands for no bound: a format without groups, or one whose groups set none.
    const uint64_t most = plan.format->groups != nullptr ? plan.format->groups->mostTextBytes : 0;
    if (most == 0) return {};
    for (uint32_t i = 0; i < plan.types.size(); ++i) {
        const columnType& type = plan.types[i];
        if (type.entry->storage(type, plan.cardinalities[i]) != storedAs::byteArray) continue;
        const size_t widest = type.entry->widestText(type, plan.cardinalities[i]);
        if (widest > most)
            return failWith(1, "Cannot write --type " + itemOf(type, i) + " to " + plan.format->title + ": a text of " +
                                   std::to_string(widest) + " bytes is longer than the " + std::to_string(most) +
                                   " that its pages hold");
    }
    return {};
}

}  // namespace

// Needs numberOfAttributes and cardinalities in the plan, and types still empty, since types are
// appended.
failure planColumns(runPlan& plan)
{
    if (plan.asked.columnNames.empty()) {
        plan.columnNames = defaultColumnNames(plan.numberOfAttributes);
    } else {
        if (failure fault = checkNames(plan)) return fault;
        plan.columnNames = plan.asked.columnNames;
    }
    // Leaves plan.types empty, which planChunks and others test to take the path without types.
    if (allPlain(plan.asked.types)) return {};
    for (uint32_t i = 0; i < plan.numberOfAttributes; ++i) {
        columnType type = typeOf(plan.asked.types, i);
        if (type.entry->checkRange != nullptr) {
            const std::string why = type.entry->checkRange(type, plan.cardinalities[i]);
            if (!why.empty())
                return failWith(1, "Invalid value for --type: attribute " + std::to_string(i + 1) + " is " +
                                       typeName(type) + " of cardinality " + std::to_string(plan.cardinalities[i]) +
                                       ", but " + why);
        }
        // Plain attributes get an entry too once any type is given, so that types[i] belongs to
        // attribute i.
        plan.types.push_back(std::move(type));
    }
    // Comes after the loop because the largest cardinality for a file is known only when every
    // attribute has its type.
    if (failure fault = readLabelFiles(plan)) return fault;
    return checkTextWidths(plan);
}
