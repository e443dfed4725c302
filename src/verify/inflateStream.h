// A gzip file read as a stream of text, whatever the size of its members:
// the members' framing (RFC 1952) and a DEFLATE decoder of our own (RFC 1951)
// that reads its input in blocks and hands its text out in blocks, holding
// only a 32 KiB window of what it made, so that a file that gzip compressed
// whole (one member of gigabytes) reads in bounded memory.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "verify/fileText.h"

// Where the stream's bytes come from: fills into[0, room) with the next ones
// and returns how many, 0 at the end, -1 on an error (errno set).
using streamSource = std::function<ssize_t(unsigned char* into, size_t room)>;

struct gzipStreamState;

struct gzipStream {
    // firstByte: where the source's first byte stands in its file, for the
    // messages (a stream that takes over after members read elsewhere).
    explicit gzipStream(streamSource source, uint64_t firstByte = 0);
    ~gzipStream();
    gzipStream(const gzipStream&) = delete;
    gzipStream& operator=(const gzipStream&) = delete;
    std::unique_ptr<gzipStreamState> state;
};

// Fills into[0, want) with the next text of the stream's members and
// returns how many bytes it put there: fewer at the end of the last member,
// or where the stream broke off (said in broke, as fileText's decoders say
// it: status 2 for a source that cannot be read or that is no gzip file at
// all, 1 for a member cut short or damaged, after the text before it).
size_t readGzipStream(gzipStream& stream, char* into, size_t want, textBreak& broke);
