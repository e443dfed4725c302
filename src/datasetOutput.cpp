#include "datasetOutput.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "progress.h"

#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif
#ifndef PROC_SUPER_MAGIC
#define PROC_SUPER_MAGIC 0x9fa0
#endif

namespace {

// --- Clean-up on signals ---------------------------------------------------------
//
// What the handler removes, set up before it can be needed: a name in a
// directory (the temporary file, or a file written in place once it has been
// emptied), and for a file written in place its descriptor, emptied when the
// name cannot be removed. The handler reads them and nothing else.

std::atomic<int> cleanupDirectory{-1};
std::atomic<const char*> cleanupName{nullptr};
std::atomic<int> cleanupEmptied{-1};

constexpr int cleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previousActions[3];
bool handlersInstalled[3] = {};
struct sigaction previousFileSizeAction;
bool fileSizeIgnored = false;

void onSignal(int signalNumber)
{
    const char* name = cleanupName.exchange(nullptr);
    if (name != nullptr && unlinkat(cleanupDirectory.load(), name, 0) != 0) {
        const int emptied = cleanupEmptied.load();
        if (emptied >= 0 && ftruncate(emptied, 0) != 0) {
            // Nothing more can be done from here.
        }
    }
    clearProgressAfterSignal();
    // The shell is to see the signal itself, status 128 + its number.
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

void installSignalHandlers()
{
    if (!fileSizeIgnored) {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        fileSizeIgnored = sigaction(SIGXFSZ, &ignore, &previousFileSizeAction) == 0;
    }
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : cleanedSignals) sigaddset(&action.sa_mask, signalNumber);
    for (size_t i = 0; i < 3; ++i) {
        if (handlersInstalled[i]) continue;
        struct sigaction current;
        if (sigaction(cleanedSignals[i], nullptr, &current) != 0) continue;
        // A signal that was ignored when the run started (nohup, a
        // background job) stays ignored.
        if (current.sa_handler == SIG_IGN) continue;
        handlersInstalled[i] = sigaction(cleanedSignals[i], &action, &previousActions[i]) == 0;
    }
}

void restoreSignalHandlers()
{
    for (size_t i = 0; i < 3; ++i) {
        if (handlersInstalled[i]) sigaction(cleanedSignals[i], &previousActions[i], nullptr);
        handlersInstalled[i] = false;
    }
    if (fileSizeIgnored) sigaction(SIGXFSZ, &previousFileSizeAction, nullptr);
    fileSizeIgnored = false;
}

// The handler's own copy of the name, which stays where it is whatever
// becomes of the output's.
std::string armedName;

void armCleanup(int directory, const std::string& name, int emptied)
{
    cleanupName = nullptr;
    armedName = name;
    cleanupDirectory = directory;
    cleanupEmptied = emptied;
    cleanupName = armedName.c_str();
}

void disarmCleanup()
{
    cleanupName = nullptr;
    cleanupEmptied = -1;
}

// Holds SIGINT, SIGTERM and SIGHUP back while a file is created and armed
// for clean-up, so that none can come between the two.
struct heldSignals {
    sigset_t previous;
    heldSignals()
    {
        sigset_t held;
        sigemptyset(&held);
        for (int signalNumber : cleanedSignals) sigaddset(&held, signalNumber);
        pthread_sigmask(SIG_BLOCK, &held, &previous);
    }
    ~heldSignals() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
    heldSignals(const heldSignals&) = delete;
    heldSignals& operator=(const heldSignals&) = delete;
};

// --- Names ---------------------------------------------------------------------

std::string directoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The descriptor that a /proc/PID/fd/N link of this process stands for, when
// it is open for writing; -1 otherwise.
int ownDescriptor(const std::string& directory, const std::string& base)
{
    char real[PATH_MAX];
    if (realpath(directory.c_str(), real) == nullptr) return -1;
    const std::string ours = "/proc/" + std::to_string(getpid()) + "/";
    const std::string path = real;
    if (path.compare(0, ours.size(), ours) != 0 || path.size() < 3 || path.compare(path.size() - 3, 3, "/fd") != 0)
        return -1;
    if (base.empty() || base.size() > 9 || base.find_first_not_of("0123456789") != std::string::npos) return -1;
    const int fd = atoi(base.c_str());
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return -1;
    return fd;
}

// Where a name leads once the links of its last component are followed: the
// file that a rename must replace, so that a link keeps pointing at the new
// dataset. A link of /proc (/dev/stdout, /dev/fd/N) names an open file rather
// than a place in a directory and cannot be renamed over.
struct followedName {
    std::string path;
    bool throughProc = false;
    int descriptor = -1;  // this process's descriptor that the /proc link names
};

followedName followLinks(const std::string& name)
{
    followedName followed{name};
    std::vector<char> text(PATH_MAX + 1);
    for (int hop = 0; hop < 40; ++hop) {
        struct stat status;
        if (lstat(followed.path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return followed;
        const std::string directory = directoryOf(followed.path);
        struct statfs system;
        if (statfs(directory.c_str(), &system) == 0 && system.f_type == PROC_SUPER_MAGIC) {
            followed.throughProc = true;
            followed.descriptor = ownDescriptor(directory, baseOf(followed.path));
            return followed;
        }
        const ssize_t length = readlink(followed.path.c_str(), text.data(), text.size());
        if (length < 0 || static_cast<size_t>(length) >= text.size()) return followed;
        const std::string linked(text.data(), static_cast<size_t>(length));
        followed.path = linked[0] == '/' ? linked : directory + "/" + linked;
    }
    return followed;  // a loop of links: opening it reports the failure
}

// A name under which the temporary file says what it is: the target's name
// (its first 200 bytes, so that the whole stays within a file name's limit),
// hidden, with a random tail.
std::string temporaryName(const std::string& target)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    uint64_t bits = 0;
    if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
        timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        bits = (static_cast<uint64_t>(now.tv_nsec) << 20) ^ static_cast<uint64_t>(now.tv_sec) ^
               (static_cast<uint64_t>(getpid()) << 40);
    }
    std::string name(1, '.');
    name.append(target, 0, 200);
    name += ".tarnwell-partial-";
    for (int i = 0; i < 6; ++i) {
        name += letters[bits % 62];
        bits /= 62;
    }
    return name;
}

[[noreturn]] void cannotCreate(const std::string& name)
{
    fprintf(stderr, "Cannot create the file: %s\n", name.c_str());
    exit(2);
}

// A pipe's own buffer holds 64 KiB; writes of a whole chunk go through far
// fewer wake-ups of both ends when it holds a chunk or more. Only a hint.
void widenPipe(int fd)
{
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISFIFO(status.st_mode)) return;
    for (int size = 1 << 22; size >= 1 << 18; size >>= 1)
        if (fcntl(fd, F_SETPIPE_SZ, size) >= 0) return;
}

