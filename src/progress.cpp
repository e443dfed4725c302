// The progress line: its text, the thread that draws it, and its clearing;
// the lines of a batch log (--progress).

#include "progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

// The widest the line gets, whatever the terminal's width.
constexpr unsigned widestLine = 79;

// One progress line per process, on standard error: what a signal handler
// needs to know of it. Lock-free atomics, so that the handler may read them.
// columnsOnScreen: the columns of the line last drawn, blanks included (0
// when none is on the screen), what a clearing must cover and no more, lest
// it wrap.
std::atomic<unsigned> columnsOnScreen{0};
std::atomic<bool> dying{false};
static_assert(std::atomic<unsigned>::is_always_lock_free);

// A carriage return and blanks over the widest line: a clearing writes the
// return and as many blanks as the line had columns, then a return.
constexpr char returnAndBlanks[] = "\r                                                                               ";
static_assert(sizeof returnAndBlanks == 1 + widestLine + 1);

// Blanks over the columns of a line, between carriage returns, with write(2)
// alone: safe in a signal handler.
void writeClearing(unsigned columns)
{
    ssize_t ignored = write(STDERR_FILENO, returnAndBlanks, 1 + std::min(columns, widestLine));
    ignored = write(STDERR_FILENO, "\r", 1);
    (void)ignored;
}

// The columns the line may take on standard error's terminal now: one less
// than its width, 79 at most; 79 when it tells no width.
unsigned lineColumns()
{
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return widestLine;
    return std::min<unsigned>(size.ws_col - 1u, widestLine);
}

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

// One redraw: the line fit to the terminal's width as it is now, padded
// with blanks over what the last one left.
void drawLine(progressLine& progress, double seconds)
{
    const unsigned columns = lineColumns();
    if (columns == 0) return;
    char line[128];
    formatProgress(line, sizeof line, progress.cellsWritten.load() / progress.numberOfAttributes,
                   progress.totalCells / progress.numberOfAttributes, progress.bytesWritten.load(), seconds,
                   columns + 1);
    if (dying) return;
    columnsOnScreen = columns;
    fprintf(stderr, "\r%-*s\r", static_cast<int>(columns), line);
    fflush(stderr);
    progress.drawn = true;
}

void drawProgress(progressLine& progress)
{
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    std::unique_lock<std::mutex> guard(progress.lock);
    if (progress.wake.wait_for(guard, std::chrono::seconds(1), [&] { return progress.stopping; })) return;
    do {
        drawLine(progress, std::chrono::duration<double>(clock::now() - start).count());
    } while (!progress.wake.wait_for(guard, std::chrono::milliseconds(250), [&] { return progress.stopping; }));
}

// The pieces of the line, as text.
struct progressPieces {
    char records[24];
    char total[24];
    int percent;
    char written[32];
    char rate[32];
    char left[32];
};

progressPieces piecesOf(uint64_t records, uint64_t totalRecords, uint64_t bytes, double seconds)
{
    progressPieces pieces{};
    snprintf(pieces.records, sizeof pieces.records, "%llu", static_cast<unsigned long long>(records));
    snprintf(pieces.total, sizeof pieces.total, "%llu", static_cast<unsigned long long>(totalRecords));
    pieces.percent = totalRecords > 0 ? static_cast<int>(100.0 * static_cast<double>(records) / static_cast<double>(totalRecords)) : 100;
    formatBytes(pieces.written, sizeof pieces.written, static_cast<double>(bytes));
    formatBytes(pieces.rate, sizeof pieces.rate, seconds > 0 ? static_cast<double>(bytes) / seconds : 0);
    snprintf(pieces.left, sizeof pieces.left, "--:--");
    if (records > 0 && seconds > 0) {
        double remaining = seconds * static_cast<double>(totalRecords - records) / static_cast<double>(records);
        if (remaining + 0.5 >= 360000) {
            snprintf(pieces.left, sizeof pieces.left, ">99h");
        } else {
            unsigned long total = static_cast<unsigned long>(remaining + 0.5);
            snprintf(pieces.left, sizeof pieces.left, "%lu:%02lu:%02lu", total / 3600, total / 60 % 60, total % 60);
        }
    }
    return pieces;
}

// Which pieces a form of the line shows, beside the count and percentage.
struct progressForm {
    bool total, written, rate, left;
    bool named = true;  // " records" after the count
};

// The line in one form, into line; returns its length, whole, even where
// size cut it.
size_t writeForm(char* line, size_t size, const progressPieces& pieces, progressForm form)
{
    char text[160];
    int length = snprintf(text, sizeof text, "%s%s%s%s (%d%%)", pieces.records, form.total ? "/" : "",
                          form.total ? pieces.total : "", form.named ? " records" : "", pieces.percent);
    if (form.written) length += snprintf(text + length, sizeof text - length, "  %s", pieces.written);
    if (form.rate) length += snprintf(text + length, sizeof text - length, "  %s/s", pieces.rate);
    if (form.left) length += snprintf(text + length, sizeof text - length, "  %s left", pieces.left);
    snprintf(line, size, "%s", text);
    return static_cast<size_t>(length);
}

}  // namespace

void formatProgress(char* line, size_t size, uint64_t records, uint64_t totalRecords, uint64_t bytes,
                    double seconds, unsigned width)
{
    if (size == 0) return;
    const size_t columns = width > 0 ? std::min(width - 1, widestLine) : 0;
    const progressPieces pieces = piecesOf(records, totalRecords, bytes, seconds);
    // From the whole line to the count alone, the first that fits.
    constexpr progressForm forms[] = {
        {.total = true, .written = true, .rate = true, .left = true},
        {.total = false, .written = true, .rate = true, .left = true},
        {.total = false, .written = true, .rate = true, .left = false},
        {.total = false, .written = true, .rate = false, .left = false},
        {.total = false, .written = false, .rate = false, .left = false},
        {.total = false, .written = false, .rate = false, .left = false, .named = false},
    };
    for (const progressForm& form : forms)
        if (writeForm(line, size, pieces, form) <= columns) return;
    if (columns < size) line[columns] = '\0';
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
        // Over what was drawn, and within the width the terminal has now.
        writeClearing(std::min(columnsOnScreen.load(), lineColumns()));
        columnsOnScreen = 0;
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
    if (const unsigned columns = columnsOnScreen.load()) writeClearing(columns);
}
