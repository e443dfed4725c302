// Where the dataset goes and what a run leaves there, however it ends: a
// regular file takes the output name only when it is whole, so an interrupted
// or failed run leaves nothing at the name and an existing dataset stays whole
// until a complete one replaces it; what cannot be renamed is written in place.

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "runProgram.h"
#include "unpack.h"

namespace {

const std::string program = TARNWELL_PROGRAM;
const std::string partialTag = ".tarnwell-partial-";
// What stands in the room of the first piece until it is written: a line of
// a zero byte, then a quote that nothing closes, then zero bytes.
const std::string unfinishedMark = std::string("\0\n\"", 3) + std::string(13, '\0');


// The names in a directory, hidden ones too.
std::set<std::string> namesIn(const std::string& directory)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) names.insert(entry.path().filename());
    return names;
}

// The names of temporary files in a directory.
std::vector<std::string> partialFiles(const std::string& directory)
{
    std::vector<std::string> found;
    for (const std::string& name : namesIn(directory))
        if (name.find(partialTag) != std::string::npos) found.push_back(name);
    return found;
}

// A domain file and an existing dataset in a scratch directory; the runs
// write a dataset far larger than the existing one.
struct outputJob {
    scratchDir dir;
    const std::vector<uint32_t> cards{2, 5, 10, 1000};
    const std::string older = expectedDataset({7, 7}, 50);  // not what any run here writes
    outputJob() { writeFile(dir.file("domains"), domainText(cards)); }
    std::string args(const std::string& records, const std::string& more) const
    {
        return "-a 4 -c " + shellQuoted(dir.file("domains")) + " -r " + records + " " + more;
    }
    // A shell command line of a run in the directory.
    std::string command(const std::string& records, const std::string& more) const
    {
        // Not "&&": what follows may put the run in the background, and only the run.
        return "cd " + shellQuoted(dir.path) + " || exit 1; " + shellQuoted(program) + " " + args(records, more);
    }
};

// The prefix that runs a command as an unprivileged user, for whom the
// permissions of files and directories hold; empty when the tests already run
// as one. Null when root cannot drop its privileges here.
const char* const nobody = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ";
bool canRunAsNobody()
{
    return geteuid() != 0 || fileExists("/usr/bin/setpriv");
}
std::string asNobody()
{
    return geteuid() == 0 ? nobody : "";
}

