// A range of bytes in memory, as one part of the program hands them to
// another: a piece of a group to the run, a range to the output.
#pragma once

#include <cstddef>

struct byteRange {
    const char* data = nullptr;
    size_t size = 0;
};
