// Reading tarnwell.command back from a Parquet footer: the footer's length
// and magic at the file's end, then the Thrift compact FileMetaData walked
// field by field, every field but key_value_metadata (5) skipped.

#include "verify/parquetCommand.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace {

// Footers beyond this are not read for their command.
constexpr uint32_t mostFooterBytes = uint32_t{1} << 30;

// A cursor over the footer's bytes; ok turns false on anything out of bounds.
struct compactReader {
    const unsigned char* at;
    const unsigned char* end;
    bool ok = true;

    unsigned char byte()
    {
        if (at >= end) {
            ok = false;
            return 0;
        }
        return *at++;
    }
    uint64_t varint()
    {
        uint64_t value = 0;
        for (int shift = 0; ok && shift < 64; shift += 7) {
            const unsigned char b = byte();
            value |= uint64_t{b & 0x7fu} << shift;
            if ((b & 0x80) == 0) return value;
        }
        ok = false;
        return 0;
    }
    std::string binary()
    {
        const uint64_t size = varint();
        if (!ok || size > static_cast<uint64_t>(end - at)) {
            ok = false;
            return "";
        }
        std::string text(reinterpret_cast<const char*>(at), static_cast<size_t>(size));
        at += size;
        return text;
    }
};

void skipValue(compactReader& in, unsigned type, int depth);

void skipStruct(compactReader& in, int depth)
{
    while (in.ok) {
        const unsigned char header = in.byte();
        if (header == 0) return;
        if ((header >> 4) == 0) in.varint();  // a field id of its own
        skipValue(in, header & 0x0f, depth + 1);
    }
}

// Skips one value of compact type `type` (in a struct: booleans hold their value in the type).
void skipValue(compactReader& in, unsigned type, int depth)
{
    if (depth > 64) in.ok = false;
    if (!in.ok) return;
    switch (type) {
    case 1: case 2: return;
    case 3: in.byte(); return;
    case 4: case 5: case 6: in.varint(); return;
    case 7: for (int i = 0; i < 8; ++i) in.byte(); return;
    case 8: in.binary(); return;
    case 9: case 10: {
        const unsigned char header = in.byte();
        uint64_t count = header >> 4;
        if (count == 15) count = in.varint();
        const unsigned element = header & 0x0f;
        for (uint64_t i = 0; in.ok && i < count; ++i) element == 1 || element == 2 ? (void)in.byte() : skipValue(in, element, depth + 1);
        return;
    }
    case 11: {
        const uint64_t count = in.varint();
        if (count == 0) return;
        const unsigned char types = in.byte();
        for (uint64_t i = 0; in.ok && i < count; ++i) {
            skipValue(in, types >> 4, depth + 1);
            skipValue(in, types & 0x0f, depth + 1);
        }
        return;
    }
    case 12: skipStruct(in, depth); return;
    default: in.ok = false;
    }
}

// The value of key in key_value_metadata, a list of KeyValue {1: key, 2: value}.
std::string valueOfKey(compactReader& in, const std::string& key)
{
    const unsigned char header = in.byte();
    uint64_t count = header >> 4;
    if (count == 15) count = in.varint();
    std::string found;
    for (uint64_t i = 0; in.ok && i < count; ++i) {
        std::string name, value;
        int16_t field = 0;
        for (unsigned char fieldHeader = in.byte(); in.ok && fieldHeader != 0; fieldHeader = in.byte()) {
            const uint64_t delta = fieldHeader >> 4;
            field = static_cast<int16_t>(delta != 0 ? field + delta : static_cast<int16_t>(in.varint() >> 1));
            if (field == 1 && (fieldHeader & 0x0f) == 8) name = in.binary();
            else if (field == 2 && (fieldHeader & 0x0f) == 8) value = in.binary();
            else skipValue(in, fieldHeader & 0x0f, 1);
        }
        if (name == key) found = value;
    }
    return in.ok ? found : "";
}

std::string commandInFooter(compactReader in)
{
    int16_t field = 0;
    for (unsigned char header = in.byte(); in.ok && header != 0; header = in.byte()) {
        const uint64_t delta = header >> 4;
        field = static_cast<int16_t>(delta != 0 ? field + delta : static_cast<int16_t>(in.varint() >> 1));
        if (field == 5 && (header & 0x0f) == 9) return valueOfKey(in, "tarnwell.command");
        skipValue(in, header & 0x0f, 1);
    }
    return "";
}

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
    if (fstat(fd, &status) == 0 && status.st_size >= 12 && readAt(fd, tail, 8, status.st_size - 8) &&
        memcmp(tail + 4, "PAR1", 4) == 0) {
        const uint32_t length = tail[0] | tail[1] << 8 | tail[2] << 16 | static_cast<uint32_t>(tail[3]) << 24;
        std::string footer(length, '\0');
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
    while (at < command.size()) {
        size_t end = command.find(' ', at);
        if (end == std::string::npos) end = command.size();
        if (end > at) words.push_back(command.substr(at, end - at));
        at = end + 1;
    }
    if (!words.empty() && words.front() == "tarnwell") words.erase(words.begin());
    if (words.size() >= 2 && words[words.size() - 2] == "-f" && words.back() == "OUTPUT") words.resize(words.size() - 2);
    return words;
}