// Starts tarnwell with its standard streams on /dev/null (standard output on
// the file stdoutPath, when given) and the signals that a shell would leave
// to it at their defaults; as an unprivileged user when asked and root.
pid_t startTarnwell(const std::vector<std::string>& args, const std::string& stdoutPath = "", bool unprivileged = false)
{
    std::vector<std::string> all{"tarnwell"};
    if (unprivileged && geteuid() == 0)
        all = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (stdoutPath.empty()) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    else posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ, SIGPIPE}) sigaddset(&defaults, signalNumber);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const std::string started = all[0] == "setpriv" ? "/usr/bin/setpriv" : program;
    if (posix_spawn(&pid, started.c_str(), &actions, &attributes, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

int waitFor(pid_t pid)
{
    int status;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Waits (up to 20 s) until the file at path holds more than bytes.
bool fileGrows(const std::string& path, off_t bytes = 0)
{
    for (int tries = 0; tries < 20000; ++tries) {
        struct stat status;
        if (stat(path.c_str(), &status) == 0 && status.st_size > bytes) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Waits (up to 20 s) until a temporary file in directory holds some bytes.
bool partialFileGrows(const std::string& directory)
{
    // Past the mark and the room kept for the first piece: a signal that
    // came between the two would find a file of the mark alone.
    constexpr off_t pastTheRoom = 64 << 10;
    for (int tries = 0; tries < 20000; ++tries) {
        for (const std::string& name : partialFiles(directory)) {
            struct stat status;
            if (stat((directory + "/" + name).c_str(), &status) == 0 && status.st_size > pastTheRoom) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// A real signal sent to a real run while it writes: the shell sees the
// signal in the status, and the file system holds at the output name what it
// held before. SIGKILL cannot be caught: it leaves the temporary file, under
// a name that says what it is, and nothing else.
TEST(OutputFile, SignalsLeaveTheOutputNameAsItWas)
{
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGKILL}) {
        for (bool existing : {false, true}) {
            SCOPED_TRACE(std::string(strsignal(signalNumber)) + (existing ? ", existing file" : ", new file"));
            outputJob job;
            const std::string output = job.dir.file("out.csv");
            if (existing) writeFile(output, job.older);
            // Far more than is written before the signal comes: 4294967295 records.
            pid_t pid = startTarnwell({"-a", "4", "-c", job.dir.file("domains"), "-r", "-1", "--threads", "2", "-f",
                                       output});
            ASSERT_GT(pid, 0);
            const bool grew = partialFileGrows(job.dir.path);
            kill(pid, signalNumber);
            EXPECT_EQ(waitFor(pid), 128 + signalNumber);
            ASSERT_TRUE(grew) << "no temporary file appeared";

            std::set<std::string> expected{"domains"};
            if (existing) expected.insert("out.csv");
            const std::vector<std::string> partial = partialFiles(job.dir.path);
            if (signalNumber == SIGKILL) {
                ASSERT_EQ(partial.size(), 1u);
                const std::string named = ".out.csv" + partialTag;
                EXPECT_EQ(partial[0].substr(0, named.size()), named);
                EXPECT_EQ(partial[0].size(), named.size() + 6);
                expected.insert(partial[0]);
                // The header comes last: the leftover does not begin as a dataset does.
                EXPECT_EQ(readFile(job.dir.file(partial[0])).substr(0, 5), unfinishedMark.substr(0, 5));
            }
            EXPECT_EQ(namesIn(job.dir.path), expected);
            if (existing) {
                EXPECT_TRUE(readFile(output) == job.older) << "the existing dataset was changed";
            }
        }
    }
}

// The progress line on a terminal is cleared when a signal ends the run.
TEST(OutputFile, SignalClearsTheProgressLine)
{
    outputJob job;
    const std::string output = job.dir.file("out.csv");
    std::vector<std::string> all{"tarnwell", "-a", "4", "-c", job.dir.file("domains"), "-r", "-1", "--threads", "1",
                                 "-f", output};
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    termios raw{};
    cfmakeraw(&raw);
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    int terminal = -1;
    pid_t pid = forkpty(&terminal, nullptr, &raw, &size);
    if (pid == 0) {
        int nothing = open("/dev/null", O_WRONLY);
        dup2(nothing, STDOUT_FILENO);
        signal(SIGINT, SIG_DFL);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    // Read what reaches the terminal until a progress line shows, then interrupt.
    std::string shown;
    char buffer[4096];
    bool interrupted = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        pollfd ready{terminal, POLLIN, 0};
        if (poll(&ready, 1, 100) > 0) {
            ssize_t got = read(terminal, buffer, sizeof buffer);
            if (got <= 0) break;
            shown.append(buffer, static_cast<size_t>(got));
        }
        if (!interrupted && (shown.find(" records (") != std::string::npos ||
                             std::chrono::steady_clock::now() > deadline)) {
            kill(pid, SIGINT);
            interrupted = true;
        }
    }
    close(terminal);
    EXPECT_EQ(waitFor(pid), 128 + SIGINT);
    ASSERT_NE(shown.find(" records ("), std::string::npos) << "no progress line was drawn";
    const std::string clearing = "\r" + std::string(79, ' ') + "\r";
    ASSERT_GE(shown.size(), clearing.size());
    EXPECT_EQ(shown.substr(shown.size() - clearing.size()), clearing) << "the line was not cleared last";
    EXPECT_EQ(namesIn(job.dir.path), std::set<std::string>{"domains"});
}

// A file that cannot be written whole, under a file-size limit with SIGXFSZ
// as inherited: one line, status 2, nothing left at the name of a new file,
// an existing one whole, a link still a link, and no temporary file; also
// by 8 threads, two of which only write where the machine has 8 cores.
TEST(OutputFile, FileSizeLimitKeepsTheExistingFile)
{
    const struct {
        const char* what;
        bool existing;
        bool throughLink;
        const char* threads = "";
    } cases[] = {
        {"new file", false, false},
        {"existing file", true, false},
        {"existing file through a symbolic link", true, true},
        {"new file, 8 threads", false, false, "--threads 8 "},
        {"existing file, 8 threads", true, false, "--threads 8 "},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.what);
        outputJob job;
        std::filesystem::create_directory(job.dir.file("real"));
        const std::string real = job.dir.file("real/data.csv");
        const std::string named = one.throughLink ? "link.csv" : "real/data.csv";
        if (one.existing) writeFile(real, job.older);
        if (one.throughLink) std::filesystem::create_symlink("real/data.csv", job.dir.file("link.csv"));
        programRun run = runShell("ulimit -f 64 && trap - XFSZ && " + job.command("1000000", one.threads + ("-f " + named)));
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "Cannot write the file: " + named + ": " + strerror(EFBIG) +
                               (one.existing ? " (the existing file was kept)" : "") + "\n");
        EXPECT_EQ(fileExists(real), one.existing);
        if (one.existing) {
            EXPECT_TRUE(readFile(real) == job.older) << "the existing dataset was changed";
        }
        if (one.throughLink) {
            EXPECT_TRUE(std::filesystem::is_symlink(job.dir.file("link.csv")));
        }
        EXPECT_TRUE(partialFiles(job.dir.path).empty());
        EXPECT_TRUE(partialFiles(job.dir.file("real")).empty());
    }
}

// A small file system of its own at path (as root), mounted by mountIt on
// the directory it makes there while the test lives.
struct smallFileSystem {
    std::string path;
    bool mounted = false;
    template <typename mounter>
    smallFileSystem(const std::string& where, mounter mountIt) : path(where)
    {
        std::filesystem::create_directory(path);
        mounted = geteuid() == 0 && mountIt(path);
    }
    smallFileSystem(const smallFileSystem&) = delete;
    smallFileSystem& operator=(const smallFileSystem&) = delete;
    ~smallFileSystem()
    {
        if (mounted) umount2(path.c_str(), MNT_DETACH);
    }
};

// A tmpfs of 4 MB: room for the old dataset but not for the new one beside it.
bool mountTmpfs(const std::string& path)
{
    return mount("tarnwell-test", path.c_str(), "tmpfs", 0, "size=4m") == 0;
}

TEST(OutputFile, FullDiskKeepsTheExistingFile)
{
    outputJob job;
    const smallFileSystem disk(job.dir.file("disk"), mountTmpfs);
    if (!disk.mounted) GTEST_SKIP() << "a tmpfs cannot be mounted here (needs root)";
    const std::string real = disk.path + "/data.csv";
    // An existing dataset of about 2.5 MB on 4 MB, written by the program itself.
    ASSERT_EQ(runShell(job.command("200000", "-f " + shellQuoted(real))).status, 0);
    const std::string existing = readFile(real);
    ASSERT_EQ(existing, expectedDataset(job.cards, 200000));
    std::filesystem::create_symlink(real, job.dir.file("link.csv"));

    for (const std::string& named : {real, job.dir.file("link.csv")}) {
        SCOPED_TRACE(named);
        programRun run = runShell(job.command("400000", "-f " + shellQuoted(named)));
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "Cannot write the file: " + named + ": " + strerror(ENOSPC) +
                               " (the existing file was kept)\n");
        EXPECT_TRUE(readFile(real) == existing) << "the existing dataset was changed";
        EXPECT_EQ(namesIn(disk.path), std::set<std::string>{"data.csv"});
    }
    EXPECT_TRUE(std::filesystem::is_symlink(job.dir.file("link.csv")));

    // Once there is room, it is replaced.
    ASSERT_EQ(runShell(job.command("100000", "-f " + shellQuoted(job.dir.file("link.csv")))).status, 0);
    EXPECT_TRUE(readFile(real) == expectedDataset(job.cards, 100000));
    EXPECT_EQ(namesIn(disk.path), std::set<std::string>{"data.csv"});
}

// A replaced file keeps its permission bits; a new one gets 0666 less the
// umask. A symbolic link (or a chain of them) keeps pointing at the new
// dataset, which is written in the directory of the link's target.
// An ext4 file system of 8 MB in the file path.img beside it, mounted through
// a loop device.
bool mountExt4(const std::string& path)
{
    const std::string image = shellQuoted(path + ".img");
    return runShell("truncate -s 8M " + image + " && mkfs.ext4 -q -F " + image + " && mount -o loop " + image + " " +
                    shellQuoted(path) + " 2>/dev/null")
               .status == 0;
}

// On ext4 a new file's blocks are allocated ahead of the writes: a dataset
// with room to spare, one that leaves less room than the blocks ahead ask
// for, and one that does not fit. The first two are whole and hold no block
// past their end; the third fails as a full disk does, leaving nothing.
TEST(OutputFile, BlocksAllocatedAheadAreLetGo)
{
    outputJob job;
    const smallFileSystem disk(job.dir.file("ext4"), mountExt4);
    if (!disk.mounted) GTEST_SKIP() << "an ext4 image cannot be made and mounted here (needs root, mkfs.ext4, loop)";
    struct sizeCase {
        uint64_t records;
        bool fits;
    };
    for (const sizeCase& size : {sizeCase{40000, true}, sizeCase{480000, true}, sizeCase{700000, false}}) {
        SCOPED_TRACE(size.records);
        const std::string output = disk.path + "/data.csv";
        programRun run = runShell(job.command(std::to_string(size.records), "-f " + shellQuoted(output)));
        if (!size.fits) {
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(run.err, "Cannot write the file: " + output + ": " + strerror(ENOSPC) + "\n");
            EXPECT_EQ(namesIn(disk.path), std::set<std::string>{"lost+found"});
            continue;
        }
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(readFile(output) == expectedDataset(job.cards, size.records)) << "the dataset differs";
        struct stat status{};
        ASSERT_EQ(stat(output.c_str(), &status), 0);
        const int64_t blockBytes = 4096;
        EXPECT_LE(static_cast<int64_t>(status.st_blocks) * 512, (status.st_size + blockBytes - 1) / blockBytes * blockBytes)
            << "blocks are left past the end of the file";
        std::filesystem::remove(output);
    }
}

TEST(OutputFile, ReplacingKeepsLinksAndPermissionBits)
{
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;  // name, what it points at
        const char* named;
        mode_t existingMode;  // 0: no existing file
        mode_t expectedMode;  // under umask 027
    } cases[] = {
        {"new file", {}, "real/data.csv", 0, 0640},
        {"existing file, mode 0600", {}, "real/data.csv", 0600, 0600},
        {"existing file, mode 0664", {}, "real/data.csv", 0664, 0664},
        {"through a relative link", {{"link.csv", "real/data.csv"}}, "link.csv", 0644, 0644},
        {"through two links, one absolute", {{"first.csv", "second.csv"}, {"second.csv", "@/real/data.csv"}},
         "first.csv", 0604, 0604},
        {"a dangling link creates its target", {{"link.csv", "real/data.csv"}}, "link.csv", 0, 0640},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.what);
        outputJob job;
        std::filesystem::create_directory(job.dir.file("real"));
        const std::string real = job.dir.file("real/data.csv");
        if (one.existingMode != 0) {
            writeFile(real, job.older);
            chmod(real.c_str(), one.existingMode);
        }
        for (const auto& [name, target] : one.links) {
            std::string pointed = target[0] == '@' ? job.dir.path + target.substr(1) : target;
            std::filesystem::create_symlink(pointed, job.dir.file(name));
        }
        programRun run = runShell("umask 027 && " + job.command("3000", std::string("-f ") + one.named));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(readFile(real) == expectedDataset(job.cards, 3000));
        struct stat status;
        ASSERT_EQ(stat(real.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, one.expectedMode);
        for (const auto& link : one.links) {
            EXPECT_TRUE(std::filesystem::is_symlink(job.dir.file(link.first))) << link.first;
        }
        EXPECT_EQ(namesIn(job.dir.file("real")), std::set<std::string>{"data.csv"});
    }
}

// Under address-space limits from far too small to enough, with one thread
// and with several: every run either writes the whole dataset or ends with
// the allocation message and status 2, the existing file untouched; never
// an abort, a partial file or a leftover.
TEST(OutputFile, AllocationFailuresLeaveTheOutputAsItWas)
{
    if (sanitized()) GTEST_SKIP() << "the sanitizer reserves more address space than any such limit";
    outputJob job;
    const std::string output = job.dir.file("out.csv");
    const std::string dataset = expectedDataset(job.cards, 200000);
    int failed = 0, written = 0;
    for (const char* threads : {"1", "4"}) {
        for (int limit = 6000; limit <= 40000; limit += 2000) {
            SCOPED_TRACE(std::string("--threads ") + threads + ", ulimit -v " + std::to_string(limit));
            writeFile(output, job.older);
            programRun run = runShell("ulimit -v " + std::to_string(limit) + " && " +
                                      job.command("200000", std::string("--threads ") + threads + " -f out.csv"));
            const bool loaderFailed = run.err.find("error while loading shared libraries") != std::string::npos ||
                                      run.err == "out of memory\n";
            if (run.status == 127 && loaderFailed) {
                // Too small for the program to start at all: the dynamic
                // loader could not map a library, or ran out of memory itself.
                EXPECT_TRUE(readFile(output) == job.older);
            } else if (run.status == 0) {
                ++written;
                EXPECT_EQ(run.err, "");
                EXPECT_TRUE(readFile(output) == dataset) << "the dataset is not whole";
            } else {
                ++failed;
                EXPECT_EQ(run.status, 2);
                EXPECT_EQ(run.err, "Impossibile allocare la memoria necessaria per contenere i dati\n");
                EXPECT_TRUE(readFile(output) == job.older) << "the existing dataset was changed";
            }
            EXPECT_EQ(namesIn(job.dir.path), (std::set<std::string>{"domains", "out.csv"}));
        }
    }
    EXPECT_GT(failed, 0) << "no limit was small enough to fail";
    EXPECT_GT(written, 0) << "no limit was large enough to succeed";
}

// What cannot be renamed over is written in place, never truncated or
// renamed; -f naming the process's own standard output writes through it,
// with the reports on standard error.
TEST(OutputFile, NonRegularOutputsAreWrittenInPlace)
{
    const struct {
        const char* what;
        std::string command;  // after "tarnwell args", in the job's directory
        const char* result;   // the file that must then hold the prefix and the dataset
        std::string prefix;   // what it held before, kept
        bool reportsOnStandardError;
    } cases[] = {
        {"-f /dev/stdout >> app.csv appends", "-f /dev/stdout >> app.csv", "app.csv", "kept\n", true},
        {"-f naming the file that >> opened appends", "-f app.csv >> app.csv", "app.csv", "kept\n", true},
        {"-f /dev/stdout into a pipe: nothing but the dataset", "-f /dev/stdout | cat > piped.csv", "piped.csv", "",
         true},
        {"-f /dev/fd/5 with 5>> app.csv appends", "-f /dev/fd/5 5>> app.csv", "app.csv", "kept\n", false},
        {"a FIFO", "-f fifo & timeout 60 cat fifo > piped.csv; wait", "piped.csv", "", false},
        {"/dev/stdout > a file", "-f /dev/stdout > app.csv", "app.csv", "", true},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.what);
        outputJob job;
        writeFile(job.dir.file("app.csv"), "kept\n");
        ASSERT_EQ(mkfifo(job.dir.file("fifo").c_str(), 0600), 0);
        const std::string records = "30000";
        programRun run = runShell("set -e; " + job.command(records, one.command));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(readFile(job.dir.file(one.result)) == one.prefix + expectedDataset(job.cards, 30000))
            << readFile(job.dir.file(one.result)).substr(0, 100);
        if (one.reportsOnStandardError) {
            EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1),
                      "Generation of the relational dataset (standard output)\n");
        } else {
            EXPECT_EQ(run.err, "");
        }
        struct stat status;
        ASSERT_EQ(lstat(job.dir.file("fifo").c_str(), &status), 0);
        EXPECT_TRUE(S_ISFIFO(status.st_mode));
        EXPECT_TRUE(partialFiles(job.dir.path).empty());
    }

    // A device: written, not replaced.
    outputJob job;
    programRun run = runShell(job.command("1000", "-f /dev/null"));
    EXPECT_EQ(run.status, 0) << run.err;
    struct stat status;
    ASSERT_EQ(stat("/dev/null", &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));
}

