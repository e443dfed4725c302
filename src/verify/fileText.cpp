// Reading the files of --verify as one stream of text: a decoder for each
// file in turn (plain, zstd through ZSTD_decompressStream, gzip member by
// member through libdeflate), each reading its descriptor in large blocks.

#include "verify/fileText.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "output/pathReason.h"

namespace {

// What one read of the descriptor takes at most.
constexpr size_t inputBlock = size_t{1} << 20;
// libdeflate reads a gzip member only whole, from memory: a member and its
// text are held in buffers that grow to these bounds. tarnwell's own members
// are one chunk each (a few MiB); a file that gzip itself compressed is one
// member, and past the bounds it is refused rather than read into memory.
constexpr size_t firstMemberBytes = size_t{4} << 20;
constexpr size_t mostMemberBytes = size_t{64} << 20;

// Reads up to size bytes, as many as there are before the end; -1 on an error (errno set).
ssize_t readSome(int fd, char* into, size_t size)
{
    size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, into + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

textBreak unreadable(int error)
{
    return {2, strerror(error)};
}

}  // namespace

struct fileDecoder {
    int fd = -1;
    uint64_t produced = 0;  // of this file's text
    explicit fileDecoder(int descriptor) : fd(descriptor) {}
    virtual ~fileDecoder() = default;
    // Fills into[0, want) with the file's next text; fewer at its end, or where broke says why.
    virtual size_t read(char* into, size_t want, textBreak& broke) = 0;
};

namespace {

struct plainDecoder : fileDecoder {
    using fileDecoder::fileDecoder;
    size_t read(char* into, size_t want, textBreak& broke) override
    {
        const ssize_t got = readSome(fd, into, want);
        if (got < 0) {
            broke = unreadable(errno);
            return 0;
        }
        return static_cast<size_t>(got);
    }
};

struct zstdDecoder : fileDecoder {
    ZSTD_DStream* stream = ZSTD_createDStream();
    std::vector<char> input = std::vector<char>(inputBlock);
    size_t inputAt = 0;
    size_t inputEnd = 0;
    bool ended = false;      // the descriptor is read to its end
    size_t frameLeft = 0;    // what the last call hinted: 0 at the end of a frame
    using fileDecoder::fileDecoder;
    ~zstdDecoder() override { ZSTD_freeDStream(stream); }

    size_t read(char* into, size_t want, textBreak& broke) override
    {
        if (stream == nullptr) throw std::bad_alloc();
        ZSTD_outBuffer out{into, want, 0};
        while (out.pos < out.size) {
            if (inputAt == inputEnd && !ended) {
                const ssize_t got = readSome(fd, input.data(), input.size());
                if (got < 0) {
                    broke = unreadable(errno);
                    break;
                }
                inputAt = 0;
                inputEnd = static_cast<size_t>(got);
                ended = got == 0;
            }
            ZSTD_inBuffer in{input.data(), inputEnd, inputAt};
            const size_t before = out.pos;
            const size_t hint = ZSTD_decompressStream(stream, &out, &in);
            if (ZSTD_isError(hint)) {
                // Not a zstd file at all, or one that breaks off after a good start.
                const bool foreign = produced + out.pos == 0 && ZSTD_getErrorCode(hint) == ZSTD_error_prefix_unknown;
                broke = {foreign ? 2 : 1, std::string("zstd: ") + ZSTD_getErrorName(hint)};
                break;
            }
            // Between frames, a call with nothing to read hints at the next frame's header.
            if (in.pos != inputAt || out.pos != before) frameLeft = hint;
            inputAt = in.pos;
            if (ended && inputAt == inputEnd && out.pos == before) {
                if (frameLeft != 0) broke = {1, "the file ends inside a zstd frame"};
                break;
            }
        }
        produced += out.pos;
        return out.pos;
    }
};

struct gzipDecoder : fileDecoder {
    libdeflate_decompressor* context = libdeflate_alloc_decompressor();
    std::vector<char> input = std::vector<char>(firstMemberBytes);
    size_t inputAt = 0;
    size_t inputEnd = 0;
    bool ended = false;
    uint64_t consumed = 0;   // of the file, by the members read
    std::vector<char> member = std::vector<char>(firstMemberBytes);
    size_t memberAt = 0;
    size_t memberEnd = 0;
    using fileDecoder::fileDecoder;
    ~gzipDecoder() override { libdeflate_free_decompressor(context); }

    // Moves what is left of the input to its start and fills the rest.
    bool fillInput(textBreak& broke)
    {
        std::memmove(input.data(), input.data() + inputAt, inputEnd - inputAt);
        inputEnd -= inputAt;
        inputAt = 0;
        const ssize_t got = readSome(fd, input.data() + inputEnd, input.size() - inputEnd);
        if (got < 0) {
            broke = unreadable(errno);
            return false;
        }
        inputEnd += static_cast<size_t>(got);
        ended = inputEnd < input.size();
        return true;
    }

