// Where the bytes of a dataset go: a regular file is written under a
// temporary name in the directory of its final target (its links followed)
// and takes the target's name only when it is whole, so that nothing that
// fails or is interrupted ever stands at the output name, and an existing
// dataset stays whole until a complete one replaces it. What cannot be
// renamed is written in place: standard output, a FIFO or device, one of
// this process's descriptors named through /dev/fd, and a file whose
// directory admits no new file (locked against a second run). Where the
// output can be written at an offset, the first piece goes in last, over room
// kept for it, so that what a killed run leaves never begins as a dataset
// does. Failures go back to the caller, once what the run created has been
// removed.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <span>
#include <string>

#include "byteRange.h"
#include "failure.h"

// Where the dataset is to go, as the command line names it.
struct outputTarget {
    // Written through descriptor 1: --stdout, or -f naming this process's
    // own standard output (-f /dev/stdout, or the file that ">>" opened), so
    // that ">>" appends and a pipe gets nothing but the dataset.
    bool standardOutput = false;
    std::string name;   // as messages show it: the name the user gave, or "(standard output)"
    // A file: where the links of its name lead (the file that a rename must
    // replace, so that a link keeps pointing at the new dataset). A link of
    // /proc (/dev/stdout, /dev/fd/N) names an open file rather than a place
    // in a directory and cannot be renamed over.
    std::string path;
    bool throughProc = false;
    int descriptor = -1;  // this process's descriptor that the /proc link names
    bool readOnly = false;  // that descriptor is open for reading only
};

// The target of --stdout (toStdout) or of -f filename.
outputTarget outputTargetOf(bool toStdout, const std::string& filename);

// Whether the dataset would be written over the domain file itself (the same
// file, under any name or through a link).
bool isDomainFile(const outputTarget& target, const std::string& fileCardAttrs);

struct datasetOutput {
    enum class way {
        replaced,  // a temporary file, renamed over the target when whole
        inPlace,   // a regular file emptied and written where it is
        stream,    // standard output, a FIFO, a device: written as it comes
    };
    way how = way::stream;
    int fd = -1;
    std::string name;          // as messages show it
    int directory = -1;        // the target's directory, when replaced or inPlace
    std::string target;        // the target's name in directory
    std::string temporary;     // the temporary file's name in directory, when replaced
    bool targetExists = false; // an existing file is kept until the new one is whole
    bool hadContent = false;   // inPlace: an existing file that writing must empty first
    bool sync = false;         // flush the file to the disk before it takes the target's name
    bool seekable = false;     // a regular file written at an offset (not appending)
    off_t firstAt = -1;        // where the room kept for the first piece begins
    // A new file on ext4 has its blocks allocated ahead of the writes
    // (reservedTo, from where the descriptor stands, at): a write into blocks
    // already allocated skips the delayed allocation's work for each block,
    // a third of the write's time. What is left past the end is let go
    // before the rename.
    bool reserves = false;
    off_t at = 0;
    off_t reservedTo = 0;
    int replacedLock = -1;     // replaced: holds a shared lock on the existing file until the rename
    uid_t owner = 0;           // of the file that is replaced
    gid_t group = 0;
    mode_t mode = 0;           // permission bits the new file gets
};

// Opens where the dataset goes; nothing at the output name changes yet. For
// a regular file this creates the temporary file, locked while the run
// lives, and removes the temporary files of earlier runs on the same name
// whose writers are gone. Fails (status 2) when the file cannot be created
// (a second line says why), when a file to be written in place is locked by
// another run or is another user's in a sticky directory, when a file to be
// replaced is being written in place, when a descriptor named through
// /dev/fd is open for reading only or (standard output too) stands before
// the end of a regular file's data, and, with sync, when the directory
// cannot be flushed. From here until finishOutput, SIGINT, SIGTERM, SIGHUP and SIGPIPE
// remove what the run created, and SIGXFSZ is ignored so that a file-size
// limit is an ordinary write error.
failure openOutput(const outputTarget& target, bool sync, datasetOutput& output);

// Every failure below has status 2 and a message that names the output (none
// for a reader that went away), and comes back once what the run created has
// been removed.

// Writing begins: a file written in place is emptied now.
failure beginOutput(datasetOutput& output);

// Writes the whole range where the output stands.
failure writeOutput(datasetOutput& output, const char* data, size_t size);

// One range of bytes among several written one after the other.
using outputRange = byteRange;

// Writes the ranges one after the other where the output stands, gathered
// into writes of up to writeOutput's size: many small ranges cost the page
// cache as much as a few large writes, not as many small ones.
failure writeOutputRanges(datasetOutput& output, std::span<const outputRange> ranges);

// Where the output is seekable, keeps size bytes at the current place for the
// first piece, written last by writeFirstPiece, and marks them as unfinished
// (a zero byte, a line end, an unclosed quote, then zero bytes). Elsewhere (a
// pipe, a file appended to) it does nothing.
failure reserveFirstPiece(datasetOutput& output, size_t size);

// Writes the first piece into the room that reserveFirstPiece kept.
failure writeFirstPiece(datasetOutput& output, const char* data, size_t size);

// The dataset is whole: flushes it to the disk with --sync, closes it and
// gives it the target's name.
failure finishOutput(datasetOutput& output);

// Removes what the run created, for a run that ends without a dataset for a
// reason of its own; once removed, there is nothing more to remove.
void abandonOutput(datasetOutput& output);