// Two runs on one output at once, each on its own temporary file: the last
// one to finish wins with a whole dataset, whatever the timing, and a run
// that fails takes nothing away from the other.
TEST(OutputFile, ConcurrentRunsOnOneOutput)
{
    outputJob job;
    const std::string output = job.dir.file("out.csv");
    const std::string first = expectedDataset(job.cards, 400000, 1);
    const std::string second = expectedDataset(job.cards, 100000, 2);
    for (const char* pause : {"0", "0.02", "0.1"}) {
        SCOPED_TRACE(std::string("second run after ") + pause + " s");
        std::filesystem::remove(output);
        programRun run = runShell("set -e; " + job.command("400000", "--seed 1 -f out.csv") + " > /dev/null & sleep " +
                                  pause + "; " + job.command("100000", "--seed 2 -f out.csv") +
                                  " > /dev/null; wait $!");
        EXPECT_EQ(run.status, 0) << run.err;
        const std::string dataset = readFile(output);
        EXPECT_TRUE(dataset == first || dataset == second) << "neither run's dataset, " << dataset.size() << " bytes";
        EXPECT_EQ(namesIn(job.dir.path), (std::set<std::string>{"domains", "out.csv"}));
    }

    // The second run fails while the first is writing.
    std::filesystem::remove(output);
    programRun run = runShell("(" + job.command("400000", "--seed 1 -f out.csv") + " > /dev/null; echo $? > first) & " +
                              "(ulimit -f 64 && " + job.command("400000", "--seed 2 -f out.csv") +
                              " > /dev/null 2>&1; echo $? > second); wait");
    EXPECT_EQ(readFile(job.dir.file("first")), "0\n");
    EXPECT_EQ(readFile(job.dir.file("second")), "2\n");
    EXPECT_TRUE(readFile(output) == first) << "the first run's dataset is not whole";
}

