// The progress line: drawn on standard error only when it is a terminal and
// the run lasts, within the terminal's width, and cleared before the run
// ends; the batch log of --progress, and its last line's count of bytes.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "progress.h"
#include "runProgram.h"

namespace {

struct slowRun {
    int status = -1;
    std::string out;
    std::string err;  // what reached the terminal, or the pipe
    size_t changedAt = std::string::npos;  // how much of err had come when the terminal changed
};

// What becomes of the terminal while the run goes on: its width at first,
// then, once a progress line has come, a new width or a signal to the run.
struct terminalPlan {
    unsigned short columns = 80;
    unsigned short newColumns = 0;  // 0: the width stays
    int signal = 0;                 // 0: none
};

// The terminal's change, once err shows a progress line.
void changeTerminal(const terminalPlan& plan, int terminal, pid_t pid, slowRun& run)
{
    if (run.changedAt != std::string::npos) return;
    // A line is drawn after a carriage return, its percentage in it at any width.
    const size_t drawn = run.err.find('\r');
    if (drawn == std::string::npos || run.err.find("%)", drawn) == std::string::npos) return;
    run.changedAt = run.err.size();
    if (plan.newColumns != 0) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = plan.newColumns;
        ioctl(terminal, TIOCSWINSZ, &size);
    }
    if (plan.signal != 0) kill(pid, plan.signal);
}

// Runs tarnwell with its standard output on a pipe that is read slowly, at
// about 3 MB/s, so that a run of a few megabytes lasts a few seconds whatever
// the speed of the machine. Standard error is a pseudo-terminal in raw mode
// (bytes pass unchanged), of the plan's width and changed as it says, or a pipe.
slowRun runWithSlowReader(const std::vector<std::string>& args, bool stderrIsTerminal,
                          const terminalPlan& plan)
{
    argumentVector argv(args);

    slowRun run;
    int outPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) return run;
    int errFd = -1;
    pid_t pid;
    if (stderrIsTerminal) {
        termios raw{};
        cfmakeraw(&raw);
        cfsetspeed(&raw, B38400);
        winsize size{};
        size.ws_row = 24;
        size.ws_col = plan.columns;
        pid = forkpty(&errFd, nullptr, &raw, &size);
        if (pid == 0) {
            dup2(outPipe[1], STDOUT_FILENO);
            execv(TARNWELL_PROGRAM, argv.data());
            _exit(127);
        }
    } else {
        int errPipe[2];
        if (pipe2(errPipe, O_CLOEXEC) != 0) return run;
        pid = fork();
        if (pid == 0) {
            int nothing = open("/dev/null", O_RDONLY);
            dup2(nothing, STDIN_FILENO);
            dup2(outPipe[1], STDOUT_FILENO);
            dup2(errPipe[1], STDERR_FILENO);
            execv(TARNWELL_PROGRAM, argv.data());
            _exit(127);
        }
        close(errPipe[1]);
        errFd = errPipe[0];
    }
    close(outPipe[1]);
    if (pid < 0) return run;

    using clock = std::chrono::steady_clock;
    auto nextRead = clock::now();
    bool outOpen = true, errOpen = true;
    std::vector<char> buffer(1 << 16);
    while (outOpen || errOpen) {
        pollfd fds[2];
        int n = 0;
        auto now = clock::now();
        bool outDue = outOpen && now >= nextRead;
        if (errOpen) fds[n++] = {errFd, POLLIN, 0};
        if (outDue) fds[n++] = {outPipe[0], POLLIN, 0};
        int timeout = -1;
        if (outOpen && !outDue)
            timeout = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(nextRead - now).count() + 1);
        if (poll(fds, static_cast<nfds_t>(n), timeout) < 0) continue;
        for (int i = 0; i < n; ++i) {
            if (fds[i].revents == 0) continue;
            ssize_t got = read(fds[i].fd, buffer.data(), buffer.size());
            // A terminal whose other side is closed answers EIO.
            if (fds[i].fd == errFd) {
                if (got <= 0) errOpen = false;
                else run.err.append(buffer.data(), static_cast<size_t>(got));
            } else {
                if (got <= 0) outOpen = false;
                else run.out.append(buffer.data(), static_cast<size_t>(got));
                nextRead = clock::now() + std::chrono::milliseconds(20);
            }
        }
        if (stderrIsTerminal) changeTerminal(plan, errFd, pid, run);
    }
    close(outPipe[0]);
    close(errFd);
    int status;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// A run of about 8 MB of text to standard output on one thread: close to
