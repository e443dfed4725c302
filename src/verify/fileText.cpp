// Reading the files of --verify as one stream of text: a decoder for each
// file in turn (plain, zstd through ZSTD_decompressStream, gzip member by
// member through libdeflate, and from a member too large for its buffers
// on through inflateStream), each reading its descriptor in large blocks.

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
#include "verify/inflateStream.h"

namespace {

// What one read of the descriptor takes at most.
constexpr size_t inputBlock = size_t{1} << 20;
// libdeflate reads a gzip member only whole, from memory, and fast: a member
// and its text that fit buffers of this size are read so. tarnwell's own
// members are one chunk each (under 2 MiB of text); a file that gzip itself
// compressed is one member, however large, which inflateStream reads.
constexpr size_t memberBytes = size_t{4} << 20;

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
    std::vector<char> input = std::vector<char>(memberBytes);
    size_t inputAt = 0;
    size_t inputEnd = 0;
    uint64_t consumed = 0;   // of the file, by the members read
    std::vector<char> member = std::vector<char>(memberBytes);
    size_t memberAt = 0;
    size_t memberEnd = 0;
    std::unique_ptr<gzipStream> stream;  // the rest of the file, from a member that did not fit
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
        return true;
    }

    // Hands the file from the member at inputAt on to the streaming decoder:
    // first what the input holds of it, then the descriptor.
    void streamTheRest()
    {
        stream = std::make_unique<gzipStream>(
            [this](unsigned char* into, size_t room) -> ssize_t {
                if (inputAt == inputEnd) return readSome(fd, reinterpret_cast<char*>(into), room);
                const size_t part = std::min(room, inputEnd - inputAt);
                std::memcpy(into, input.data() + inputAt, part);
                inputAt += part;
                if (inputAt == inputEnd) input = {};
                return static_cast<ssize_t>(part);
            },
            consumed);
        member = {};
    }

    // Decompresses the next member into member; false at the end of the
    // file, where it broke, or where it handed the rest to the stream.
    bool nextMember(textBreak& broke)
    {
        if (!fillInput(broke) || inputAt == inputEnd) return false;
        size_t used = 0;
        size_t made = 0;
        const libdeflate_result result = libdeflate_gzip_decompress_ex(
            context, input.data() + inputAt, inputEnd - inputAt, member.data(), member.size(), &used, &made);
        if (result != LIBDEFLATE_SUCCESS) {
            // Too large for the buffers, or damaged: the stream reads it
            // either way, and says where a damaged one breaks off.
            streamTheRest();
            return false;
        }
        inputAt += used;
        consumed += used;
        memberAt = 0;
        memberEnd = made;
        return true;
    }

    size_t read(char* into, size_t want, textBreak& broke) override
    {
        if (context == nullptr) throw std::bad_alloc();
        size_t got = 0;
        while (got < want && stream == nullptr) {
            if (memberAt == memberEnd && !nextMember(broke)) break;
            const size_t part = std::min(want - got, memberEnd - memberAt);
            std::memcpy(into + got, member.data() + memberAt, part);
            memberAt += part;
            got += part;
        }
        if (stream != nullptr && broke.status == 0) got += readGzipStream(*stream, into + got, want - got, broke);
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
