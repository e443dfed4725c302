// Putting into words why a path could not be opened or created.

#include "output/pathReason.h"

#include <sys/stat.h>
#include <sys/statfs.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "text/shown.h"

#ifndef PROC_SUPER_MAGIC
#define PROC_SUPER_MAGIC 0x9fa0
#endif

namespace {

// The directories that path passes through, from the first: "a", "a/b" of
// "a/b/c" (and of "a/b/"); "/x" of "/x/y".
std::vector<std::string> directoriesOf(const std::string& path)
{
    std::vector<std::string> found;
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
        if (slash > 0 && path[slash - 1] != '/') found.push_back(path.substr(0, slash));
    return found;
}

// The first directory on the way that does not exist; empty when all do.
std::string firstMissing(const std::string& path)
{
    for (const std::string& directory : directoriesOf(path)) {
        struct stat status;
        if (stat(directory.c_str(), &status) != 0) return errno == ENOENT ? directory : std::string();
    }
    return {};
}

// The first name on the way that is not a directory; empty when none is.
std::string firstNotDirectory(const std::string& path)
{
    for (const std::string& directory : directoriesOf(path)) {
        struct stat status;
        if (stat(directory.c_str(), &status) != 0) return {};
        if (!S_ISDIR(status.st_mode)) return directory;
    }
    return {};
}

// The descriptor that a name in /dev/fd or /proc/PID/fd stands for; empty
// when the name is not one of those.
std::string descriptorNamed(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return {};
    const std::string number = path.substr(slash + 1);
    if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos) return {};
    struct statfs system;
    if (statfs(path.substr(0, slash).c_str(), &system) != 0 || system.f_type != PROC_SUPER_MAGIC) return {};
    return number;
}

std::string missingReason(const std::string& path)
{
    const std::string missing = firstMissing(path);
    if (!missing.empty()) return "the directory " + shownBytes(missing) + " does not exist";
    const std::string descriptor = descriptorNamed(path);
    if (!descriptor.empty()) return "descriptor " + descriptor + " is not open";
    return "it does not exist";
}

// The system's words for error, begun in lower case to go after the name.
std::string systemWords(int error)
{
    std::string words = strerror(error);
    if (!words.empty() && words[0] >= 'A' && words[0] <= 'Z') words[0] = static_cast<char>(words[0] - 'A' + 'a');
    return words;
}

std::string reasonOf(const std::string& path, int error)
{
    if (path.empty()) return "the name is empty";
    if (error == ENOENT) return missingReason(path);
    if (error == EISDIR) return "it is a directory";
    if (error == ENOTDIR) {
        const std::string plain = firstNotDirectory(path);
        if (!plain.empty()) return shownBytes(plain) + " is not a directory";
    }
    return systemWords(error);
}

}  // namespace

std::string whyPathFailed(const std::string& path, int error)
{
    std::string said(1, '(');
    said += reasonOf(path, error);
    said += ')';
    return said;
}