// The directory that will hold the temporary file; opened for reading where
// it may be, so that --sync can flush it.
int openDirectory(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fd = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return fd;
}

// Where a rename in a sticky directory (/tmp) is refused: a file that is
// neither this user's nor in this user's directory.
bool renameRefused(const struct stat& directory, const struct stat& target)
{
    const uid_t user = geteuid();
    return (directory.st_mode & S_ISVTX) != 0 && user != 0 && target.st_uid != user && directory.st_uid != user;
}

// Removes what this run created: its temporary file, or a file written in
// place once it was emptied. Never anything else.
void removeWhatWasCreated(datasetOutput& output)
{
    const char* name = cleanupName.exchange(nullptr);
    if (name != nullptr && unlinkat(output.directory, name, 0) != 0 && output.how == datasetOutput::way::inPlace) {
        if (ftruncate(output.fd, 0) != 0) {
            // Neither removed nor emptied: nothing more to try.
        }
    }
    cleanupEmptied = -1;
}

int renameExchange(int directory, const char* from, const char* to)
{
#if defined(SYS_renameat2)
    return static_cast<int>(syscall(SYS_renameat2, directory, from, directory, to, RENAME_EXCHANGE));
#else
    errno = ENOSYS;
    return -1;
#endif
}

void openAsStream(datasetOutput& output, int fd)
{
    output.how = datasetOutput::way::stream;
    output.fd = fd;
    widenPipe(fd);
    installSignalHandlers();
}