    // Whether the input begins as a gzip member does (its magic and deflate's method).
    bool beginsMember() const
    {
        return inputEnd - inputAt >= 3 && static_cast<unsigned char>(input[inputAt]) == 0x1f &&
               static_cast<unsigned char>(input[inputAt + 1]) == 0x8b && input[inputAt + 2] == 8;
    }

    // A member that its buffers cannot hold within their bounds.
    textBreak tooLarge() const
    {
        return {2, "the gzip member at byte " + std::to_string(consumed) +
                       " is damaged or holds more than " + std::to_string(mostMemberBytes >> 20) +
                       " MiB, more than is read of a member at once (a file that gzip compressed whole: "
                       "verify its text, gzip -dc FILE > TEXT, or recompress it with zstd)"};
    }

    // Decompresses the next member into member; false at the end of the file or where it broke.
    bool nextMember(textBreak& broke)
    {
        if (!fillInput(broke)) return false;
        while (inputAt < inputEnd) {
            size_t used = 0;
            size_t made = 0;
            const libdeflate_result result = libdeflate_gzip_decompress_ex(
                context, input.data() + inputAt, inputEnd - inputAt, member.data(), member.size(), &used, &made);
            if (result == LIBDEFLATE_SUCCESS) {
                inputAt += used;
                consumed += used;
                memberAt = 0;
                memberEnd = made;
                return true;
            }
            if (result == LIBDEFLATE_INSUFFICIENT_SPACE && member.size() < mostMemberBytes) {
                member.resize(std::min(member.size() * 2, mostMemberBytes));
                continue;
            }
            if (result != LIBDEFLATE_INSUFFICIENT_SPACE && !ended && input.size() < mostMemberBytes) {
                input.resize(std::min(input.size() * 2, mostMemberBytes));
                if (!fillInput(broke)) return false;
                continue;
            }
            if (result == LIBDEFLATE_INSUFFICIENT_SPACE || !ended) broke = tooLarge();
            else if (!beginsMember()) broke = {consumed == 0 ? 2 : 1, "gzip: not in gzip format"};
            else broke = {1, "gzip: the file ends inside a member, or the member at byte " + std::to_string(consumed) +
                                 " is damaged"};
            return false;
        }
        return false;
    }

    size_t read(char* into, size_t want, textBreak& broke) override
    {
        if (context == nullptr) throw std::bad_alloc();
        size_t got = 0;
        while (got < want) {
            if (memberAt == memberEnd && !nextMember(broke)) break;
            const size_t part = std::min(want - got, memberEnd - memberAt);
            std::memcpy(into + got, member.data() + memberAt, part);
            memberAt += part;
            got += part;
        }
        produced += got;
        return got;
    }
};

std::unique_ptr<fileDecoder> decoderFor(const compressorEntry* compressor, int fd)
{
    if (compressor == &zstdCompressor) return std::make_unique<zstdDecoder>(fd);
    if (compressor == &gzipCompressor) return std::make_unique<gzipDecoder>(fd);
    return std::make_unique<plainDecoder>(fd);
}

}  // namespace

fileText::fileText() = default;

fileText::~fileText()
{
    for (const int fd : descriptors) close(fd);
}

failure openFileText(const std::vector<std::string>& names, const compressorEntry* compressor, fileText& text)
{
    text.names = names;
    text.compressor = compressor;
    for (const std::string& name : names) {
        const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return failWith(2, "Cannot open the file: " + name + "\n" + whyPathFailed(name.c_str(), errno));
        posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        text.descriptors.push_back(fd);
    }
    return {};
}

void readFileText(fileText& text, char* into, size_t want, size_t& got, textBreak& broke)
{
    got = 0;
    while (got < want && text.current < text.descriptors.size()) {
        if (text.decoder == nullptr) {
            text.decoder = decoderFor(text.compressor, text.descriptors[text.current]);
            text.starts.push_back(text.at + got);
        }
        const size_t read = text.decoder->read(into + got, want - got, broke);
        got += read;
        if (broke.status != 0) break;
        if (got < want) {
            text.decoder.reset();
            ++text.current;
        }
    }
    text.at += got;
}

size_t fileAt(const fileText& text, uint64_t offset, uint64_t& inFile)
{
    size_t file = 0;
    for (size_t i = 1; i < text.starts.size(); ++i)
        if (text.starts[i] <= offset) file = i;
    inFile = text.starts.empty() ? offset : offset - text.starts[file];
    return file;
}