// The dataset would be written over the domain file itself: refused before
// anything is written, the domain file unchanged.
TEST(OutputFile, DomainFileAsOutputIsRefused)
{
    const struct {
        const char* what;
        std::string domain;  // as -c names it
        std::string output;  // what follows the run's -r
        std::string shown;   // the output as the message names it
    } cases[] = {
        {"the same name", "domains", "-f domains", "domains"},
        {"another name for it", "domains", "-f ./sub/../domains", "./sub/../domains"},
        {"a symbolic link to it", "domains", "-f link", "link"},
        {"a hard link to it", "domains", "-f hard", "hard"},
        {"named through a link", "link", "-f domains", "domains"},
        {"standard output appending to it", "domains", "--stdout >> domains", "(standard output)"},
        {"-f /dev/stdout appending to it", "domains", "-f /dev/stdout >> domains", "(standard output)"},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.what);
        outputJob job;
        std::filesystem::create_directory(job.dir.file("sub"));
        std::filesystem::create_symlink("domains", job.dir.file("link"));
        std::filesystem::create_hard_link(job.dir.file("domains"), job.dir.file("hard"));
        const std::string before = readFile(job.dir.file("domains"));
        programRun run = runShell("cd " + shellQuoted(job.dir.path) + " && " + shellQuoted(program) + " -a 4 -c " +
                                  one.domain + " -r 10 " + one.output);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.substr(run.err.find("Cannot")),
                  "Cannot write the dataset to " + one.shown + ": it is the domain file " + one.domain + "\n");
        EXPECT_EQ(readFile(job.dir.file("domains")), before);
        EXPECT_TRUE(partialFiles(job.dir.path).empty());
    }
}

// A directory that admits no new file, over a file that may be written: the
// file is written in place, and a failure leaves it empty rather than cut
// short. Runs as an unprivileged user, for whom permissions hold.
TEST(OutputFile, DirectoryThatAdmitsNoNewFileIsWrittenInPlace)
{
    outputJob job;
    std::string asUser;
    if (geteuid() == 0) {
        if (!fileExists("/usr/bin/setpriv")) GTEST_SKIP() << "needs setpriv to drop root's privileges";
        asUser = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        chmod(job.dir.path.c_str(), 0755);
    }
    std::filesystem::create_directory(job.dir.file("locked"));
    const std::string output = job.dir.file("locked/out.csv");
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the write fails" : "the write succeeds");
        chmod(job.dir.file("locked").c_str(), 0755);
        writeFile(output, job.older);
        chmod(output.c_str(), 0666);
        chmod(job.dir.file("domains").c_str(), 0644);
        chmod(job.dir.file("locked").c_str(), 0555);
        struct stat before, after;
        ASSERT_EQ(stat(output.c_str(), &before), 0);
        programRun run = runShell(std::string(fails ? "ulimit -f 64 && " : "") + asUser + shellQuoted(program) + " " +
                                  job.args("100000", "-f " + shellQuoted(output)));
        ASSERT_EQ(stat(output.c_str(), &after), 0);
        EXPECT_EQ(before.st_ino, after.st_ino);
        if (fails) {
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(run.err, "Cannot write the file: " + output + ": " + strerror(EFBIG) + "\n");
            EXPECT_EQ(readFile(output), "");
        } else {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_TRUE(readFile(output) == expectedDataset(job.cards, 100000));
        }
        EXPECT_EQ(namesIn(job.dir.file("locked")), std::set<std::string>{"out.csv"});
    }
    chmod(job.dir.file("locked").c_str(), 0755);
}

