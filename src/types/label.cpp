// label:FILE: the v-th line of FILE (UTF-8, \n or \r\n line ends), which
// must have at least c lines, none of them empty. Parquet: BYTE_ARRAY,
// STRING.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <libdeflate.h>

#include "text/shown.h"
#include "text/utf8.h"
#include "types/typeEntries.h"

namespace {

std::string readFileName(std::string_view text, columnType& type)
{
    if (text.empty()) return "FILE of label:FILE is the name of a file of labels, one a line";
    type.file = std::string(text);
    return "";
}

// The whole file into bytes; "" or why it cannot be read.
std::string readWhole(const std::string& name, std::string& bytes)
{
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "Cannot read the label file " + shownBytes(name) + ": " + strerror(errno);
    std::string why;
    char piece[1 << 16];
    for (;;) {
        const ssize_t got = read(fd, piece, sizeof piece);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            why = "Cannot read the label file " + shownBytes(name) + ": " + strerror(errno);
            break;
        }
        if (got == 0) break;
        bytes.append(piece, static_cast<size_t>(got));
    }
    close(fd);
    return why;
}

std::string readLabels(columnType& type, uint32_t c)
{
    auto lines = std::make_shared<labelLines>();
    std::string whole;
    if (std::string why = readWhole(type.file, whole); !why.empty()) return why;
    lines->fileBytes = whole.size();
    lines->crc32 = libdeflate_crc32(0, whole.data(), whole.size());
    const std::string shown = shownBytes(type.file);
    lines->bytes.reserve(whole.size());
    lines->starts.push_back(0);
    size_t at = 0;
    while (at < whole.size()) {
        size_t end = whole.find('\n', at);
        if (end == std::string::npos) end = whole.size();
        std::string_view line(whole.data() + at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const uint64_t number = lines->starts.size();
        if (line.empty())
            return "Invalid label file " + shown + ": line " + std::to_string(number) +
                   " is empty (an empty label would read as NULL in CSV)";
        if (!validUtf8(line))
            return "Invalid label file " + shown + ": line " + std::to_string(number) + " is not valid UTF-8";
        lines->bytes.append(line);
        lines->starts.push_back(lines->bytes.size());
        at = end + 1;
    }
    lines->lines = lines->starts.size() - 1;
    if (lines->lines < c)
        return "Invalid label file " + shown + ": it has " + std::to_string(lines->lines) +
               " lines, fewer than the cardinality " + std::to_string(c);
    type.labels = std::move(lines);
    return "";
}

size_t widestText(const columnType& type, uint32_t c)
{
    size_t widest = 0;
    for (uint32_t v = 1; v <= c; ++v) widest = std::max(widest, type.labels->label(v).size());
    return widest;
}

char* writeText(const columnType& type, uint32_t v, char* out)
{
    const std::string_view label = type.labels->label(v);
    memcpy(out, label.data(), label.size());
    return out + label.size();
}

storedAs storage(const columnType&, uint32_t)
{
    return storedAs::byteArray;
}

}  // namespace

const typeEntry labelType = {
    .name = "label",
    .parameters = ":FILE",
    .help = "the v-th line of FILE (UTF-8, at least c lines, none empty)",
    .parameterNeeded = true,
    .readParameters = readFileName,
    .readFile = readLabels,
    .widestText = widestText,
    .writeText = writeText,
    .isString = true,
    .storage = storage,
    .logical = logicalKind::string,
};
