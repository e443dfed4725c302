// Opening, writing and finishing the dataset's output: the temporary file and
// its rename, writing in place, standard output and descriptors.

#include "output/datasetOutput.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "output/pathReason.h"
#include "output/signalCleanup.h"

#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif
#ifndef PROC_SUPER_MAGIC
#define PROC_SUPER_MAGIC 0x9fa0
#endif

namespace {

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

// The descriptor that a /proc/PID/fd/N link of this process stands for, and
// whether it is open for reading only; -1 when the link is not one of ours.
int ownDescriptor(const std::string& directory, const std::string& base, bool* readOnly)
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
    if (flags < 0) return -1;
    *readOnly = (flags & O_ACCMODE) == O_RDONLY;
    return fd;
}

// Where a name leads once the links of its last component are followed.
struct followedName {
    std::string path;
    bool throughProc = false;
    int descriptor = -1;  // this process's descriptor that the /proc link names
    bool readOnly = false;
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
            followed.descriptor = ownDescriptor(directory, baseOf(followed.path), &followed.readOnly);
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
std::string temporaryPrefix(const std::string& target)
{
    std::string prefix(1, '.');
    prefix.append(target, 0, 200);
    return prefix + ".tarnwell-partial-";
}

constexpr size_t temporaryTail = 6;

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
    std::string name = temporaryPrefix(target);
    for (size_t i = 0; i < temporaryTail; ++i) {
        name += letters[bits % 62];
        bits /= 62;
    }
    return name;
}

// The line that names the file as given, then the reason, from error and a
// look along path (where the name's links lead).
failure cannotCreate(const std::string& name, const std::string& path, int error)
{
    return failWith(2, "Cannot create the file: " + name + "\n" + whyPathFailed(path, error));
}

// A regular file, not appended to, that holds bytes past where fd stands:
// written there, the dataset would go over the start of them and leave the
// rest after it.
bool holdsDataPastPosition(int fd)
{
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_APPEND) != 0) return false;
    const off_t at = lseek(fd, 0, SEEK_CUR);
    return at >= 0 && at < status.st_size;
}