// three seconds at the slow reader's pace.
struct slowJob {
    const std::vector<uint32_t> cards{9, 5, 2, 7};
    const uint32_t records = 1000000;
    scratchDir dir;
    slowJob() { writeFile(dir.file("domains"), domainText(cards)); }
    std::vector<std::string> args(const std::vector<std::string>& more) const
    {
        std::vector<std::string> all{"-a", "4", "-c", dir.file("domains"), "-r", std::to_string(records),
                                     "--stdout", "--threads", "1"};
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }
};

// A piece of what reached the terminal between carriage returns, and where it began.
struct drawnPiece {
    size_t at;
    std::string text;
};

// The pieces of drawn between carriage returns, empty ones left out.
std::vector<drawnPiece> piecesBetweenReturns(const std::string& drawn)
{
    std::vector<drawnPiece> pieces;
    size_t start = 0;
    for (size_t at = drawn.find('\r'); at != std::string::npos; at = drawn.find('\r', start)) {
        if (at > start) pieces.push_back({start, drawn.substr(start, at - start)});
        start = at + 1;
    }
    if (start < drawn.size()) pieces.push_back({start, drawn.substr(start)});
    return pieces;
}

// The columns a piece covers on the screen: its text without the blanks after it.
size_t textColumns(const std::string& piece)
{
    const size_t last = piece.find_last_not_of(' ');
    return last == std::string::npos ? 0 : last + 1;
}

// How the last line shows the bytes of a file of that size: whole bytes
// below 1000, else one decimal of the largest decimal unit that leaves at
// least 1.
std::string bytesAsShown(uint64_t bytes)
{
    if (bytes < 1000) return std::to_string(bytes) + " B";
    const char* units[] = {"kB", "MB", "GB"};
    double value = static_cast<double>(bytes) / 1000;
    size_t unit = 0;
    while (value >= 1000 && unit + 1 < std::size(units)) {
        value /= 1000;
        ++unit;
    }
    char text[32];
    snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

}  // namespace

TEST(Progress, DrawnOnATerminalAndClearedNothingExtraOtherwise)
{
    const slowJob job;
    const std::vector<uint32_t>& cards = job.cards;
    const uint32_t records = job.records;
    const std::vector<std::string> args = job.args({});
    // The same run, both ways at once.
    auto piped = std::async(std::launch::async, runWithSlowReader, args, false, terminalPlan{});
    slowRun terminal = runWithSlowReader(args, true, terminalPlan{});
    slowRun plain = piped.get();

    const std::string expected = expectedDataset(cards, records);
    const programRun quick = runTarnwell(args);
    ASSERT_EQ(quick.status, 0) << quick.err;

    // Standard error not a terminal: the normal reports and nothing else.
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, quick.err);
    EXPECT_TRUE(plain.out == expected);

    EXPECT_EQ(terminal.status, 0);
    EXPECT_TRUE(terminal.out == expected);
    ASSERT_EQ(terminal.err.substr(0, quick.err.size()), quick.err);
    const std::string drawn = terminal.err.substr(quick.err.size());
    ASSERT_FALSE(drawn.empty()) << "no progress line on the terminal";
    EXPECT_EQ(drawn.find('\n'), std::string::npos) << "the progress line must not scroll the terminal";
    EXPECT_EQ(drawn.back(), '\r');

    // Pieces between carriage returns: every one within 80 columns of plain
    // text, at least one a progress line, the last one blanks.
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at = drawn.find('\r'); at != std::string::npos; at = drawn.find('\r', start)) {
        if (at > start) lines.push_back(drawn.substr(start, at - start));
        start = at + 1;
    }
    ASSERT_FALSE(lines.empty());
    std::string ofTotal = "/";
    ofTotal += std::to_string(records);
    ofTotal += " records";
    size_t progressLines = 0;
    for (const std::string& line : lines) {
        EXPECT_LE(line.size(), 80u) << line;
        EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](char c) { return c >= ' ' && c <= '~'; })) << line;
        if (line.find(ofTotal) != std::string::npos) ++progressLines;
    }
    EXPECT_GE(progressLines, 1u) << drawn;
    EXPECT_EQ(lines.back().find_first_not_of(' '), std::string::npos) << "last line drawn: " << lines.back();
}

