#pragma once

#include <cstddef>
#include <string>

// Where the bytes of a dataset go: a file or standard output. Failures are
// reported here and end the process.
struct datasetOutput {
    int fd = -1;
    std::string name;      // as messages show it
    bool regular = false;  // a regular file, removed when it cannot be written whole
    bool toStdout = false;
    bool hadContent = false;  // an existing file that writing must empty first
};

// Opens the dataset file (without emptying it: an existing file stays as it
// was until writing begins) or takes standard output. Ends the process
// (status 2) when the file cannot be created.
datasetOutput openOutput(const std::string& filename, bool toStdout);

// Writing begins: an existing file is emptied now. Ends the process on failure.
void beginOutput(datasetOutput& output);

// Writes the whole range; returns 0 or the error number.
int writeOutput(datasetOutput& output, const char* data, size_t size);

// Reports a failed write and ends the process (status 2); an incomplete
// file does not stay behind to pass for a dataset.
[[noreturn]] void failOutput(datasetOutput& output, int error);

// The dataset is whole: closes the file. Ends the process on failure.
void finishOutput(datasetOutput& output);

// Ends the run before writing began (status 2), leaving the output as it was.
[[noreturn]] void abandonOutput(datasetOutput& output);
