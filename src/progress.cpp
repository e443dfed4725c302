// The progress line: its text, the thread that draws it, and its clearing;
// the lines of a batch log (--progress).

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

double secondsSince(const progressLine& progress)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - progress.start).count();
}

// Where standard error is no terminal: a whole line every logSeconds.
void writeLogLines(progressLine& progress)
{
    std::unique_lock<std::mutex> guard(progress.lock);
    while (!progress.wake.wait_for(guard, std::chrono::seconds(progress.logSeconds), [&] { return progress.stopping; })) {
        char line[160];
        formatLogLine(line, sizeof line, progress.cellsWritten.load() / progress.numberOfAttributes,
                      progress.totalCells / progress.numberOfAttributes, progress.bytesWritten.load(),
                      secondsSince(progress), false);
        if (dying) return;
        fprintf(stderr, "%s\n", line);
        fflush(stderr);
    }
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
    // Counts of 19 digits leave no room for the rest: the total goes, the percentage says it.
    if (strlen(line) > 79)
        snprintf(line, size, "%llu records (%d%%)  %s  %s/s  %s left", static_cast<unsigned long long>(records),
                 percent, written, rate, left);
    if (strlen(line) > 79) line[79] = '\0';
}

void formatLogLine(char* line, size_t size, uint64_t records, uint64_t totalRecords, uint64_t bytes, double seconds,
                   bool done)
{
    const unsigned long whole = seconds > 0 && seconds < 1e9 ? static_cast<unsigned long>(seconds) : 0;
    char at[32];
    snprintf(at, sizeof at, "[%lu:%02lu:%02lu] ", whole / 3600, whole / 60 % 60, whole % 60);
    if (!done) {
        char state[128];
        formatProgress(state, sizeof state, records, totalRecords, bytes, seconds);
        snprintf(line, size, "%s%s", at, state);
        return;
    }
    char written[32];
    char rate[32];
    formatBytes(written, sizeof written, static_cast<double>(bytes));
    formatBytes(rate, sizeof rate, seconds > 0 ? static_cast<double>(bytes) / seconds : 0);
    snprintf(line, size, "%sdone: %llu records, %s in %.1f s, %s/s", at, static_cast<unsigned long long>(records),
             written, seconds, rate);
}

void startProgress(progressLine& progress, uint64_t totalCells, uint32_t numberOfAttributes, unsigned logSeconds)
{
    progress.totalCells = totalCells;
    progress.numberOfAttributes = numberOfAttributes;
    progress.logSeconds = logSeconds;
    progress.lastLine = logSeconds != 0;
    progress.start = std::chrono::steady_clock::now();
    const bool terminal = isatty(STDERR_FILENO) != 0;
    if (!terminal && logSeconds == 0) return;
    try {
        progress.drawer = terminal ? std::thread(drawProgress, std::ref(progress))
                                   : std::thread(writeLogLines, std::ref(progress));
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

void finishProgress(progressLine& progress)
{
    if (!progress.lastLine) return;
    char line[160];
    formatLogLine(line, sizeof line, progress.cellsWritten.load() / progress.numberOfAttributes,
                  progress.totalCells / progress.numberOfAttributes, progress.bytesWritten.load(),
                  secondsSince(progress), true);
    fprintf(stderr, "%s\n", line);
    fflush(stderr);
}

void clearProgressAfterSignal()
{
    dying = true;
    if (lineOnScreen) {
        ssize_t ignored = write(STDERR_FILENO, clearingSequence, sizeof clearingSequence - 1);
        (void)ignored;
    }
}