// Runs script with /bin/sh where renameat2 fails with error, as on a file
// system that has no exchange (or a kernel without the call). Returns the
// shell's status.
int runWithoutRenameat2(const std::string& script, int error)
{
#if defined(__x86_64__)
    const uint32_t arch = AUDIT_ARCH_X86_64;
#elif defined(__i386__)
    const uint32_t arch = AUDIT_ARCH_I386;
#else
    const uint32_t arch = 0;
#endif
    pid_t pid = fork();
    if (pid == 0) {
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<uint32_t>(error) & SECCOMP_RET_DATA)),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            _exit(125);
        execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid > 0 ? waitFor(pid) : -1;
}

// Where the exchange is not supported, the new dataset is renamed over the
// old one: the same outcomes, success or failure.
TEST(OutputFile, WithoutTheExchangeTheFileIsRenamedOver)
{
    for (int error : {EINVAL, ENOSYS}) {
        SCOPED_TRACE(strerror(error));
        outputJob job;
        const std::string output = job.dir.file("out.csv");
        writeFile(output, job.older);
        const std::string report = " > /dev/null 2> err.txt";
        int status = runWithoutRenameat2(job.command("20000", "-f out.csv" + report), error);
        ASSERT_NE(status, 125) << "seccomp is not available here";
        EXPECT_EQ(status, 0) << readFile(job.dir.file("err.txt"));
        EXPECT_TRUE(readFile(output) == expectedDataset(job.cards, 20000));
        EXPECT_EQ(namesIn(job.dir.path), (std::set<std::string>{"domains", "err.txt", "out.csv"}));

        status = runWithoutRenameat2("ulimit -f 64; " + job.command("200000", "-f out.csv" + report), error);
        EXPECT_EQ(status, 2);
        EXPECT_EQ(readFile(job.dir.file("err.txt")), "Cannot write the file: out.csv: " + std::string(strerror(EFBIG)) +
                                                         " (the existing file was kept)\n");
        EXPECT_TRUE(readFile(output) == expectedDataset(job.cards, 20000));
        EXPECT_EQ(namesIn(job.dir.path), (std::set<std::string>{"domains", "err.txt", "out.csv"}));
    }
}

// --sync changes when the bytes reach the disk, not which bytes.
TEST(OutputFile, SyncWritesTheSameDataset)
{
    for (const std::string& how : {std::string("-f out.csv"), std::string("--stdout > out.csv"),
                                   std::string("--stdout | cat > out.csv")}) {
        SCOPED_TRACE(how);
        outputJob job;
        writeFile(job.dir.file("out.csv"), job.older);
        programRun run = runShell(job.command("50000", "--sync " + how));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(readFile(job.dir.file("out.csv")) == expectedDataset(job.cards, 50000));
        EXPECT_EQ(namesIn(job.dir.path), (std::set<std::string>{"domains", "out.csv"}));
    }
}

// What a run killed by SIGKILL leaves, on every way that has a name (the
// temporary file, a file written in place, standard output on a file), does
// not pass for a dataset: the room of the first piece, written last, still
// holds its mark, so a plain file does not begin with its header and a
// compressed one is refused by its decompressor (and by zstd -t or gzip -t).
TEST(OutputFile, KilledRunsLeaveNothingThatPassesForADataset)
{
    if (!canRunAsNobody()) GTEST_SKIP() << "needs setpriv to drop root's privileges";
    const char* const ways[] = {"temporary file", "in place", "standard output on a file"};
    for (const char* way : ways) {
        for (const char* compress : {"none", "zstd", "gzip"}) {
            for (const char* header : {"first", "none"}) {
                SCOPED_TRACE(std::string(way) + ", --compress " + compress + ", --header " + header);
                outputJob job;
                chmod(job.dir.path.c_str(), 0755);
                chmod(job.dir.file("domains").c_str(), 0644);
                const std::string output = job.dir.file("out.csv");
                std::vector<std::string> args{"-a", "4", "-c", job.dir.file("domains"), "-r", "-1", "--threads", "2",
                                              "--compress", compress, "--header", header};
                std::string left = output, toStdout;
                const bool inPlace = std::string(way) == "in place";
                if (std::string(way) == "standard output on a file") {
                    args.push_back("--stdout");
                    toStdout = output;
                } else {
                    args.insert(args.end(), {"-f", output});
                }
                if (inPlace) {
                    writeFile(output, job.older);
                    chmod(output.c_str(), 0666);
                    chmod(job.dir.path.c_str(), 0555);
                }
                pid_t pid = startTarnwell(args, toStdout, inPlace);
                ASSERT_GT(pid, 0);
                bool grew;
                if (std::string(way) == "temporary file") {
                    grew = partialFileGrows(job.dir.path);
                    const std::vector<std::string> partial = partialFiles(job.dir.path);
                    if (partial.size() == 1) left = job.dir.file(partial[0]);
                    grew = grew && fileGrows(left, 4 << 20);
                } else {
                    grew = fileGrows(output, 4 << 20);
                }
                kill(pid, SIGKILL);
                EXPECT_EQ(waitFor(pid), 128 + SIGKILL);
                chmod(job.dir.path.c_str(), 0755);
                ASSERT_TRUE(grew) << "nothing was written";
                const std::string leftover = readFile(left);
                ASSERT_GT(leftover.size(), 4u << 20);
                EXPECT_EQ(leftover.substr(0, 16), unfinishedMark) << "the leftover begins as a dataset does";
                const compressorEntry* kind = nullptr;
                compressorNamed(compress, &kind);
                if (kind == nullptr) continue;
                std::string why;
                unpacked(kind, leftover, &why);
                EXPECT_NE(why, "") << "the leftover decompresses as a whole file";
                const std::string tool = kind == &zstdCompressor ? "zstd" : "gzip";
                programRun tested = runShell("command -v " + tool + " >/dev/null || exit 99; " + tool + " -t -q " +
                                             shellQuoted(left) + " 2>/dev/null");
                if (tested.status != 99) {
                    EXPECT_NE(tested.status, 0) << tool << " -t passes the leftover";
                }
            }
        }
    }
}

