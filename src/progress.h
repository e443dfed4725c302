// Progress on standard error while a long run writes its dataset: a line
// drawn when standard error is a terminal, from the first second on, and
// cleared before the run ends; with --progress, also whole lines at an
// interval where it is not (a batch log), and a last line when the run is done.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

struct progressLine {
    std::atomic<uint64_t> cellsWritten{0};
    std::atomic<uint64_t> bytesWritten{0};
    uint64_t totalCells = 0;
    uint32_t numberOfAttributes = 1;
    unsigned logSeconds = 0;  // --progress: whole lines this often where standard error is no terminal
    bool lastLine = false;    // --progress: the line of finishProgress
    std::chrono::steady_clock::time_point start;
    bool stopping = false;
    bool drawn = false;
    std::mutex lock;
    std::condition_variable wake;
    std::thread drawer;
};

// Starts drawing when standard error is a terminal, fit to its width (asked
// again at every redraw, so that a terminal made narrower never wraps it);
// where it is not, writes a whole line every logSeconds when that is not 0
// (--progress), else nothing. With logSeconds set, finishProgress writes a
// last line, terminal or not.
void startProgress(progressLine& progress, uint64_t totalCells, uint32_t numberOfAttributes, unsigned logSeconds = 0);

// Stops drawing and clears the line, if it was drawn.
void stopProgress(progressLine& progress);

// Once the dataset is whole, with --progress: the last line (records, bytes,
// time, rate).
void finishProgress(progressLine& progress);

// For a signal handler, as the process is about to die: clears the line if
// one is on the screen, with write(2) alone, and keeps it from being drawn
// again. Safe to call from a signal handler.
void clearProgressAfterSignal();

// The text of the line for the given state of the run, fit to a terminal
// of width columns: at most width - 1 columns (a line of the whole width
// wraps on some terminals), and never more than 79. What does not fit goes
// piece by piece: the total of records (the percentage says it), then the
// time left, the rate, the bytes, the word "records"; the count and
// percentage alone cut at the width, at worst.
void formatProgress(char* line, size_t size, uint64_t records, uint64_t totalRecords, uint64_t bytes,
                    double seconds, unsigned width = 80);

// A line of a batch log: the time since the start, then the progress line
// ("[0:01:10] 1200/5000 records (24%)  ..."); or, when done, the last line
// ("[0:01:40] done: 5000 records, 1.2 GB in 100.3 s, 12.0 MB/s").
void formatLogLine(char* line, size_t size, uint64_t records, uint64_t totalRecords, uint64_t bytes, double seconds,
                   bool done);
