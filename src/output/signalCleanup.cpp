// The signal handlers that remove what a run created, and what they read.

#include "output/signalCleanup.h"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

#include "progress.h"

namespace {

// SIGPIPE too: a message to a standard error that is a closed pipe raises it,
// and it must not leave the temporary file behind.
constexpr int cleanedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
constexpr size_t cleanedCount = sizeof cleanedSignals / sizeof cleanedSignals[0];

// What the handler removes: a name in a directory (the temporary file, or a
// file written in place once it has been emptied), and for a file written in
// place its descriptor, emptied when the name cannot be removed.
struct armedCleanup {
    int directory = -1;
    const char* name = nullptr;
    int emptied = -1;
};

// The count of guarded writes under way, and this bit once the handler lets
// no more begin.
constexpr unsigned writesStopped = 1u << 31;

// Everything of the clean-up, in one place: what the handler removes, set up
// before it can be needed, and the actions that the handlers replaced. The
// handler reads only the atomics and the record that armed points at.
struct cleanupState {
    // Taken whole by whichever of the handler and the run comes first.
    std::atomic<const armedCleanup*> armed{nullptr};
    armedCleanup record;
    // The handler's own copy of the name, which stays where it is whatever
    // becomes of the caller's.
    std::string armedName;
    std::atomic<unsigned> writes{0};
    // Set by the first handler to run: a signal on another thread meanwhile
    // must not end the process before that one's clean-up is done.
    std::atomic<bool> handling{false};
    // The actions found at installSignalHandlers, put back by restoreSignalHandlers.
    struct sigaction previousActions[cleanedCount];
    bool handlersInstalled[cleanedCount] = {};
    struct sigaction previousFileSizeAction;
    bool fileSizeIgnored = false;
};

// One per process, as the handlers are.
cleanupState cleanup;

// The cleaned signals, as a set.
sigset_t cleanedSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signalNumber : cleanedSignals) sigaddset(&set, signalNumber);
    return set;
}

// Stops the guarded writes, waits for those under way (none of them on this
// thread, which holds the signals back while it writes) and empties fd. A
// write that had already entered the kernel when the file was emptied would
// land past the new end and make the file long again.
void emptyOnceWritesStop(int fd)
{
    cleanup.writes.fetch_or(writesStopped);
    while ((cleanup.writes.load() & ~writesStopped) != 0) {
        const timespec shortWhile{0, 100000};
        nanosleep(&shortWhile, nullptr);
    }
    if (ftruncate(fd, 0) != 0) {
        // Nothing more can be done from here.
    }
}

void onSignal(int signalNumber)
{
    // Another thread's handler is cleaning up, and the process dies of its signal.
    if (cleanup.handling.exchange(true))
        for (;;) pause();
    const armedCleanup* armed = cleanup.armed.exchange(nullptr);
    if (armed != nullptr && unlinkat(armed->directory, armed->name, 0) != 0 && armed->emptied >= 0)
        emptyOnceWritesStop(armed->emptied);
    clearProgressAfterSignal();
    // The shell is to see the signal itself, status 128 + its number.
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

}  // namespace

void installSignalHandlers()
{
    if (!cleanup.fileSizeIgnored) {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        cleanup.fileSizeIgnored = sigaction(SIGXFSZ, &ignore, &cleanup.previousFileSizeAction) == 0;
    }
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : cleanedSignals) sigaddset(&action.sa_mask, signalNumber);
    for (size_t i = 0; i < cleanedCount; ++i) {
        if (cleanup.handlersInstalled[i]) continue;
        struct sigaction current;
        if (sigaction(cleanedSignals[i], nullptr, &current) != 0) continue;
        // A signal that was ignored when the run started (nohup, a
        // background job) stays ignored.
        if (current.sa_handler == SIG_IGN) continue;
        cleanup.handlersInstalled[i] = sigaction(cleanedSignals[i], &action, &cleanup.previousActions[i]) == 0;
    }
}

void restoreSignalHandlers()
{
    for (size_t i = 0; i < cleanedCount; ++i) {
        if (cleanup.handlersInstalled[i]) sigaction(cleanedSignals[i], &cleanup.previousActions[i], nullptr);
        cleanup.handlersInstalled[i] = false;
    }
    if (cleanup.fileSizeIgnored) sigaction(SIGXFSZ, &cleanup.previousFileSizeAction, nullptr);
    cleanup.fileSizeIgnored = false;
}

void armCleanup(int directory, const std::string& name, int emptied)
{
    cleanup.armed = nullptr;
    cleanup.armedName = name;
    cleanup.record = {directory, cleanup.armedName.c_str(), emptied};
    cleanup.armed = &cleanup.record;
}

const char* takeCleanupName()
{
    const armedCleanup* armed = cleanup.armed.exchange(nullptr);
    return armed == nullptr ? nullptr : armed->name;
}

bool cleanupArmed()
{
    return cleanup.armed.load() != nullptr;
}

void disarmCleanup()
{
    cleanup.armed = nullptr;
}

guardedWrite::guardedWrite(bool guard) : guarded(guard)
{
    if (!guarded) return;
    const sigset_t held = cleanedSet();
    pthread_sigmask(SIG_BLOCK, &held, &previous);
    unsigned writes = cleanup.writes.load();
    do {
        // The handler has begun: the process is about to die of its signal.
        while ((writes & writesStopped) != 0) pause();
    } while (!cleanup.writes.compare_exchange_weak(writes, writes + 1));
}

guardedWrite::~guardedWrite()
{
    if (!guarded) return;
    const int error = errno;
    cleanup.writes.fetch_sub(1);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
}

heldSignals::heldSignals()
{
    const sigset_t held = cleanedSet();
    pthread_sigmask(SIG_BLOCK, &held, &previous);
}

heldSignals::~heldSignals()
{
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}
