/* Times one command, or one command piped into another, and gives the peak resident memory of the
 * first. bench/measure.py cannot take that figure from a child of its own: Linux carries the peak of
 * the process that forks over into the child's ru_maxrss, so every child of Python would show at
 * least Python's ~14 MiB. A child of this small program starts from about 1 MiB.
 *
 *   timerun RESULT_FILE CMD [ARG...] [ '|' CMD2 [ARG...] ]
 *
 * Standard input, output and error are the program's own (the second command, if any, reads the
 * first one's output). RESULT_FILE gets "wall_seconds maxrss_kib status1 status2": the time from
 * the first fork until both commands have ended, the first command's ru_maxrss, and the statuses
 * as a shell gives them (128 + signal; status2 is 0 with one command). Exits 1 only on a fault of
 * its own (no fork, no such command): a command's failure is for the caller to judge. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static int shellStatus(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

static pid_t start(char** argv, int in, int out)
{
    pid_t pid = fork();
    if (pid != 0) return pid;
    if (in >= 0 && dup2(in, STDIN_FILENO) < 0) _exit(127);
    if (out >= 0 && dup2(out, STDOUT_FILENO) < 0) _exit(127);
    execvp(argv[0], argv);
    fprintf(stderr, "timerun: cannot run %s: %s\n", argv[0], strerror(errno));
    _exit(127);
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: timerun RESULT_FILE CMD [ARG...] ['|' CMD2 [ARG...]]\n");
        return 1;
    }
    char** first = argv + 2;
    char** second = NULL;
    for (int i = 2; i < argc; ++i)
        if (strcmp(argv[i], "|") == 0) {
            argv[i] = NULL;
            second = argv + i + 1;
            break;
        }
    if (second != NULL && second[0] == NULL) {
        fprintf(stderr, "timerun: nothing after '|'\n");
        return 1;
    }
    FILE* result = fopen(argv[1], "w");
    if (result == NULL) {
        fprintf(stderr, "timerun: cannot create %s: %s\n", argv[1], strerror(errno));
        return 1;
    }

    int ends[2] = {-1, -1};
    if (second != NULL && pipe2(ends, O_CLOEXEC) != 0) {
        fprintf(stderr, "timerun: no pipe: %s\n", strerror(errno));
        return 1;
    }
    struct timespec began, ended;
    clock_gettime(CLOCK_MONOTONIC, &began);
    pid_t one = start(first, -1, ends[1]);
    pid_t two = second != NULL ? start(second, ends[0], -1) : 0;
    if (one < 0 || two < 0) {
        fprintf(stderr, "timerun: cannot fork: %s\n", strerror(errno));
        return 1;
    }
    if (second != NULL) {
        close(ends[0]);
        close(ends[1]);
    }
    int status1 = 0, status2 = 0;
    struct rusage usage1, usage2;
    if (wait4(one, &status1, 0, &usage1) < 0 || (second != NULL && wait4(two, &status2, 0, &usage2) < 0)) {
        fprintf(stderr, "timerun: wait4: %s\n", strerror(errno));
        return 1;
    }
    clock_gettime(CLOCK_MONOTONIC, &ended);
    double wall = (double)(ended.tv_sec - began.tv_sec) + (double)(ended.tv_nsec - began.tv_nsec) / 1e9;
    fprintf(result, "%.6f %ld %d %d\n", wall, usage1.ru_maxrss, shellStatus(status1),
            second != NULL ? shellStatus(status2) : 0);
    return fclose(result) == 0 ? 0 : 1;
}