// Opens what cannot be renamed over, to be written as it comes: one of this
// process's descriptors named through /proc (written through it, where it
// stands and as it was opened, appending say), another /proc link, a FIFO, a
// device. Returns false for a regular file or a free name.
bool openUnrenamable(datasetOutput& output, const followedName& followed, const struct stat* target)
{
    int fd;
    if (followed.descriptor >= 0) {
        fd = fcntl(followed.descriptor, F_DUPFD_CLOEXEC, 3);
    } else if (followed.throughProc || (target != nullptr && !S_ISREG(target->st_mode))) {
        fd = open(followed.path.c_str(), O_WRONLY | O_CLOEXEC);
    } else {
        return false;
    }
    if (fd < 0) cannotCreate(output.name);
    openAsStream(output, fd);
    return true;
}

// Creates the temporary file and arms its removal; false (errno set) when
// the directory admits no new file. A replaced file's permission bits come
// at the end: until then only this user may read the new one. A new file
// gets the usual 0666 less the umask.
bool createTemporary(datasetOutput& output)
{
    const mode_t created = output.targetExists ? 0600 : 0666;
    for (int attempt = 0; attempt < 100; ++attempt) {
        output.temporary = temporaryName(output.target);
        output.fd = openat(output.directory, output.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                           created);
        if (output.fd >= 0) {
            output.how = datasetOutput::way::replaced;
            armCleanup(output.directory, output.temporary, -1);
            return true;
        }
        if (errno != EEXIST) break;
    }
    output.temporary.clear();
    return false;
}

}  // namespace

