// The signal handlers that remove what a run created, and what they read.

#include "output/signalCleanup.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>

#include "progress.h"

namespace {

// What the handler removes, set up before it can be needed: a name in a
// directory (the temporary file, or a file written in place once it has been
// emptied), and for a file written in place its descriptor, emptied when the
// name cannot be removed. The handler reads them and nothing else.
std::atomic<int> cleanupDirectory{-1};
std::atomic<const char*> cleanupName{nullptr};
std::atomic<int> cleanupEmptied{-1};

// The handler's own copy of the name, which stays where it is whatever
// becomes of the caller's.
std::string armedName;

// SIGPIPE too: a message to a standard error that is a closed pipe raises it,
// and it must not leave the temporary file behind.
constexpr int cleanedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
constexpr size_t cleanedCount = sizeof cleanedSignals / sizeof cleanedSignals[0];
struct sigaction previousActions[cleanedCount];
bool handlersInstalled[cleanedCount] = {};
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

}  // namespace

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
    for (size_t i = 0; i < cleanedCount; ++i) {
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
    for (size_t i = 0; i < cleanedCount; ++i) {
        if (handlersInstalled[i]) sigaction(cleanedSignals[i], &previousActions[i], nullptr);
        handlersInstalled[i] = false;
    }
    if (fileSizeIgnored) sigaction(SIGXFSZ, &previousFileSizeAction, nullptr);
    fileSizeIgnored = false;
}

void armCleanup(int directory, const std::string& name, int emptied)
{
    cleanupName = nullptr;
    armedName = name;
    cleanupDirectory = directory;
    cleanupEmptied = emptied;
    cleanupName = armedName.c_str();
}

const char* takeCleanupName()
{
    const char* name = cleanupName.exchange(nullptr);
    cleanupEmptied = -1;
    return name;
}

void disarmCleanup()
{
    cleanupName = nullptr;
    cleanupEmptied = -1;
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
