// The progress line: its text, the thread that draws it, and its clearing.

#include "progress.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

// One progress line per process, on standard error: what a signal handler
// needs to know of it. Lock-free atomics, so that the handler may read them.
std::atomic<bool> lineOnScreen{false};
std::atomic<bool> dying{false};

// Blanks over the 79 columns of the line, between carriage returns.
constexpr char clearingSequence[] = "\r                                                                               \r";
static_assert(sizeof clearingSequence == 79 + 3);

// "12.3 GB" and the like, in decimal units.
void formatBytes(char* text, size_t size, double bytes)
{
    const char* units[] = {"B", "kB", "MB", "GB", "TB", "PB"};
    int unit = 0;
    while (bytes >= 1000 && unit < 5) {
        bytes /= 1000;
        ++unit;
    }
    snprintf(text, size, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
}

void drawProgress(progressLine& progress)
{
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    std::unique_lock<std::mutex> guard(progress.lock);
    if (progress.wake.wait_for(guard, std::chrono::seconds(1), [&] { return progress.stopping; })) return;
    do {
        double seconds = std::chrono::duration<double>(clock::now() - start).count();
        char line[128];
        formatProgress(line, sizeof line, progress.cellsWritten.load() / progress.numberOfAttributes,
                       progress.totalCells / progress.numberOfAttributes, progress.bytesWritten.load(),
                       seconds);
        if (dying) return;
        lineOnScreen = true;
        fprintf(stderr, "\r%-79s\r", line);
        fflush(stderr);
        progress.drawn = true;
    } while (!progress.wake.wait_for(guard, std::chrono::milliseconds(250), [&] { return progress.stopping; }));
}

}  // namespace

void formatProgress(char* line, size_t size, uint64_t records, uint64_t totalRecords, uint64_t bytes,
                    double seconds)
{
    char written[32];
    char rate[32];
    formatBytes(written, sizeof written, static_cast<double>(bytes));
    double bytesPerSecond = seconds > 0 ? static_cast<double>(bytes) / seconds : 0;
    formatBytes(rate, sizeof rate, bytesPerSecond);
    char left[32] = "--:--";
    if (records > 0 && seconds > 0) {
        double remaining = seconds * static_cast<double>(totalRecords - records) / static_cast<double>(records);
        if (remaining + 0.5 >= 360000) {
            snprintf(left, sizeof left, ">99h");
        } else {
            unsigned long total = static_cast<unsigned long>(remaining + 0.5);
            snprintf(left, sizeof left, "%lu:%02lu:%02lu", total / 3600, total / 60 % 60, total % 60);
        }
    }
    int percent = totalRecords > 0 ? static_cast<int>(100.0 * static_cast<double>(records) / static_cast<double>(totalRecords)) : 100;
    snprintf(line, size, "%llu/%llu records (%d%%)  %s  %s/s  %s left",
             static_cast<unsigned long long>(records), static_cast<unsigned long long>(totalRecords), percent,
             written, rate, left);
    if (strlen(line) > 79) line[79] = '\0';
}

void startProgress(progressLine& progress, uint64_t totalCells, uint32_t numberOfAttributes)
{
    progress.totalCells = totalCells;
    progress.numberOfAttributes = numberOfAttributes;
    if (!isatty(STDERR_FILENO)) return;
    try {
        progress.drawer = std::thread(drawProgress, std::ref(progress));
    } catch (const std::exception&) {
        // Without a thread for it, the run goes on without the line.
    }
}

void stopProgress(progressLine& progress)
{
    if (!progress.drawer.joinable()) return;
    {
        std::lock_guard<std::mutex> guard(progress.lock);
        progress.stopping = true;
    }
    progress.wake.notify_all();
    progress.drawer.join();
    if (progress.drawn) {
        fputs(clearingSequence, stderr);
        fflush(stderr);
        lineOnScreen = false;
    }
}

void clearProgressAfterSignal()
{
    dying = true;
    if (lineOnScreen) {
        ssize_t ignored = write(STDERR_FILENO, clearingSequence, sizeof clearingSequence - 1);
        (void)ignored;
    }
}
