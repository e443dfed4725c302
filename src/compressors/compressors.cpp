// The registry of compressors: one line per compressor.

#include <string>
#include <vector>

#include "compressors/compressor.h"
#include "text/lists.h"

namespace {

const compressorEntry* const registry[] = {
    &zstdCompressor,
    &gzipCompressor,
    &snappyCompressor,
};

}  // namespace

std::span<const compressorEntry* const> compressorRegistry()
{
    return registry;
}

// "none" succeeds with a null entry, so test the result before the pointer; on false *entry is
// left as it was. pagesOnly is not looked at: snappy is found like the others.
bool compressorNamed(std::string_view name, const compressorEntry** entry)
{
    if (name == "none") {
        *entry = nullptr;
        return true;
    }
    for (const compressorEntry* each : registry) {
        if (name == each->name) {
            *entry = each;
            return true;
        }
    }
    return false;
}

std::string compressorChoices()
{
    std::vector<std::string> names;
    for (const compressorEntry* each : registry) names.emplace_back(each->name);
    // Added last by hand, because plain text has no entry in the registry.
    names.emplace_back("none");
    return choiceList(names);
}