// Two runs writing one file in place (its directory admits no new file): the
// second refuses while the first holds its lock, and the first one's dataset
// is whole. A run in place says so before it writes.
TEST(OutputFile, SecondRunInPlaceRefuses)
{
    if (!canRunAsNobody()) GTEST_SKIP() << "needs setpriv to drop root's privileges";
    outputJob job;
    chmod(job.dir.path.c_str(), 0755);
    chmod(job.dir.file("domains").c_str(), 0644);
    std::filesystem::create_directory(job.dir.file("locked"));
    const std::string output = job.dir.file("locked/out.csv");
    writeFile(output, job.older);
    chmod(output.c_str(), 0666);
    chmod(job.dir.file("locked").c_str(), 0555);
    // The first run holds the file: it is stopped once it has begun writing.
    pid_t first = startTarnwell({"-a", "4", "-c", job.dir.file("domains"), "-r", "3000000", "--threads", "1", "-f",
                                 output}, job.dir.file("first.txt"), true);
    ASSERT_GT(first, 0);
    const bool grew = fileGrows(output, 1 << 20);
    kill(first, SIGSTOP);
    programRun second = runShell(asNobody() + shellQuoted(program) + " " + job.args("1000", "--seed 2 -f " + shellQuoted(output)));
    kill(first, SIGCONT);
    EXPECT_EQ(waitFor(first), 0);
    ASSERT_TRUE(grew);
    EXPECT_EQ(second.status, 2);
    EXPECT_EQ(second.err, "Cannot write the file: " + output + ": another run is writing it in place (nothing was written)\n");
    EXPECT_TRUE(readFile(output) == expectedDataset(job.cards, 3000000)) << "the first run's dataset is not whole";
    const std::string said = "Written in place, the directory admitting no new file: " + output +
                             "; a run that fails leaves it empty\n";
    EXPECT_NE(readFile(job.dir.file("first.txt")).find(said), std::string::npos) << readFile(job.dir.file("first.txt"));
    chmod(job.dir.file("locked").c_str(), 0755);
}

// A file written in place in a directory that admits no new file, as its
// owner (the directory another user's): a signal while it is written, on
// whichever thread it lands and with whichever write under way, leaves it
// empty, never long again past its emptied end with a write that was still
// going on. Tried several times on each kind of output, the signal sent at
// different sizes.
TEST(OutputFile, SignalsEmptyAFileWrittenInPlace)
{
    if (!canRunAsNobody()) GTEST_SKIP() << "needs setpriv to drop root's privileges";
    scratchDir dir;
    chmod(dir.path.c_str(), 0755);
    const std::string locked = dir.file("locked");
    std::filesystem::create_directory(locked);
    for (const char* name : {"out.csv", "out.csv.zst", "out.parquet"}) {
        const std::string output = locked + "/" + name;
        for (int attempt = 0; attempt < 8; ++attempt) {
            SCOPED_TRACE(std::string(name) + ", attempt " + std::to_string(attempt + 1));
            chmod(locked.c_str(), 0755);
            writeFile(output, "older\n");
            chmod(output.c_str(), 0666);
            if (geteuid() == 0) chown(output.c_str(), 65534, 65534);
            chmod(locked.c_str(), 0555);
            pid_t pid = startTarnwell({"-a", "10", "--cardinality", "1000", "-r", "100000000", "--threads", "4",
                                       "--quiet", "-f", output}, "", true);
            ASSERT_GT(pid, 0);
            const bool grew = fileGrows(output, off_t{attempt + 1} << 23);
            kill(pid, SIGTERM);
            EXPECT_EQ(waitFor(pid), 128 + SIGTERM);
            ASSERT_TRUE(grew) << "nothing was written";
            struct stat left;
            ASSERT_EQ(stat(output.c_str(), &left), 0);
            EXPECT_EQ(left.st_size, 0) << "the emptied file is long again";
            EXPECT_EQ(namesIn(locked), std::set<std::string>{name});
            chmod(locked.c_str(), 0755);
            std::filesystem::remove(output);
        }
    }
}

// A run that would replace a file while another run writes it in place
// refuses at once, and the other way round: the file is the first run's, and
// its dataset whole. The replacing run is root's, or the directory is opened
// to new files for it.
TEST(OutputFile, ReplacingAndWritingInPlaceExcludeEachOther)
{
    if (!canRunAsNobody()) GTEST_SKIP() << "needs setpriv to drop root's privileges";
    for (bool inPlaceFirst : {true, false}) {
        SCOPED_TRACE(inPlaceFirst ? "written in place, then replaced" : "replaced, then written in place");
        outputJob job;
        chmod(job.dir.path.c_str(), 0755);
        chmod(job.dir.file("domains").c_str(), 0644);
        const std::string mix = job.dir.file("mix");
        std::filesystem::create_directory(mix);
        const std::string output = mix + "/out.csv";
        writeFile(output, job.older);
        chmod(output.c_str(), 0666);
        const std::vector<std::string> first{"-a", "4", "-c", job.dir.file("domains"), "-r", "3000000",
                                             "--threads", "1", "-f", output};
        const std::string secondRun = shellQuoted(program) + " " + job.args("5", "--seed 2 -f " + shellQuoted(output));
        // Closed to new files, the directory makes a run write in place.
        chmod(mix.c_str(), inPlaceFirst ? 0555 : 0755);
        pid_t pid = startTarnwell(first, "", inPlaceFirst);
        ASSERT_GT(pid, 0);
        const bool grew = inPlaceFirst ? fileGrows(output, 1 << 20) : partialFileGrows(mix);
        kill(pid, SIGSTOP);
        programRun second;
        if (inPlaceFirst) {
            if (geteuid() != 0) chmod(mix.c_str(), 0755);
            second = runShell(secondRun);
        } else {
            chmod(mix.c_str(), 0555);
            second = runShell(asNobody() + secondRun);
        }
        chmod(mix.c_str(), 0755);
        kill(pid, SIGCONT);
        EXPECT_EQ(waitFor(pid), 0);
        ASSERT_TRUE(grew);
        EXPECT_EQ(second.status, 2);
        const std::string why = inPlaceFirst ? "another run is writing it in place" : "another run is replacing it";
        EXPECT_EQ(second.err, "Cannot write the file: " + output + ": " + why + " (nothing was written)\n");
        EXPECT_TRUE(readFile(output) == expectedDataset(job.cards, 3000000)) << "the first run's dataset is not whole";
        EXPECT_EQ(namesIn(mix), std::set<std::string>{"out.csv"});
    }
}

