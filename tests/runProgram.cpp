// Running programs and keeping scratch files for the tests.

#include "runProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

// Starts programs, collects their output and supplies the files and texts that the tests compare.
// The runs all pass through runProgram, which spawns a child on three pipes, feeds and drains them
// in one poll loop and reaps the child after both outputs end. runTarnwell and runShell only put
// the argument list together. A smallJob writes its domain file into a scratch directory, then
// gives the same run as an argument list or as a quoted shell line.
extern char** environ;

argumentVector::argumentVector(const std::vector<std::string>& args) : strings{"tarnwell"}
{
    strings.insert(strings.end(), args.begin(), args.end());
    // Pointers are taken only once strings has its final size: an insertion could move the
    // strings, and a short one keeps its characters inside the object, so earlier pointers would
    // dangle.
    for (std::string& arg : strings) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
}

programRun runProgram(const std::string& program, const std::vector<std::string>& args, const std::string& stdinText)
{
    int inPipe[2], outPipe[2], errPipe[2];
    // O_CLOEXEC keeps the pipe ends themselves out of the child; the copies that dup2 makes as
    // descriptors 0, 1 and 2 lack the flag and survive the exec.
    if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its copies of the write ends, or the reads below would never see the
    // end of the output.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    if (spawned != 0) throw std::runtime_error("cannot start " + program);

    programRun run;
    size_t fed = 0;
    int inFd = inPipe[1];
    // With no text to feed, the child sees end of file at once.
    if (stdinText.empty()) {
        close(inFd);
        inFd = -1;
    }
    bool outOpen = true, errOpen = true;
    char buffer[65536];
    // Both outputs are watched together, so a child that fills one pipe while the other stays
    // silent is still drained.
    while (outOpen || errOpen) {
        pollfd fds[3];
        int n = 0;
        if (outOpen) fds[n++] = {outPipe[0], POLLIN, 0};
        if (errOpen) fds[n++] = {errPipe[0], POLLIN, 0};
        if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
        if (poll(fds, static_cast<nfds_t>(n), -1) < 0) continue;
        for (int i = 0; i < n; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == inFd) {
                ssize_t w = write(inFd, stdinText.data() + fed, stdinText.size() - fed);
                if (w > 0) fed += static_cast<size_t>(w);
                // A failed write means that the rest cannot be delivered, so feeding stops without
                // failing the run. After the last byte, closing is what tells the child that its
                // input has ended.
                if (w < 0 || fed == stdinText.size()) {
                    close(inFd);
                    inFd = -1;
                }
                continue;
            }
            ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            // End of file and a read error both retire the stream; the loop ends when the two
            // outputs are retired.
            if (got <= 0) {
                if (fds[i].fd == outPipe[0]) outOpen = false;
                else errOpen = false;
            } else if (fds[i].fd == outPipe[0]) {
                run.out.append(buffer, static_cast<size_t>(got));
            } else {
                run.err.append(buffer, static_cast<size_t>(got));
            }
        }
    }
    // A child may close its outputs with input left unread. Closing here, before waitpid, gives a
    // child that still reads its end of file.
    if (inFd >= 0) close(inFd);
    close(outPipe[0]);
    close(errPipe[0]);
    int status;
    waitpid(pid, &status, 0);
    // An exit with 3 gives 3; a death by SIGKILL (9) gives 137.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

programRun runTarnwell(const std::vector<std::string>& args)
{
    std::vector<std::string> all{"tarnwell"};
    all.insert(all.end(), args.begin(), args.end());
    return runProgram(TARNWELL_PROGRAM, all);
}

std::vector<std::string> programsOfBothTargets()
{
    std::vector<std::string> programs{TARNWELL_PROGRAM};
    const std::string peer = TARNWELL_PEER_PROGRAM;
    if (!peer.empty()) programs.push_back(peer);
    return programs;
}

scratchDir::scratchDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnwell-test-XXXXXX").string();
    // mkdtemp replaces the six X in place, so pattern holds the real directory name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
}

