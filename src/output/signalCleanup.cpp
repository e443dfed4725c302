// The signal handlers that remove what a run created, and what they read.

#include "output/signalCleanup.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>

#include "progress.h"

namespace {

// SIGPIPE too: a message to a standard error that is a closed pipe raises it,
// and it must not leave the temporary file behind.
constexpr int cleanedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
constexpr size_t cleanedCount = sizeof cleanedSignals / sizeof cleanedSignals[0];

// Everything of the clean-up, in one place: what the handler removes, set up
// before it can be needed, and the actions that the handlers replaced. The
// handler reads the first three members and nothing else.
struct cleanupState {
    // A name in a directory (the temporary file, or a file written in place
    // once it has been emptied), and for a file written in place its
    // descriptor, emptied when the name cannot be removed.
    std::atomic<int> directory{-1};
    std::atomic<const char*> name{nullptr};
    std::atomic<int> emptied{-1};
    // The handler's own copy of the name, which stays where it is whatever
    // becomes of the caller's.
    std::string armedName;
    // The actions found at installSignalHandlers, put back by restoreSignalHandlers.
    struct sigaction previousActions[cleanedCount];
    bool handlersInstalled[cleanedCount] = {};
    struct sigaction previousFileSizeAction;
    bool fileSizeIgnored = false;
};

// One per process, as the handlers are.
cleanupState cleanup;

void onSignal(int signalNumber)
{
    const char* name = cleanup.name.exchange(nullptr);
    if (name != nullptr && unlinkat(cleanup.directory.load(), name, 0) != 0) {
        const int emptied = cleanup.emptied.load();
        if (emptied >= 0 && ftruncate(emptied, 0) != 0) {
            // Nothing more can be done from here.
        }
    }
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
    cleanup.name = nullptr;
    cleanup.armedName = name;
    cleanup.directory = directory;
    cleanup.emptied = emptied;
    cleanup.name = cleanup.armedName.c_str();
}

const char* takeCleanupName()
{
    const char* name = cleanup.name.exchange(nullptr);
    cleanup.emptied = -1;
    return name;
}

void disarmCleanup()
{
    cleanup.name = nullptr;
    cleanup.emptied = -1;
}

heldSignals::heldSignals()
{
    sigset_t held;
    sigemptyset(&held);
    for (int signalNumber : cleanedSignals) sigaddset(&held, signalNumber);
    pthread_sigmask(SIG_BLOCK, &held, &previous);
}

heldSignals::~heldSignals()
{
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}
