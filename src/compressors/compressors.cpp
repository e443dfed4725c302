// The registry of compressors: one line per compressor.

#include <string>

#include "compressors/compressor.h"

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
    std::string choices;
    for (const compressorEntry* each : registry) choices += std::string(each->name) + ", ";
    choices.erase(choices.size() - 2);
    return choices + " or none";
}
