#include "datasetOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A pipe's own buffer holds 64 KiB; writes of a whole chunk go through far
// fewer wake-ups of both ends when it holds a chunk or more. Only a hint.
void widenPipe(int fd)
{
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISFIFO(status.st_mode)) return;
    for (int size = 1 << 22; size >= 1 << 18; size >>= 1)
        if (fcntl(fd, F_SETPIPE_SZ, size) >= 0) return;
}

}  // namespace

datasetOutput openOutput(const std::string& filename, bool toStdout)
{
    datasetOutput output;
    if (toStdout) {
        output.fd = STDOUT_FILENO;
        output.name = "(standard output)";
        output.toStdout = true;
    } else {
        output.fd = open(filename.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (output.fd < 0) {
            fprintf(stderr, "Cannot create the file: %s\n", filename.c_str());
            exit(2);
        }
        output.name = filename;
        struct stat status;
        output.regular = fstat(output.fd, &status) == 0 && S_ISREG(status.st_mode);
        // Emptying a file that is already empty is not free: on ext4 it marks
        // the file so that closing it forces its blocks out to the disk.
        output.hadContent = output.regular && status.st_size > 0;
    }
    widenPipe(output.fd);
    return output;
}

void beginOutput(datasetOutput& output)
{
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
    if (error != EPIPE) fprintf(stderr, "Cannot write the file: %s: %s\n", output.name.c_str(), strerror(error));
    if (output.regular) unlink(output.name.c_str());
    exit(2);
}

void finishOutput(datasetOutput& output)
{
    if (!output.toStdout && close(output.fd) != 0) failOutput(output, errno);
}

void abandonOutput(datasetOutput&)
{
    exit(2);
}
