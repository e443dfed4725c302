// Reading tarnwell.command back from a Parquet footer: the footer's length
// and magic at the file's end, then the Thrift compact FileMetaData walked
// field by field, every field but key_value_metadata (5) skipped.

#include "verify/parquetCommand.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "verify/compactReader.h"

namespace {

// Footers beyond this are not read for their command.
constexpr uint32_t mostFooterBytes = uint32_t{1} << 30;

// The value of key in key_value_metadata, a list of KeyValue {1: key, 2: value}.
std::string valueOfKey(compactReader& in, const std::string& key)
{
    // Filled in by listHeader and not looked at again: the count alone steers the loop, and a
    // field of another type than binary (8) is skipped.
    unsigned element = 0;
    const uint64_t count = in.listHeader(element);
    std::string found;
    for (uint64_t i = 0; in.ok && i < count; ++i) {
        std::string name, value;
        int16_t field = 0;
        unsigned type = 0;
        while (in.nextField(field, type)) {
            if (field == 1 && type == 8) name = in.binary();
            else if (field == 2 && type == 8) value = in.binary();
            else in.skip(type);
        }
        // A later pair with the same key replaces an earlier one. What was found counts only if
        // the whole list could be read.
        if (name == key) found = value;
    }
    return in.ok ? found : "";
}

// The first list under id 5 decides: the fields after it are not walked, and a footer without one
// gives an empty command.
std::string commandInFooter(compactReader in)
{
    int16_t field = 0;
    unsigned type = 0;
    while (in.nextField(field, type)) {
        if (field == 5 && type == 9) return valueOfKey(in, "tarnwell.command");
        in.skip(type);
    }
    return "";
}

// One pread only, so a short count is a failure as much as an error is.
bool readAt(int fd, void* into, size_t size, off_t offset)
{
    return pread(fd, into, size, offset) == static_cast<ssize_t>(size);
}

}  // namespace

std::string parquetMadeFrom(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    std::string command;
    struct stat status;
    unsigned char tail[8];
    // The magic at the start, the footer's length and the magic at the end make 12 bytes. The size
    // is tested first, so that st_size - 8 cannot be negative.
    if (fstat(fd, &status) == 0 && status.st_size >= 12 && readAt(fd, tail, 8, status.st_size - 8) &&
        memcmp(tail + 4, "PAR1", 4) == 0) {
        const uint32_t length = tail[0] | tail[1] << 8 | tail[2] << 16 | static_cast<uint32_t>(tail[3]) << 24;
        std::string footer(length, '\0');
        // Added in 64 bits, so a length near 2^32 cannot wrap round. With 1000 bytes of file and
        // 200 of footer, the footer starts at 792.
        if (length <= mostFooterBytes && static_cast<uint64_t>(length) + 12 <= static_cast<uint64_t>(status.st_size) &&
            readAt(fd, footer.data(), length, status.st_size - 8 - length)) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(footer.data());
            command = commandInFooter({bytes, bytes + footer.size()});
        }
    }
    close(fd);
    return command;
}

std::vector<std::string> commandArguments(const std::string& command)
{
    std::vector<std::string> words;
    size_t at = 0;
    // Two spaces in a row make an empty word, which is dropped. Words are split at spaces alone;
    // quotes have no meaning here.
    while (at < command.size()) {
        size_t end = command.find(' ', at);
        if (end == std::string::npos) end = command.size();
        if (end > at) words.push_back(command.substr(at, end - at));
        at = end + 1;
    }
    if (!words.empty() && words.front() == "tarnwell") words.erase(words.begin());
    // Taken off only as the last two words: "tarnwell -n 5 -f OUTPUT" leaves "-n" and "5".
    if (words.size() >= 2 && words[words.size() - 2] == "-f" && words.back() == "OUTPUT") words.resize(words.size() - 2);
    return words;
}
