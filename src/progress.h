// A progress line on standard error while a long run writes its dataset:
// drawn only when standard error is a terminal, from the first second on,
// and cleared before the run ends.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

struct progressLine {
    std::atomic<uint64_t> cellsWritten{0};
    std::atomic<uint64_t> bytesWritten{0};
    uint64_t totalCells = 0;
    uint32_t numberOfAttributes = 1;
    bool stopping = false;
    bool drawn = false;
    std::mutex lock;
    std::condition_variable wake;
    std::thread drawer;
};

// Starts drawing when standard error is a terminal; does nothing otherwise.
void startProgress(progressLine& progress, uint64_t totalCells, uint32_t numberOfAttributes);

// Stops drawing and clears the line, if it was drawn.
void stopProgress(progressLine& progress);

// For a signal handler, as the process is about to die: clears the line if
// one is on the screen, with write(2) alone, and keeps it from being drawn
// again. Safe to call from a signal handler.
void clearProgressAfterSignal();

// The text of the line (at most 79 columns) for the given state of the run.
void formatProgress(char* line, size_t size, uint64_t records, uint64_t totalRecords, uint64_t bytes,
                    double seconds);