failure dataPastPosition(const std::string& name)
{
    return failWith(2, "Cannot write the file: " + name +
                           ": the file holds data past the descriptor's position (nothing was written)");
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

// The shared lock on a file to be replaced, held from before the temporary
// file is made until the rename, let go.
void releaseReplacedLock(datasetOutput& output)
{
    if (output.replacedLock >= 0) close(output.replacedLock);
    output.replacedLock = -1;
}

// Removes what this run created: its temporary file, or a file written in
// place once it was emptied. Never anything else. (No write of the output is
// under way: the writes are the failing step's own, or the threads are done.)
void removeWhatWasCreated(datasetOutput& output)
{
    releaseReplacedLock(output);
    if (output.how != datasetOutput::way::inPlace) {
        const char* name = takeCleanupName();
        if (name != nullptr) unlinkat(output.directory, name, 0);
        return;
    }
    // Emptied while still armed, so that a signal meanwhile empties it as
    // well rather than find nothing to do and leave it whole.
    if (cleanupArmed() && unlinkat(output.directory, output.target.c_str(), 0) != 0 && ftruncate(output.fd, 0) != 0) {
        // Neither removed nor emptied: nothing more to try.
    }
    disarmCleanup();
}

// A step that failed with error: removes what the run created (a file
// written in place does not stay behind to pass for a dataset) and says so.
failure outputFailed(datasetOutput& output, int error)
{
    removeWhatWasCreated(output);
    // A reader that went away ends the run without a word, as a pipeline expects.
    if (error == EPIPE) return failWith(2, "");
    const bool kept = output.how == datasetOutput::way::replaced && output.targetExists;
    return failWith(2, "Cannot write the file: " + output.name + ": " + strerror(error) +
                           (kept ? " (the existing file was kept)" : ""));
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

// A regular file that is not appended to can take the first piece last, at
// the place where the run began writing.
bool writableAtOffset(int fd)
{
    struct stat status;
    const int flags = fcntl(fd, F_GETFL);
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && flags >= 0 && (flags & O_APPEND) == 0 &&
           lseek(fd, 0, SEEK_CUR) >= 0;
}

void openAsStream(datasetOutput& output, int fd)
{
    output.how = datasetOutput::way::stream;
    output.fd = fd;
    output.seekable = writableAtOffset(fd);
    widenPipe(fd);
    installSignalHandlers();
}

// The temporary files that killed runs left for this target: named as
// temporaryName names them, not locked (every live writer holds a lock on
// its own), and not one that a writer has only just created and not yet
// locked (an empty file changed within the last minute). A run that is gone
// is the only one that can leave such a file; a live one is never touched.
void removeLeftovers(const datasetOutput& output)
{
    const int listed = openat(output.directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) return;
    DIR* entries = fdopendir(listed);
    if (entries == nullptr) {
        close(listed);
        return;
    }
    const std::string prefix = temporaryPrefix(output.target);
    const time_t now = time(nullptr);
    while (const dirent* entry = readdir(entries)) {
        const std::string name = entry->d_name;
        if (name.size() != prefix.size() + temporaryTail || name.compare(0, prefix.size(), prefix) != 0 ||
            name == output.temporary ||
            name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", prefix.size()) !=
                std::string::npos)
            continue;
        const int fd = openat(output.directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened, named;
        if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && (opened.st_size > 0 || opened.st_mtime < now - 60) &&
            flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            fstatat(output.directory, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
            unlinkat(output.directory, name.c_str(), 0);
        }
        close(fd);
    }
    closedir(entries);
}

// Opens what cannot be renamed over, to be written as it comes: one of this
// process's descriptors named through /proc (written through it, where it
// stands and as it was opened, appending say), another /proc link, a FIFO, a
// device. *opened is false for a regular file or a free name.
failure openUnrenamable(datasetOutput& output, const outputTarget& target, const struct stat* status, bool* opened)
{
    *opened = false;
    int fd;
    if (target.descriptor >= 0 && target.readOnly) {
        // Opening it again for writing, through /proc, would write into a
        // file that was given for reading, over its old bytes.
        return failWith(2, "Cannot write the file: " + output.name + ": descriptor " +
                               std::to_string(target.descriptor) + " is not open for writing");
    }
    if (target.descriptor >= 0) {
        fd = fcntl(target.descriptor, F_DUPFD_CLOEXEC, 3);
    } else if (target.throughProc || (status != nullptr && !S_ISREG(status->st_mode))) {
        fd = open(target.path.c_str(), O_WRONLY | O_CLOEXEC);
    } else {
        return {};
    }
    if (fd < 0) return cannotCreate(output.name, target.path, errno);
    if (holdsDataPastPosition(fd)) {
        close(fd);
        return dataPastPosition(output.name);
    }
    openAsStream(output, fd);
    *opened = true;
    return {};
}

// Whether blocks are allocated ahead of the writes: on ext4, where a write
// into allocated blocks costs two thirds of one that allocates them as it
// goes (measured, 1 GB of 1 MB writes); elsewhere it may cost more than it
// saves (tmpfs would fill memory with the blocks ahead).
bool reservesAhead(int fd)
{
    constexpr long ext4Magic = 0xEF53;
    struct statfs system;
    return fstatfs(fd, &system) == 0 && system.f_type == ext4Magic;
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
            output.seekable = true;
            output.reserves = reservesAhead(output.fd);
            armCleanup(output.directory, output.temporary, -1);
            // Held while the run lives: the mark that tells a later run's
            // sweep of leftovers that this one is still being written.
            if (flock(output.fd, LOCK_EX | LOCK_NB) != 0) {
                // A file system without locks: the sweep cannot lock it either.
            }
            return true;
        }
        if (errno != EEXIST) break;
    }
    output.temporary.clear();
    return false;
}

// Whether filename names this process's own standard output (the same file
// as descriptor 1, and writable there).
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

// --- Opening a regular file ---------------------------------------------------

// Opens the directory that is to hold the dataset (of a regular file, or of
// a name not yet taken) and takes what the file there is, when there is one
// (existing: its status). Refuses a file this run could not write and
// another user's file in a sticky directory.
failure openTargetDirectory(datasetOutput& output, const outputTarget& target, const struct stat* existing)
{
    output.target = baseOf(target.path);
    // A name that ends in a slash, of a directory that is not there.
    if (output.target.empty()) return cannotCreate(output.name, target.path, ENOENT);
    output.directory = openDirectory(directoryOf(target.path));
    struct stat directory;
    if (output.directory < 0 || fstat(output.directory, &directory) != 0)
        return cannotCreate(output.name, target.path, errno);
    if (existing == nullptr) return {};
    // A file this run could not have written in place is not replaced either.
    if (faccessat(output.directory, output.target.c_str(), W_OK, AT_EACCESS) != 0)
        return cannotCreate(output.name, target.path, errno);
    output.targetExists = true;
    output.owner = existing->st_uid;
    output.group = existing->st_gid;
    output.mode = existing->st_mode & 07777;
    output.hadContent = existing->st_size > 0;
    if (renameRefused(directory, *existing)) {
        // Written in place, another user's file would be lost to a run that
        // fails or is interrupted; it stays as it is.
        return failWith(2, "Cannot replace the file: " + output.name +
                               ": it is another user's in a sticky directory, and writing it in place would lose it "
                               "if the run failed (the existing file was kept)");
    }
    return {};
}

// The temporary file, just created and armed: with --sync its directory must
// be one that can be flushed, as only the name that a rename gives needs and
// a descriptor opened for its path alone cannot be. Said before anything is
// written, so that --sync never ends without the flush it promised. Then the
// leftovers of earlier runs go.
failure settleTemporary(datasetOutput& output)
{
    if (output.sync && (fcntl(output.directory, F_GETFL) & O_PATH) != 0) {
        removeWhatWasCreated(output);
        close(output.fd);
        output.fd = -1;
        return failWith(2, "Cannot flush the directory of the file for --sync: " + output.name +
                               ": the directory cannot be opened for reading");
    }
    removeLeftovers(output);
    return {};
}

// An existing file that the run is to replace: refused while another run
// writes it in place (that run's dataset would be renamed away), else held
// with a shared lock until the rename, so that no run begins to write it in
// place meanwhile. Runs that replace it share the lock: the last to finish wins.
failure lockReplaced(datasetOutput& output)
{
    int fd = openat(output.directory, output.target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) fd = openat(output.directory, output.target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    // A file that cannot be opened cannot be written in place either.
    if (fd < 0) return {};
    if (flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        close(fd);
        return failWith(2, "Cannot write the file: " + output.name +
                               ": another run is writing it in place (nothing was written)");
    }
    output.replacedLock = fd;
    return {};
}

// A file whose directory admits no new file, opened to be written where it
// is (emptied only when writing begins).
failure openInPlace(datasetOutput& output, const std::string& path)
{
    output.fd = openat(output.directory, output.target.c_str(), O_WRONLY | O_CLOEXEC);
    if (output.fd < 0) return cannotCreate(output.name, path, errno);
    output.how = datasetOutput::way::inPlace;
    output.seekable = true;
    // Two runs writing one file in place would mix their datasets, and a run
    // that replaces the file would rename this one's away: this one refuses,
    // and the file is the other's. Those that replace it hold shared locks.
    if (flock(output.fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        const bool replaced = flock(output.fd, LOCK_SH | LOCK_NB) == 0;
        close(output.fd);
        output.fd = -1;
        return failWith(2, "Cannot write the file: " + output.name +
                               (replaced ? ": another run is replacing it" : ": another run is writing it in place") +
                               " (nothing was written)");
    }
    return {};
}

// --- Writing -------------------------------------------------------------------

// The most bytes of one write: less than 2 MiB. A write that spans 2 MiB of
// the file at a 2 MiB boundary lets Linux (6.18, ext4) cache it in a folio
// of 2 MiB, and a virtual machine that hands its free 2 MiB blocks back to
// the host pays for each such folio anew: dd writing 1 GB in pieces of
// 2 MiB took 0.14 s or, at random, 0.67 to 1.7 s, in pieces of 2.6 MB 0.15
// or 0.50 s, in pieces of 2 MiB less 4 KiB 0.15 to 0.17 s every time.
// Parquet's row groups of 2.6 MB at 15 threads took up to 10 times as long.
constexpr size_t mostWriteBytes = (size_t{2} << 20) - 4096;

// Where writeWhole writes: where the descriptor stands, rather than at an offset.
constexpr off_t whereItStands = -1;

// One write of fd, from offset at or where it stands; guarded against the
// signal handler emptying the file while it is under way.
ssize_t writePiece(int fd, const char* data, size_t size, off_t at, bool guarded)
{
    const guardedWrite guard(guarded);
    return at == whereItStands ? write(fd, data, size) : pwrite(fd, data, size, at);
}

// Writes the whole range to the output, from offset at or where it stands,
// in writes of at most mostWriteBytes, each done again when a signal
// interrupts it; returns 0 or the error number.
int writeWhole(const datasetOutput& output, const char* data, size_t size, off_t at)
{
    const int fd = output.fd;
    // A file written in place is emptied by a signal: never while a write is under way.
    const bool guarded = output.how == datasetOutput::way::inPlace;
    while (size > 0) {
        const size_t piece = size < mostWriteBytes ? size : mostWriteBytes;
        const ssize_t written = writePiece(fd, data, piece, at, guarded);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += written;
        size -= static_cast<size_t>(written);
        if (at != whereItStands) at += written;
    }
    return 0;
}

// --- Finishing -----------------------------------------------------------------

// Standard output, a FIFO, a device: flushed for --sync where it can be,
// closed unless it is descriptor 1.
failure finishStream(datasetOutput& output)
{
    // A pipe or a device cannot be flushed, nor needs to be.
    if (output.sync && fdatasync(output.fd) != 0 && errno != EINVAL && errno != EROFS)
        return outputFailed(output, errno);
    if (output.fd != STDOUT_FILENO && close(output.fd) != 0) return outputFailed(output, errno);
    restoreSignalHandlers();
    return {};
}

// A whole file, still open: flushed to the disk for --sync; a replacement
// takes the replaced file's owner (where this user may give it) and then its
// permission bits (a change of owner clears the set-user-ID bit).
failure settleFile(datasetOutput& output)
{
    // The blocks reserved past the end go back: ext4 lets them go when the
    // file is cut at its own size.
    if (output.reservedTo > 0) {
        struct stat written;
        if (fstat(output.fd, &written) != 0 || ftruncate(output.fd, written.st_size) != 0)
            return outputFailed(output, errno);
    }
    if (output.sync && fdatasync(output.fd) != 0) return outputFailed(output, errno);
    if (output.how != datasetOutput::way::replaced || !output.targetExists) return {};
    if (fchown(output.fd, output.owner, output.group) != 0 && fchown(output.fd, static_cast<uid_t>(-1), output.group) != 0) {
        // Left to this user: only root may give a file away.
    }
    if (fchmod(output.fd, output.mode) != 0) return outputFailed(output, errno);
    return {};
}

// After the exchange, the old file at the temporary name, still armed for
// removal: taken from the handler first, so that exactly one of the two
// removes it. (A later run's sweep may have taken it first: it is no longer
// locked.)
failure removeReplaced(datasetOutput& output)
{
    const char* old = takeCleanupName();
    if (old != nullptr && unlinkat(output.directory, old, 0) != 0 && errno != ENOENT)
        return failWith(2, "Cannot remove the replaced file: " + output.name + ": " + strerror(errno));
    disarmCleanup();
    return {};
}

// The closed temporary file takes the target's name; a file written in
// place has it already. Nothing is armed for removal after.
failure giveTargetName(datasetOutput& output)
{
    if (output.how != datasetOutput::way::replaced) {
        disarmCleanup();
        return {};
    }
    const char* temporary = output.temporary.c_str();
    const char* target = output.target.c_str();
    if (output.targetExists) {
        // Swapped rather than renamed over: on ext4 a rename over an
        // existing file forces the new file's blocks out to the disk first,
        // which would hold the run to the disk's speed.
        if (renameExchange(output.directory, temporary, target) == 0) return removeReplaced(output);
        if (errno != EINVAL && errno != ENOSYS && errno != ENOENT && errno != EOPNOTSUPP)
            return outputFailed(output, errno);
    }
    if (renameat(output.directory, temporary, output.directory, target) != 0) return outputFailed(output, errno);
    disarmCleanup();
    return {};
}

// A descriptor closed when it goes out of scope (-1: none).
struct closedAtEnd {
    int fd;
    ~closedAtEnd()
    {
        if (fd >= 0) close(fd);
    }
};

}  // namespace

outputTarget outputTargetOf(bool toStdout, const std::string& filename)
{
    outputTarget target;
    if (toStdout || namesStandardOutput(filename)) {
        target.standardOutput = true;
        target.name = "(standard output)";
        return target;
    }
    target.name = filename;
    const followedName followed = followLinks(filename);
    target.path = followed.path;
    target.throughProc = followed.throughProc;
    target.descriptor = followed.descriptor;
    target.readOnly = followed.readOnly;
    return target;
}

bool isDomainFile(const outputTarget& target, const std::string& fileCardAttrs)
{
    struct stat domain, out;
    // Only a regular domain file can be overwritten; a terminal or a pipe
    // may well be both where the cardinalities come from and the output.
    if (stat(fileCardAttrs.c_str(), &domain) != 0 || !S_ISREG(domain.st_mode)) return false;
    if ((target.standardOutput ? fstat(STDOUT_FILENO, &out) : stat(target.name.c_str(), &out)) != 0) return false;
    return domain.st_dev == out.st_dev && domain.st_ino == out.st_ino;
}

failure openOutput(const outputTarget& target, bool sync, datasetOutput& output)
{
    output = datasetOutput{};
    output.sync = sync;
    output.name = target.name;
    if (target.standardOutput) {
        if (holdsDataPastPosition(STDOUT_FILENO)) return dataPastPosition(output.name);
        openAsStream(output, STDOUT_FILENO);
        return {};
    }
    struct stat status;
    const bool exists = stat(target.path.c_str(), &status) == 0;
    if (!exists && errno != ENOENT) return cannotCreate(output.name, target.path, errno);
    const struct stat* existing = exists ? &status : nullptr;
    bool opened = false;
    if (failure failed = openUnrenamable(output, target, existing, &opened)) return failed;
    if (opened) return {};
    if (failure failed = openTargetDirectory(output, target, existing)) return failed;
    if (exists)
        if (failure failed = lockReplaced(output)) return failed;
    {
        heldSignals held;
        installSignalHandlers();
        if (createTemporary(output)) return settleTemporary(output);
        const int error = errno;
        // Only a directory that admits no new file, over a file that may be
        // written, leads to writing in place.
        if (!exists || (error != EACCES && error != EPERM)) {
            releaseReplacedLock(output);
            return cannotCreate(output.name, target.path, error);
        }
    }
    // Its own lock on the file is taken anew, exclusive.
    releaseReplacedLock(output);
    return openInPlace(output, target.path);
}

failure beginOutput(datasetOutput& output)
{
    if (output.how != datasetOutput::way::inPlace) return {};
    // From here on the old bytes are gone; what is written is removed
    // again if the run fails.
    armCleanup(output.directory, output.target, output.fd);
    // Emptying a file that is already empty is not free: on ext4 it marks
    // the file so that closing it forces its blocks out to the disk.
    if (output.hadContent && ftruncate(output.fd, 0) != 0) return outputFailed(output, errno);
    return {};
}

namespace {

// Blocks ahead of a write where they run out: as many again as the file
// holds, up to reserveAhead, so that a small dataset reserves little and a
// large one reserves once in 64 MiB. Where they cannot be had (a full disk,
// a file-size limit, no support), none are reserved from then on, and the
// writes meet what they would have met.
constexpr off_t reserveAhead = off_t{64} << 20;

void reserveFor(datasetOutput& output, size_t size)
{
    const off_t end = output.at + static_cast<off_t>(size);
    if (!output.reserves || end <= output.reservedTo) return;
    const off_t to = end + std::min(end, reserveAhead);
    if (fallocate(output.fd, FALLOC_FL_KEEP_SIZE, output.reservedTo, to - output.reservedTo) != 0) {
        output.reserves = false;
        return;
    }
    output.reservedTo = to;
}

}  // namespace

failure writeOutput(datasetOutput& output, const char* data, size_t size)
{
    reserveFor(output, size);
    if (int error = writeWhole(output, data, size, whereItStands)) return outputFailed(output, error);
    output.at += static_cast<off_t>(size);
    return {};
}

namespace {

// The next write of ranges from range next, offset bytes into it: as many
// as make up to mostWriteBytes, at most batch.size() of them. Returns how many.
size_t gatherRanges(std::span<const outputRange> ranges, size_t next, size_t offset, std::span<iovec> batch)
{
    size_t count = 0;
    size_t bytes = 0;
    for (size_t i = next; i < ranges.size() && count < batch.size() && bytes < mostWriteBytes; ++i, offset = 0) {
        const size_t take = std::min(ranges[i].size - offset, mostWriteBytes - bytes);
        if (take == 0) continue;
        batch[count++] = {const_cast<char*>(ranges[i].data + offset), take};
        bytes += take;
    }
    return count;
}

// writeWhole's like for ranges: each write done again when a signal
// interrupts it; returns 0 or the error number.
int writeRangesWhole(const datasetOutput& output, std::span<const outputRange> ranges)
{
    const bool guarded = output.how == datasetOutput::way::inPlace;
    iovec batch[64];
    size_t next = 0;
    size_t offset = 0;
    for (;;) {
        const size_t count = gatherRanges(ranges, next, offset, batch);
        if (count == 0) return 0;
        ssize_t written = 0;
        {
            const guardedWrite guard(guarded);
            written = writev(output.fd, batch, static_cast<int>(count));
        }
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // Past the bytes written, and past the ranges that end there.
        for (size_t left = static_cast<size_t>(written); next < ranges.size();) {
            const size_t rest = ranges[next].size - offset;
            if (left < rest) {
                offset += left;
                break;
            }
            left -= rest;
            ++next;
            offset = 0;
        }
    }
}

}  // namespace

failure writeOutputRanges(datasetOutput& output, std::span<const outputRange> ranges)
{
    size_t size = 0;
    for (const outputRange& range : ranges) size += range.size;
    reserveFor(output, size);
    if (int error = writeRangesWhole(output, ranges)) return outputFailed(output, error);
    output.at += static_cast<off_t>(size);
    return {};
}

failure reserveFirstPiece(datasetOutput& output, size_t size)
{
    if (!output.seekable) return {};
    output.firstAt = lseek(output.fd, 0, SEEK_CUR);
    if (output.firstAt < 0) return outputFailed(output, errno);
    // The room begins with a line of one zero byte and a quote that no byte
    // of the data closes, the rest zero bytes: a CSV reader that skips a
    // header line still meets an unterminated field (or a line of the wrong
    // width), and no compressed format begins so.
    static const char unfinished[] = {'\0', '\n', '"'};
    const size_t marked = size < sizeof unfinished ? size : sizeof unfinished;
    if (int error = writeWhole(output, unfinished, marked, output.firstAt)) return outputFailed(output, error);
    if (lseek(output.fd, output.firstAt + static_cast<off_t>(size), SEEK_SET) < 0) return outputFailed(output, errno);
    output.at = output.firstAt + static_cast<off_t>(size);
    return {};
}

failure writeFirstPiece(datasetOutput& output, const char* data, size_t size)
{
    if (int error = writeWhole(output, data, size, output.firstAt)) return outputFailed(output, error);
    return {};
}

failure finishOutput(datasetOutput& output)
{
    if (output.how == datasetOutput::way::stream) return finishStream(output);
    if (failure failed = settleFile(output)) return failed;
    // The lock on the temporary file lasts until the file has its name,
    // through a second descriptor of the same open file: let go at the
    // close, it would let another run's sweep of leftovers take the file
    // between the close and the rename.
    const closedAtEnd lock{output.how == datasetOutput::way::replaced ? fcntl(output.fd, F_DUPFD_CLOEXEC, 3) : -1};
    if (close(output.fd) != 0) return outputFailed(output, errno);
    if (failure failed = giveTargetName(output)) return failed;
    releaseReplacedLock(output);
    // For a dataset that must survive a power cut, its name too; a flush
    // that cannot be done is said, never passed over.
    if (output.sync && output.how == datasetOutput::way::replaced && fsync(output.directory) != 0)
        return failWith(2, "Cannot flush the directory of the file for --sync: " + output.name + ": " +
                               strerror(errno) + " (the dataset has its name)");
    close(output.directory);
    output.directory = -1;
    restoreSignalHandlers();
    return {};
}

void abandonOutput(datasetOutput& output)
{
    removeWhatWasCreated(output);
}