scratchDir::~scratchDir()
{
    // The overload with an error code reports a failed removal there instead of throwing, which
    // would end the process from a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::string readFile(const std::string& path)
{
    // A file that cannot be opened reads as empty text, so a test that must tell the two apart
    // needs fileExists.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& text)
{
    // Earlier content is replaced, and the stream closes on return, so a program started next
    // finds the text in the file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

bool fileExists(const std::string& path)
{
    struct stat status;
    // True for a directory as well; a symbolic link counts only if its target exists.
    return stat(path.c_str(), &status) == 0;
}

std::set<std::string> namesInDirectory(const std::string& directory)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) names.insert(entry.path().filename());
    return names;
}

std::string domainText(const std::vector<uint32_t>& cardinalities)
{
    std::string text;
    for (uint32_t c : cardinalities) text += std::to_string(c) + "\n";
    return text;
}

std::vector<uint32_t> cyclingCardinalities(size_t count, uint32_t period)
{
    std::vector<uint32_t> cards(count);
    // Count 5 and period 3 give 1, 2, 3, 1, 2. The period must not be 0.
    for (size_t i = 0; i < count; ++i) cards[i] = static_cast<uint32_t>(i % period) + 1;
    return cards;
}

std::string summaryLines(const std::string& output, const std::string& attributes, const std::string& records)
{
    return "Generation of the relational dataset " + output + "\nNumber of attributes " + attributes +
           "\nNumber of records " + records + "\n";
}

std::string echoLines(const std::vector<int>& cardinalities)
{
    std::string text;
    for (size_t i = 0; i < cardinalities.size(); ++i)
        text += "Attribute: " + std::to_string(i + 1) + " -> cardinality of the domain: " +
                std::to_string(cardinalities[i]) + "\n";
    return text;
}

std::string shellQuoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        // A single quote cannot be escaped inside single quotes, so the quoting closes, adds an
        // escaped quote and reopens: it's becomes 'it'\''s'.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    out += "'";
    return out;
}

programRun runShell(const std::string& script)
{
    return runProgram("/bin/sh", {"sh", "-c", script});
}

bool mentionsOption(const std::string& text, const std::string& option)
{
    // The search resumes one character on, so a rejected occurrence does not hide a whole word
    // later in the text.
    for (size_t at = text.find(option); at != std::string::npos; at = text.find(option, at + 1)) {
        // The hyphen test keeps -s from being found inside --seed. The casts are needed because
        // isalnum is undefined for negative char values.
        bool startsWord = at == 0 || !(isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '-');
        size_t after = at + option.size();
        bool endsWord = after == text.size() || !isalnum(static_cast<unsigned char>(text[after]));
        if (startsWord && endsWord) return true;
    }
    return false;
}

smallJob::smallJob(std::vector<uint32_t> cardinalities, uint32_t numberOfRecords)
    : cards(std::move(cardinalities)), records(numberOfRecords)
{
    // Reads the member cards, since the parameter has been moved from. dir is declared first in
    // the struct, so the directory exists by now.
    writeFile(dir.file("domains"), domainText(cards));
}

std::vector<std::string> smallJob::args(std::vector<std::string> more) const
{
    std::vector<std::string> all{"-a", std::to_string(cards.size()), "-c", dir.file("domains"), "-r",
                                 std::to_string(records)};
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

std::string smallJob::command(const std::vector<std::string>& more) const
{
    std::string line = shellQuoted(TARNWELL_PROGRAM);
    for (const std::string& arg : args(more)) {
        line += ' ';
        line += shellQuoted(arg);
    }
    return line;
}

::testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected)
{
    if (actual == expected) return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    // Shows up to 40 bytes before the difference: at 100 the excerpt covers bytes 60 to 139, at 10
    // it starts at 0. from never exceeds either size, so substr cannot throw, even where one text
    // is a prefix of the other.
    size_t from = at > 40 ? at - 40 : 0;
    return ::testing::AssertionFailure()
           << "sizes " << actual.size() << " and " << expected.size() << ", first difference at byte " << at
           << "\n  actual:   ..." << actual.substr(from, 80) << "\n  expected: ..." << expected.substr(from, 80);
}