TEST(Progress, LineStaysWithinItsWidth)
{
    const uint64_t most = UINT32_MAX;
    const uint64_t mostRecords = (uint64_t{1} << 63) - 1;
    struct {
        uint64_t records, totalRecords, bytes;
        double seconds;
        const char* timeLeft;  // how the line must end
    } cases[] = {
        {0, 0, 0, 0, "--:-- left"},
        {0, most, 0, 1, "--:-- left"},
        {most, most, UINT64_MAX, 1, "0:00:00 left"},
        {most / 2 + 1, most, UINT64_MAX / 3, 3600.5, "1:00:00 left"},
        {1, most, UINT64_MAX, 1, ">99h left"},
        {1, most, 1000, 1e9, ">99h left"},
        // Estimates beyond 2^32 and 2^64 seconds are still "more than 99 hours".
        {1, most, 1000, 1.0000002, ">99h left"},
        {1, UINT64_MAX, 1000, 1e6, ">99h left"},
        // Counts of 19 digits: the total is left out, the rest stays.
        {mostRecords, mostRecords, UINT64_MAX, 1, "0:00:00 left"},
        {mostRecords / 4, mostRecords, UINT64_MAX / 4, 3600, "3:00:00 left"},
    };
    for (const auto& c : cases) {
        char line[128];
        formatProgress(line, sizeof line, c.records, c.totalRecords, c.bytes, c.seconds);
        std::string text = line;
        SCOPED_TRACE(text);
        EXPECT_LE(text.size(), 79u);
        // The total, unless the counts are too long for it.
        const std::string head = std::to_string(c.records) + "/" + std::to_string(c.totalRecords) + " records";
        const std::string bare = std::to_string(c.records) + " records (";
        EXPECT_TRUE(text.rfind(head, 0) == 0 || (c.totalRecords >= mostRecords && text.rfind(bare, 0) == 0));
        const std::string tail = c.timeLeft;
        EXPECT_TRUE(text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail);
    }
    // Values no run reaches, and a buffer shorter than the line.
    char line[128];
    formatProgress(line, sizeof line, UINT64_MAX, UINT64_MAX, UINT64_MAX, 1e-9);
    EXPECT_LE(strlen(line), 79u) << line;
    char shortLine[20];
    formatProgress(shortLine, sizeof shortLine, most, most, UINT64_MAX, 1);
    EXPECT_EQ(strlen(shortLine), sizeof shortLine - 1);
}

