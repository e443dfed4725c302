#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

// Where the bytes of a dataset go, and what happens to them when the run
// fails or is interrupted. Failures are reported here and end the process.
//
// A regular file is written under a temporary name in the directory of its
// final target (its links followed) and takes the target's name only when it
// is whole, so that nothing that fails or is interrupted ever stands at the
// output name, and an existing dataset stays whole until a complete one
// replaces it. What cannot be renamed is written in place: standard output, a
// FIFO or device, one of this process's descriptors named through /dev/fd,
// and a file whose directory admits no new file.
struct datasetOutput {
    enum class way {
        replaced,  // a temporary file, renamed over the target when whole
        inPlace,   // a regular file emptied and written where it is
        stream,    // standard output, a FIFO, a device: written as it comes
    };
    way how = way::stream;
    int fd = -1;
    std::string name;          // as messages show it: the name the user gave
    int directory = -1;        // the target's directory, when replaced or inPlace
    std::string target;        // the target's name in directory
    std::string temporary;     // the temporary file's name in directory, when replaced
    bool targetExists = false; // an existing file is kept until the new one is whole
    bool hadContent = false;   // inPlace: an existing file that writing must empty first
    bool sync = false;         // flush the file to the disk before it takes the target's name
    uid_t owner = 0;           // of the file that is replaced
    gid_t group = 0;
    mode_t mode = 0;           // permission bits the new file gets
};

// Whether filename names this process's own standard output (the same file
// as descriptor 1, and writable there): the dataset is then written through
// descriptor 1, as with --stdout, so that ">>" appends and a pipe gets
// nothing but the dataset.
bool namesStandardOutput(const std::string& filename);

// Ends the process (status 2) when the dataset would be written over the
// domain file itself (the same file, under any name or through a link).
void refuseDomainFileAsOutput(const std::string& filename, bool toStdout, const std::string& fileCardAttrs);

// Opens where the dataset goes; nothing at the output name changes yet. For
// a regular file this creates the temporary file. Ends the process (status 2)
// when the file cannot be created. From here until finishOutput, SIGINT,
// SIGTERM and SIGHUP remove what the run created, and SIGXFSZ is ignored so
// that a file-size limit is an ordinary write error.
datasetOutput openOutput(const std::string& filename, bool toStdout, bool sync);

// Writing begins: a file written in place is emptied now. Ends the process
// on failure.
void beginOutput(datasetOutput& output);

// Writes the whole range; returns 0 or the error number.
int writeOutput(datasetOutput& output, const char* data, size_t size);

// Reports a failed write and ends the process (status 2): the temporary file
// is removed, and a file written in place does not stay behind to pass for a
// dataset.
[[noreturn]] void failOutput(datasetOutput& output, int error);

// Reports a piece that could not be compressed and ends the process
// (status 2), removing what the run created, as failOutput does.
[[noreturn]] void failCompression(datasetOutput& output, const char* reason);

// The dataset is whole: flushes it to the disk with --sync, closes it and
// gives it the target's name. Ends the process on failure.
void finishOutput(datasetOutput& output);

// Ends the run (status 2) without a message of its own, removing what the
// run created.
[[noreturn]] void abandonOutput(datasetOutput& output);
