// label:FILE: the v-th line of FILE (UTF-8, \n or \r\n line ends), which
// must have at least c lines, none of them empty. Parquet: BYTE_ARRAY,
// STRING.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
    struct stat facts {};
    // Only a hint that saves reallocations: the loop below grows the buffer by itself where the
    // size is unknown or 0.
    if (fstat(fd, &facts) == 0 && facts.st_size > 0) bytes.reserve(static_cast<size_t>(facts.st_size));
    std::string why;
    size_t length = 0;
    for (;;) {
        // Keeps at least 64 KiB free before each read, so that read is never asked for 0 bytes and
        // its 0 can only mean the end of the file.
        if (bytes.size() - length < (1 << 16)) bytes.resize(std::max<size_t>(bytes.capacity(), length + (1 << 16) + 1));
        const ssize_t got = read(fd, bytes.data() + length, bytes.size() - length);
        // A signal interrupted the read before any byte came; it is simply tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            why = "Cannot read the label file " + shownBytes(name) + ": " + strerror(errno);
            break;
        }
        if (got == 0) break;
        length += static_cast<size_t>(got);
    }
    close(fd);
    // Cuts off the unused tail that the resizing above added.
    bytes.resize(length);
    return why;
}

// The number of the line (from 1) that holds byte at.
uint64_t lineAt(const std::string& bytes, size_t at)
{
    // A newline at the position itself is not counted, as it still belongs to the line it ends.
    return static_cast<uint64_t>(std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at), '\n')) + 1;
}

// The labels are the file's lines, moved up in place over their line ends.
std::string readLabels(columnType& type, uint32_t c)
{
    auto lines = std::make_shared<labelLines>();
    std::string& bytes = lines->bytes;
    if (std::string why = readWhole(type.file, bytes); !why.empty()) return why;
    // Size and checksum are taken here because the loop below overwrites the bytes.
    lines->fileBytes = bytes.size();
    lines->crc32 = libdeflate_crc32(0, bytes.data(), bytes.size());
    const std::string shown = shownBytes(type.file);
    // A line end is ASCII, so the file is UTF-8 where each line is.
    if (const size_t bad = validUtf8Prefix(bytes); bad < bytes.size())
        return "Invalid label file " + shown + ": line " + std::to_string(lineAt(bytes, bad)) + " is not valid UTF-8";
    // One entry more than there are labels, so that label v always has an end at starts[v]. Inside
    // the loop, the size of starts is therefore the number of the current line.
    lines->starts.push_back(0);
    size_t kept = 0;
    // "ab\r\ncde\n" becomes "abcde" with starts 0, 2, 5 and widening (1, 2), (2, 3). A newline at
    // the end of the file opens no further line, and a last line without one still counts.
    for (size_t at = 0; at < lines->fileBytes;) {
        const char* newline = static_cast<const char*>(memchr(bytes.data() + at, '\n', lines->fileBytes - at));
        const size_t end = newline != nullptr ? static_cast<size_t>(newline - bytes.data()) : lines->fileBytes;
        size_t length = end - at;
        // Dropped before the test for emptiness, so that a line of "\r\n" alone is refused too.
        if (length > 0 && bytes[at + length - 1] == '\r') --length;
        if (length == 0)
            return "Invalid label file " + shown + ": line " + std::to_string(lines->starts.size()) +
                   " is empty: an empty label would read as NULL in CSV";
        // kept never passes at, so no unread byte is overwritten; the two ranges may overlap,
        // which memcpy does not allow.
        if (kept != at) memmove(bytes.data() + kept, bytes.data() + at, length);
        kept += length;
        // Only a strictly longer label adds a step, so lines and lengths both ascend, as the
        // binary search of widestOf needs.
        if (lines->widening.empty() || length > lines->widening.back().second)
            lines->widening.emplace_back(lines->starts.size(), length);
        lines->starts.push_back(kept);
        at = end + 1;
    }
    bytes.resize(kept);
    bytes.shrink_to_fit();
    lines->lines = lines->starts.size() - 1;
    // Compared after the whole file is read, so the message gives its full count; lines past the
    // first c must be valid as well.
    if (lines->lines < c)
        return "Invalid label file " + shown + ": it has " + std::to_string(lines->lines) +
               " lines, fewer than the cardinality " + std::to_string(c);
    // Set only once every check has passed, so a refused file leaves type.labels as it was.
    type.labels = std::move(lines);
    return "";
}

size_t widestText(const columnType& type, uint32_t c)
{
    // Needs the labels that readLabels stored, as writeText does. Only the first c count: a longer
    // label further down does not widen the column.
    return type.labels->widestOf(c);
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

// There is no checkRange: whether the file has enough labels for c is known only once readLabels
// has read it.
const typeEntry labelType = {
    .name = "label",
    .parameters = ":FILE",
    .help = "the v-th line of FILE: UTF-8, at least c lines, none empty",
    .parameterNeeded = true,
    .readParameters = readFileName,
    .readFile = readLabels,
    .widestText = widestText,
    .writeText = writeText,
    .isString = true,
    .storage = storage,
    .logical = logicalKind::string,
};