// --progress where standard error is no terminal (a batch log): whole lines
// at its interval, and a last one with the records, bytes, time and rate;
// with --quiet, those lines alone. On a terminal, the line as without the
// option, and the last line after it.
TEST(Progress, BatchLogLinesWithTheOption)
{
    const slowJob job;
    const std::vector<uint32_t>& cards = job.cards;
    const uint32_t records = job.records;
    const std::vector<std::string> args = job.args({"--quiet", "--progress=1"});
    auto piped = std::async(std::launch::async, runWithSlowReader, args, false, terminalPlan{});
    slowRun terminal = runWithSlowReader(args, true, terminalPlan{});
    slowRun log = piped.get();
    const std::string expected = expectedDataset(cards, records);

    EXPECT_EQ(log.status, 0);
    EXPECT_TRUE(log.out == expected);
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = log.err.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(log.err.substr(start, end - start));
    ASSERT_GE(lines.size(), 2u) << log.err;
    EXPECT_EQ(log.err.back(), '\n');
    // Built piece by piece: g++ 12 warns, wrongly, of the sum of a literal and a string.
    std::string ofTotal = "/";
    ofTotal += std::to_string(records);
    ofTotal += " records (";
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        EXPECT_EQ(lines[i].substr(0, 4), "[0:0");
        EXPECT_NE(lines[i].find(ofTotal), std::string::npos);
        EXPECT_NE(lines[i].find("/s  "), std::string::npos);
        EXPECT_EQ(lines[i].substr(lines[i].size() - 5), " left");
    }
    std::string done = "] done: ";
    done += std::to_string(records);
    done += " records, 8.0 MB in ";
    EXPECT_NE(lines.back().find(done), std::string::npos) << lines.back();
    EXPECT_EQ(lines.back().substr(lines.back().size() - 5), " MB/s") << lines.back();

    // On the terminal: drawn and cleared between carriage returns, then the last line.
    EXPECT_EQ(terminal.status, 0);
    EXPECT_TRUE(terminal.out == expected);
    const size_t newline = terminal.err.find('\n');
    ASSERT_NE(newline, std::string::npos) << terminal.err;
    EXPECT_EQ(newline, terminal.err.size() - 1);
    const size_t lastReturn = terminal.err.rfind('\r');
    ASSERT_NE(lastReturn, std::string::npos);
    EXPECT_NE(terminal.err.find(ofTotal), std::string::npos);
    EXPECT_NE(terminal.err.substr(lastReturn + 1).find(done), std::string::npos) << terminal.err;
}

TEST(Progress, LogLinesOfTheState)
{
    char line[160];
    formatLogLine(line, sizeof line, 250, 1000, 2500000, 3725.5, false);
    EXPECT_STREQ(line, "[1:02:05] 250/1000 records (25%)  2.5 MB  671 B/s  3:06:17 left");
    formatLogLine(line, sizeof line, 1000, 1000, 12300000000, 100.25, true);
    EXPECT_STREQ(line, "[0:01:40] done: 1000 records, 12.3 GB in 100.2 s, 122.7 MB/s");
    formatLogLine(line, sizeof line, 0, 0, 0, 0, true);
    EXPECT_STREQ(line, "[0:00:00] done: 0 records, 0 B in 0.0 s, 0 B/s");
}

// A short run with --progress on a pipe: the reports, then the last line
// alone. (The intervals that are refused are in refusedOptionsTest.cpp.)
TEST(Progress, TheOptionsValues)
{
    smallJob job({3, 1000}, 1000);
    const std::string out = job.dir.file("out");
    const programRun plain = runTarnwell(job.args({"-f", out}));
    for (const char* option : {"--progress", "--progress=1", "--progress=86400", "--prog"}) {
        SCOPED_TRACE(option);
        programRun run = runTarnwell(job.args({option, "-f", out}));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, plain.out);
        EXPECT_EQ(run.err.rfind("[0:00:00] done: 1000 records, ", 0), 0u) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_EQ(readFile(out), expectedDataset(job.cards, 1000));
    }
}