// Another user's file in a sticky directory (/tmp) cannot be renamed over,
// and writing it in place would lose it to a run that fails: refused, the
// file as it was.
TEST(OutputFile, AnotherUsersFileInAStickyDirectoryIsRefused)
{
    if (geteuid() != 0 || !fileExists("/usr/bin/setpriv")) GTEST_SKIP() << "needs root, to make another user's file";
    outputJob job;
    chmod(job.dir.path.c_str(), 0755);
    chmod(job.dir.file("domains").c_str(), 0644);
    std::filesystem::create_directory(job.dir.file("sticky"));
    chmod(job.dir.file("sticky").c_str(), 01777);
    const std::string output = job.dir.file("sticky/theirs.csv");
    writeFile(output, job.older);
    chmod(output.c_str(), 0666);
    programRun run = runShell(asNobody() + shellQuoted(program) + " " + job.args("1000", "-f " + shellQuoted(output)));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "Cannot replace the file: " + output +
                           ": it is another user's in a sticky directory, and writing it in place would lose it if the "
                           "run failed (the existing file was kept)\n");
    EXPECT_TRUE(readFile(output) == job.older);
    EXPECT_EQ(namesIn(job.dir.file("sticky")), std::set<std::string>{"theirs.csv"});
}

// A file given for reading, named through /dev/stdin or /dev/fd/N, is not
// reopened for writing: refused, the file as it was.
TEST(OutputFile, DescriptorsOpenForReadingAreRefused)
{
    const struct {
        const char* named;
        const char* redirection;
        int descriptor;
    } cases[] = {
        {"/dev/stdin", "< given.txt", 0},
        {"/dev/fd/3", "3< given.txt", 3},
        {"/proc/self/fd/4", "4< given.txt", 4},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.named);
        outputJob job;
        const std::string given = std::string(200, 'g') + "\n";
        writeFile(job.dir.file("given.txt"), given);
        programRun run = runShell(job.command("100", std::string("-f ") + one.named + " " + one.redirection));
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, std::string("Cannot write the file: ") + one.named + ": descriptor " +
                               std::to_string(one.descriptor) + " is not open for writing\n");
        EXPECT_EQ(readFile(job.dir.file("given.txt")), given);
    }
}

// A descriptor on a regular file that holds data past its position would
// have the dataset written over the start of that data, the rest of it left
// after: refused, the file as it was. At the file's end, appending, or on an
// empty file, the descriptor takes the dataset where it stands.
TEST(OutputFile, DescriptorsWithDataPastTheirPositionAreRefused)
{
    const struct {
        const char* output;       // the run's option
        const char* redirection;  // in the job's directory, of old.csv
        const char* shown;        // the output as the message names it; null: not refused
    } cases[] = {
        {"-f /dev/fd/3", "3<> old.csv", "/dev/fd/3"},
        {"-f /proc/self/fd/4", "4<> old.csv", "/proc/self/fd/4"},
        {"-f /dev/stdout", "1<> old.csv", "(standard output)"},
        {"--stdout", "1<> old.csv", "(standard output)"},
        {"-f /dev/fd/3", "3>> old.csv", nullptr},
        {"-f /dev/fd/3", "3> old.csv", nullptr},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(std::string(one.output) + " " + one.redirection);
        outputJob job;
        const std::string old = expectedDataset({7, 7}, 1000);
        writeFile(job.dir.file("old.csv"), old);
        programRun run = runShell(job.command("2", std::string("--quiet ") + one.output + " " + one.redirection));
        if (one.shown != nullptr) {
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(run.err, std::string("Cannot write the file: ") + one.shown +
                                   ": the file holds data past the descriptor's position (nothing was written)\n");
            EXPECT_TRUE(readFile(job.dir.file("old.csv")) == old) << "the old file was written over";
        } else {
            EXPECT_EQ(run.status, 0) << run.err;
            const std::string kept = std::string(one.redirection).find(">>") != std::string::npos ? old : "";
            EXPECT_TRUE(readFile(job.dir.file("old.csv")) == kept + expectedDataset(job.cards, 2));
        }
    }

    // Another process's descriptor, named through /proc, is opened anew at the file's start.
    {
        outputJob job;
        const std::string old = expectedDataset({7, 7}, 1000);
        writeFile(job.dir.file("old.csv"), old);
        programRun run = runShell("cd " + shellQuoted(job.dir.path) + " && { sleep 60 3<> old.csv & } && " +
                                  shellQuoted(program) + " " + job.args("2", "--quiet -f /proc/$!/fd/3") +
                                  "; status=$?; kill $!; exit $status");
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.substr(0, 29), "Cannot write the file: /proc/");
        const std::string said = ": the file holds data past the descriptor's position (nothing was written)\n";
        EXPECT_TRUE(run.err.size() > said.size() && run.err.substr(run.err.size() - said.size()) == said) << run.err;
        EXPECT_TRUE(readFile(job.dir.file("old.csv")) == old) << "the old file was written over";
    }

    // Where a read has brought the descriptor to the end, the dataset follows the old data.
    outputJob job;
    const std::string old = expectedDataset({7, 7}, 1000);
    writeFile(job.dir.file("old.csv"), old);
    programRun run = runShell("exec 3<> " + shellQuoted(job.dir.file("old.csv")) + " && cat <&3 > /dev/null && " +
                              job.command("2", "--quiet -f /dev/fd/3"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(readFile(job.dir.file("old.csv")) == old + expectedDataset(job.cards, 2));
}

// A file that cannot be created is named as given, on the line that says
// so, and the next line says why, the bytes of a name there shown escaped.
TEST(OutputFile, CreationFailuresSayWhy)
{
    const struct {
        std::string named;  // as -f names it, in the job's directory
        std::string why;
    } cases[] = {
        {"nodir/o.csv", "(the directory nodir does not exist)"},
        {"sub/nodir/deeper/o.csv", "(the directory sub/nodir does not exist)"},
        {"sub", "(it is a directory)"},
        {"loop", "(too many levels of symbolic links)"},
        {"plain/o.csv", "(plain is not a directory)"},
        {"/dev/fd/9", "(descriptor 9 is not open)"},
        {"", "(the name is empty)"},
        {"new\nline/o.csv", "(the directory new\\x0Aline does not exist)"},
        {std::string(300, 'n') + ".csv", "(file name too long)"},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.named);
        outputJob job;
        std::filesystem::create_directory(job.dir.file("sub"));
        std::filesystem::create_symlink("loop2", job.dir.file("loop"));
        std::filesystem::create_symlink("loop", job.dir.file("loop2"));
        writeFile(job.dir.file("plain"), "x\n");
        programRun run = runShell(job.command("2", "--quiet -f " + shellQuoted(one.named)));
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "Cannot create the file: " + one.named + "\n" + one.why + "\n");
    }

    // A directory that admits no new file, and no file there to write in place.
    if (!canRunAsNobody()) GTEST_SKIP() << "needs setpriv to drop root's privileges";
    outputJob job;
    chmod(job.dir.path.c_str(), 0755);
    chmod(job.dir.file("domains").c_str(), 0644);
    std::filesystem::create_directory(job.dir.file("shut"));
    chmod(job.dir.file("shut").c_str(), 0555);
    programRun run = runShell("cd " + shellQuoted(job.dir.path) + " || exit 1; " + asNobody() + shellQuoted(program) +
                              " " + job.args("2", "--quiet -f shut/o.csv"));
    chmod(job.dir.file("shut").c_str(), 0755);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "Cannot create the file: shut/o.csv\n(permission denied)\n");
}

