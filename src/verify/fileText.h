// The text of the files that --verify names, read in order as one stream,
// as cat would join them: plain bytes, or decompressed as they come (zstd
// frames, gzip members), so that a file compressed by another program or at
// another level reads as the same text. Memory stays bounded: the reader
// holds one input buffer, and for gzip one member's text, or for a member
// larger than a few MiB a window of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compressors/compressor.h"
#include "failure.h"

// One file's decoder (plain, zstd or gzip) over its open descriptor.
struct fileDecoder;

// What a read that stopped short of what was asked met, beyond the end of
// the last file's text: a file that cannot be read or is no file of its
// compressor at all (status 2), or one whose text breaks off in a damaged or
// cut frame or member, after what was read (status 1, a difference).
struct textBreak {
    int status = 0;       // 0: none, the text simply ended
    std::string why;      // "zstd: Data corruption detected", without the file's name
};

struct fileText {
    std::vector<std::string> names;       // as the command line gave them
    std::vector<int> descriptors;
    std::vector<uint64_t> starts;         // where each file's text begins in the stream, as they are reached
    const compressorEntry* compressor = nullptr;  // null: plain
    size_t current = 0;                   // the file being read
    uint64_t at = 0;                      // bytes of the stream read so far
    std::unique_ptr<fileDecoder> decoder;
    fileText();
    ~fileText();
    fileText(const fileText&) = delete;
    fileText& operator=(const fileText&) = delete;
};

// Opens every file before anything is made: fails (status 2, the message
// naming the file and why, as a run's own files) on one that cannot be opened.
failure openFileText(const std::vector<std::string>& names, const compressorEntry* compressor, fileText& text);

// Fills into[0, want) with the next bytes of the stream and sets got to how
// many there were: fewer than want only at the end of the last file, or
// where the reading broke off (said in broke).
void readFileText(fileText& text, char* into, size_t want, size_t& got, textBreak& broke);

// The file that holds the byte at offset of the stream (the last one
// reached, for an offset at the very end), and where it stands in that
// file's text.
size_t fileAt(const fileText& text, uint64_t offset, uint64_t& inFile);