// On a narrow terminal, and on one made narrower or wider as the run goes:
// every line within one column less than the width (a line of the whole
// width wraps on some terminals, and each redraw would leave a line behind),
// and the last clearing over what was drawn, within the width too.
TEST(Progress, FitsTheTerminalsWidth)
{
    const slowJob job;
    const std::vector<std::string> args = job.args({});
    const struct {
        const char* what;
        terminalPlan plan;
    } cases[] = {
        {"40 columns", {.columns = 40}},
        {"20 columns", {.columns = 20}},
        {"80 columns, then 40", {.columns = 80, .newColumns = 40}},
        {"40 columns, then 80", {.columns = 40, .newColumns = 80}},
    };
    std::vector<std::future<slowRun>> runs;
    for (const auto& one : cases) runs.push_back(std::async(std::launch::async, runWithSlowReader, args, true, one.plan));
    const programRun quick = runTarnwell(args);
    ASSERT_EQ(quick.status, 0) << quick.err;
    const std::string expected = expectedDataset(job.cards, job.records);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const terminalPlan& plan = cases[i].plan;
        SCOPED_TRACE(cases[i].what);
        slowRun run = runs[i].get();
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(run.out == expected);
        ASSERT_EQ(run.err.substr(0, quick.err.size()), quick.err);
        const std::string drawn = run.err.substr(quick.err.size());
        EXPECT_EQ(drawn.find('\n'), std::string::npos) << drawn;
        const size_t changedAt = run.changedAt == std::string::npos ? std::string::npos : run.changedAt - quick.err.size();
        const size_t finalColumns = (plan.newColumns != 0 ? plan.newColumns : plan.columns) - 1u;
        // A line begun before the change, and the first after it (its width
        // may have been asked just before), keep to the width they were drawn for.
        size_t linesAtTheEnd = 0, afterTheChange = 0;
        const std::vector<drawnPiece> pieces = piecesBetweenReturns(drawn);
        ASSERT_GE(pieces.size(), 2u) << drawn;
        for (const drawnPiece& piece : pieces) {
            SCOPED_TRACE(piece.text);
            const bool after = changedAt != std::string::npos && piece.at >= changedAt;
            size_t most = (after ? finalColumns : plan.columns - 1u);
            if (after && afterTheChange++ == 0) most = std::max<size_t>(plan.columns, plan.newColumns) - 1;
            EXPECT_LE(piece.text.size(), most);
            if ((plan.newColumns == 0 || after) && piece.text.find("%)") != std::string::npos) ++linesAtTheEnd;
        }
        EXPECT_GE(linesAtTheEnd, 1u) << "no line drawn at the last width: " << drawn;
        // The clearing, blanks over the last line drawn.
        const std::string& clearing = pieces.back().text;
        const std::string& lastLine = pieces[pieces.size() - 2].text;
        EXPECT_EQ(textColumns(clearing), 0u) << clearing;
        EXPECT_GE(clearing.size(), textColumns(lastLine)) << lastLine;
        EXPECT_LE(clearing.size(), finalColumns);
        EXPECT_EQ(drawn.back(), '\r');
    }
}

// A signal that ends the run on a narrow terminal: the handler's clearing
// covers the line and stays within the width.
TEST(Progress, SignalClearsANarrowLine)
{
    const slowJob job;
    const terminalPlan plan{.columns = 40, .signal = SIGTERM};
    slowRun run = runWithSlowReader(job.args({}), true, plan);
    EXPECT_EQ(run.status, 128 + SIGTERM);
    ASSERT_NE(run.changedAt, std::string::npos) << "no progress line was drawn: " << run.err;
    const std::string drawn = run.err.substr(run.err.find('\r'));
    const std::vector<drawnPiece> pieces = piecesBetweenReturns(drawn);
    ASSERT_GE(pieces.size(), 2u) << drawn;
    for (const drawnPiece& piece : pieces) EXPECT_LE(piece.text.size(), 39u) << piece.text;
    const std::string& clearing = pieces.back().text;
    EXPECT_EQ(textColumns(clearing), 0u) << clearing;
    EXPECT_GE(clearing.size(), textColumns(pieces[pieces.size() - 2].text));
    EXPECT_EQ(drawn.back(), '\r');
}