// --sync flushes the directory after the rename; a directory that cannot be
// opened for reading cannot be flushed, and the run says so before it writes
// anything. Without --sync the same directory takes the dataset.
TEST(OutputFile, SyncRefusesADirectoryItCannotFlush)
{
    if (!canRunAsNobody()) GTEST_SKIP() << "needs setpriv to drop root's privileges";
    outputJob job;
    chmod(job.dir.path.c_str(), 0755);
    chmod(job.dir.file("domains").c_str(), 0644);
    const std::string directory = job.dir.file("writeOnly");
    std::filesystem::create_directory(directory);
    chmod(directory.c_str(), 0333);
    const std::string output = directory + "/out.csv";
    programRun run = runShell(asNobody() + shellQuoted(program) + " " + job.args("1000", "--sync -f " + shellQuoted(output)));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "Cannot flush the directory of the file for --sync: " + output +
                           ": the directory cannot be opened for reading\n");
    chmod(directory.c_str(), 0755);
    EXPECT_TRUE(namesIn(directory).empty());
    chmod(directory.c_str(), 0333);
    run = runShell(asNobody() + shellQuoted(program) + " " + job.args("1000", "-f " + shellQuoted(output)));
    EXPECT_EQ(run.status, 0) << run.err;
    chmod(directory.c_str(), 0755);
    EXPECT_TRUE(readFile(output) == expectedDataset(job.cards, 1000));
}

// The temporary files of killed runs are removed by the next run on the same
// name; a live run's (it holds a lock on it), another name's, and names that
// only look alike are not.
TEST(OutputFile, LeftoversOfKilledRunsAreRemoved)
{
    outputJob job;
    const std::string output = job.dir.file("out.csv");
    const std::vector<std::string> longRun{"-a", "4", "-c", job.dir.file("domains"), "-r", "-1", "--threads", "1"};
    auto start = [&](const std::string& named) {
        std::vector<std::string> args = longRun;
        args.insert(args.end(), {"-f", named});
        return startTarnwell(args);
    };
    // A leftover of a killed run on out.csv, and one on other.csv.
    std::set<std::string> removed;
    for (const char* named : {"out.csv", "other.csv"}) {
        pid_t pid = start(job.dir.file(named));
        ASSERT_GT(pid, 0);
        const std::string tag = "." + std::string(named) + partialTag;
        std::string made;
        for (int tries = 0; tries < 20000 && made.empty(); ++tries) {
            for (const std::string& name : partialFiles(job.dir.path))
                if (name.rfind(tag, 0) == 0 && fileGrows(job.dir.file(name))) made = name;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        kill(pid, SIGKILL);
        waitFor(pid);
        ASSERT_NE(made, "");
        if (std::string(named) == "out.csv") removed.insert(made);
    }
    // As a killed run leaves them: one with bytes, one empty for minutes; and
    // an empty one just made, which may be a run's that has not taken its lock yet.
    writeFile(job.dir.file(".out.csv" + partialTag + "Zz09Aa"), "x");
    writeFile(job.dir.file(".out.csv" + partialTag + "emptyA"), "");
    const timespec longAgo[2] = {{time(nullptr) - 600, 0}, {time(nullptr) - 600, 0}};
    utimensat(AT_FDCWD, job.dir.file(".out.csv" + partialTag + "emptyA").c_str(), longAgo, 0);
    writeFile(job.dir.file(".out.csv" + partialTag + "emptyB"), "");
    // Names alike but not a temporary file's: kept.
    for (const char* alike : {".out.csv.tarnwell-partial-ABC", ".out.csv.tarnwell-partial-ABCDEFG",
                              ".out.csv.tarnwell-partial-AB.DEF"})
        writeFile(job.dir.file(alike), "x");
    const std::set<std::string> killed = namesIn(job.dir.path);
    ASSERT_EQ(partialFiles(job.dir.path).size(), 8u);
    removed.insert({".out.csv" + partialTag + "Zz09Aa", ".out.csv" + partialTag + "emptyA"});
    // A live run on out.csv removes the two leftovers of out.csv as it starts.
    pid_t live = start(output);
    ASSERT_GT(live, 0);
    std::string livePartial;
    for (int tries = 0; tries < 20000 && livePartial.empty(); ++tries) {
        for (const std::string& name : partialFiles(job.dir.path))
            if (!killed.count(name) && fileGrows(job.dir.file(name))) livePartial = name;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_NE(livePartial, "");
    kill(live, SIGSTOP);
    std::set<std::string> expected{livePartial};
    for (const std::string& name : killed)
        if (!removed.count(name)) expected.insert(name);
    EXPECT_EQ(namesIn(job.dir.path), expected);
    // A run on out.csv while it lives leaves its file alone.
    programRun run = runShell(job.command("1000", "-f out.csv"));
    EXPECT_EQ(run.status, 0) << run.err;
    expected.insert("out.csv");
    EXPECT_EQ(namesIn(job.dir.path), expected);
    EXPECT_TRUE(readFile(output) == expectedDataset(job.cards, 1000));
    kill(live, SIGKILL);
    kill(live, SIGCONT);
    waitFor(live);
}

}  // namespace