bool namesStandardOutput(const std::string& filename)
{
    struct stat named, out;
    if (stat(filename.c_str(), &named) != 0 || fstat(STDOUT_FILENO, &out) != 0) return false;
    // A device has no place to write at nor an end to append to: opening it
    // again writes where descriptor 1 would.
    if (S_ISCHR(out.st_mode) || S_ISBLK(out.st_mode)) return false;
    const int flags = fcntl(STDOUT_FILENO, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return false;
    return named.st_dev == out.st_dev && named.st_ino == out.st_ino;
}

void refuseDomainFileAsOutput(const std::string& filename, bool toStdout, const std::string& fileCardAttrs)
{
    struct stat domain, out;
    // Only a regular domain file can be overwritten; a terminal or a pipe
    // may well be both where the cardinalities come from and the output.
    if (stat(fileCardAttrs.c_str(), &domain) != 0 || !S_ISREG(domain.st_mode)) return;
    if ((toStdout ? fstat(STDOUT_FILENO, &out) : stat(filename.c_str(), &out)) != 0) return;
    if (domain.st_dev != out.st_dev || domain.st_ino != out.st_ino) return;
    fprintf(stderr, "Cannot write the dataset to %s: it is the domain file %s\n",
            toStdout ? "(standard output)" : filename.c_str(), fileCardAttrs.c_str());
    exit(2);
}

datasetOutput openOutput(const std::string& filename, bool toStdout, bool sync)
{
    datasetOutput output;
    output.sync = sync;
    if (toStdout) {
        output.name = "(standard output)";
        openAsStream(output, STDOUT_FILENO);
        return output;
    }
    output.name = filename;
    const followedName followed = followLinks(filename);
    struct stat target;
    const bool exists = stat(followed.path.c_str(), &target) == 0;
    if (!exists && errno != ENOENT) cannotCreate(filename);
    if (openUnrenamable(output, followed, exists ? &target : nullptr)) return output;

    output.target = baseOf(followed.path);
    if (output.target.empty()) cannotCreate(filename);
    output.directory = openDirectory(directoryOf(followed.path));
    struct stat directory;
    if (output.directory < 0 || fstat(output.directory, &directory) != 0) cannotCreate(filename);
    if (exists) {
        // A file this run could not have written in place is not replaced either.
        if (faccessat(output.directory, output.target.c_str(), W_OK, AT_EACCESS) != 0) cannotCreate(filename);
        output.targetExists = true;
        output.owner = target.st_uid;
        output.group = target.st_gid;
        output.mode = target.st_mode & 07777;
        output.hadContent = target.st_size > 0;
    }

    heldSignals held;
    installSignalHandlers();
    if (!exists || !renameRefused(directory, target)) {
        if (createTemporary(output)) return output;
        // Only a directory that admits no new file, over a file that may
        // be written, leads to writing in place.
        if (!exists || (errno != EACCES && errno != EPERM)) cannotCreate(filename);
    }
    output.fd = openat(output.directory, output.target.c_str(), O_WRONLY | O_CLOEXEC);
    if (output.fd < 0) cannotCreate(filename);
    output.how = datasetOutput::way::inPlace;
    return output;
}

void beginOutput(datasetOutput& output)
{
    if (output.how != datasetOutput::way::inPlace) return;
    // From here on the old bytes are gone; what is written is removed
    // again if the run fails.
    armCleanup(output.directory, output.target, output.fd);
    // Emptying a file that is already empty is not free: on ext4 it marks
    // the file so that closing it forces its blocks out to the disk.
    if (output.hadContent && ftruncate(output.fd, 0) != 0) failOutput(output, errno);
}

int writeOutput(datasetOutput& output, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t written = write(output.fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return 0;
}

void failOutput(datasetOutput& output, int error)
{
    // A reader that went away ends the run without a word, as a pipeline expects.
    if (error != EPIPE) {
        const bool kept = output.how == datasetOutput::way::replaced && output.targetExists;
        fprintf(stderr, "Cannot write the file: %s: %s%s\n", output.name.c_str(), strerror(error),
                kept ? " (the existing file was kept)" : "");
    }
    removeWhatWasCreated(output);
    exit(2);
}

void failCompression(datasetOutput& output, const char* reason)
{
    fprintf(stderr, "Cannot compress the file: %s: %s\n", output.name.c_str(), reason);
    removeWhatWasCreated(output);
    exit(2);
}

void finishOutput(datasetOutput& output)
{
    if (output.how == datasetOutput::way::stream) {
        // A pipe or a device cannot be flushed, nor needs to be.
        if (output.sync && fdatasync(output.fd) != 0 && errno != EINVAL && errno != EROFS)
            failOutput(output, errno);
        if (output.fd != STDOUT_FILENO && close(output.fd) != 0) failOutput(output, errno);
        restoreSignalHandlers();
        return;
    }
    if (output.sync && fdatasync(output.fd) != 0) failOutput(output, errno);
    if (output.how == datasetOutput::way::replaced && output.targetExists) {
        // The owner where this user may give it, then the permission bits
        // (a change of owner clears the set-user-ID bit).
        if (fchown(output.fd, output.owner, output.group) != 0 && fchown(output.fd, static_cast<uid_t>(-1), output.group) != 0) {
            // Left to this user: only root may give a file away.
        }
        if (fchmod(output.fd, output.mode) != 0) failOutput(output, errno);
    }
    if (close(output.fd) != 0) failOutput(output, errno);

    if (output.how == datasetOutput::way::replaced) {
        const char* temporary = output.temporary.c_str();
        const char* target = output.target.c_str();
        bool exchanged = false;
        if (output.targetExists) {
            // Swapped rather than renamed over: on ext4 a rename over an
            // existing file forces the new file's blocks out to the disk
            // first, which would hold the run to the disk's speed. After the
            // swap the old file stands at the temporary name, still armed
            // for removal.
            if (renameExchange(output.directory, temporary, target) == 0) {
                exchanged = true;
            } else if (errno != EINVAL && errno != ENOSYS && errno != ENOENT && errno != EOPNOTSUPP) {
                failOutput(output, errno);
            }
        }
        if (!exchanged) {
            if (renameat(output.directory, temporary, output.directory, target) != 0) failOutput(output, errno);
            disarmCleanup();
        } else {
            // Taken from the handler first, so that exactly one of the two removes it.
            const char* old = cleanupName.exchange(nullptr);
            if (old != nullptr && unlinkat(output.directory, old, 0) != 0) {
                fprintf(stderr, "Cannot remove the replaced file: %s: %s\n", output.name.c_str(), strerror(errno));
                exit(2);
            }
            disarmCleanup();
        }
    } else {
        disarmCleanup();
    }
    // For a dataset that must survive a power cut, its name too.
    if (output.sync && fsync(output.directory) != 0 && errno != EBADF && errno != EINVAL) {
        fprintf(stderr, "Cannot write the file: %s: %s\n", output.name.c_str(), strerror(errno));
        exit(2);
    }
    close(output.directory);
    output.directory = -1;
    restoreSignalHandlers();
}

void abandonOutput(datasetOutput& output)
{
    removeWhatWasCreated(output);
    exit(2);
}