// The line at each width: the pieces that do not fit go, the total first
// (the percentage says it), then the time left, the rate, the bytes, the
// word "records"; at worst the count is cut. Never more than width - 1 columns, nor than 79.
TEST(Progress, LineFitsEachWidth)
{
    const struct {
        unsigned width;
        const char* line;
    } cases[] = {
        {200, "250/1000 records (25%)  2.5 MB  671 B/s  3:06:17 left"},
        {80, "250/1000 records (25%)  2.5 MB  671 B/s  3:06:17 left"},
        {54, "250/1000 records (25%)  2.5 MB  671 B/s  3:06:17 left"},
        {53, "250 records (25%)  2.5 MB  671 B/s  3:06:17 left"},
        {49, "250 records (25%)  2.5 MB  671 B/s  3:06:17 left"},
        {48, "250 records (25%)  2.5 MB  671 B/s"},
        {35, "250 records (25%)  2.5 MB  671 B/s"},
        {34, "250 records (25%)  2.5 MB"},
        {26, "250 records (25%)  2.5 MB"},
        {25, "250 records (25%)"},
        {18, "250 records (25%)"},
        {17, "250 (25%)"},
        {10, "250 (25%)"},
        {9, "250 (25%"},
        {5, "250 "},
        {2, "2"},
        {1, ""},
        {0, ""},
    };
    for (const auto& one : cases) {
        char line[128];
        formatProgress(line, sizeof line, 250, 1000, 2500000, 3725.5, one.width);
        EXPECT_STREQ(line, one.line) << one.width << " columns";
    }
    // Whatever the state and the width, within it; a 19-digit count keeps
    // to 79 columns on the widest terminal.
    const uint64_t most = (uint64_t{1} << 63) - 1;
    for (unsigned width = 0; width <= 120; ++width) {
        for (uint64_t records : {uint64_t{0}, uint64_t{7}, most / 3, most}) {
            char line[128];
            formatProgress(line, sizeof line, records, most, UINT64_MAX, 1e-9, width);
            EXPECT_LE(strlen(line), std::min(width == 0 ? 0u : width - 1, 79u)) << width << ": " << line;
        }
    }
}

// The last line with --progress counts every byte the output got: the
// header, every chunk, a Parquet file's footer, the first piece that goes in
// last, a part's own bytes; as its unit shows them.
TEST(Progress, LastLineShowsTheBytesWritten)
{
    const struct {
        const char* what;
        uint32_t records;
        std::vector<std::string> options;
    } cases[] = {
        {"CSV, no records", 0, {}},
        {"CSV", 10, {}},
        {"CSV without header", 10, {"--header", "none"}},
        {"CSV, four threads", 3000, {"--threads", "4"}},
        {"zstd", 10, {"--compress", "zstd"}},
        {"gzip, no records", 0, {"--compress", "gzip"}},
        {"JSON Lines", 10, {"--to", "jsonl"}},
        {"Parquet", 10, {"--to", "parquet"}},
        {"Parquet with --key", 10, {"--to", "parquet", "--key"}},
        {"Parquet, no records", 0, {"--to", "parquet"}},
        {"Parquet, row groups", 1000, {"--to", "parquet", "--row-group", "100", "--threads", "3"}},
        {"part 2 of 3", 30, {"--shards", "3", "--shard", "2"}},
        {"part 2 of 3, each with its header, zstd", 30, {"--shards", "3", "--shard", "2", "--header", "every", "--compress", "zstd"}},
        {"part 2 of 3 of Parquet", 30, {"--shards", "3", "--shard", "2", "--to", "parquet"}},
        {"standard output", 10, {"--stdout"}},
        {"Parquet to standard output", 10, {"--stdout", "--to", "parquet"}},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.what);
        smallJob job({3, 5, 1000}, one.records);
        const std::string out = job.dir.file("out");
        std::vector<std::string> options = one.options;
        options.insert(options.end(), {"--quiet", "--progress"});
        const bool toStdout = std::find(options.begin(), options.end(), "--stdout") != options.end();
        if (!toStdout) options.insert(options.end(), {"-f", out});
        const programRun run = runTarnwell(job.args(options));
        ASSERT_EQ(run.status, 0) << run.err;
        const uint64_t size = toStdout ? run.out.size() : readFile(out).size();
        ASSERT_GT(size, 0u);
        std::string records = one.records == 30 ? "10" : std::to_string(one.records);
        const std::string shown = "] done: " + records + " records, " + bytesAsShown(size) + " in ";
        EXPECT_NE(run.err.find(shown), std::string::npos) << size << " bytes: " << run.err;
    }
}
