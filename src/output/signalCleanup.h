// Clean-up on SIGINT, SIGTERM, SIGHUP and SIGPIPE: what the run created (its
// temporary file, or a file written in place once emptied) is removed, the
// progress line cleared, and the process dies of the signal. A file that is
// emptied rather than removed is emptied only once no write of it is under
// way, and none begins after.
#pragma once

#include <signal.h>

#include <string>

// Installs the handlers (a signal that was ignored at start stays ignored),
// and ignores SIGXFSZ, so that a file-size limit is an ordinary write error.
void installSignalHandlers();

// Puts back the actions found at installSignalHandlers.
void restoreSignalHandlers();

// From now on a signal removes name in directory, and, when that fails,
// empties the descriptor emptied (-1: none).
void armCleanup(int directory, const std::string& name, int emptied);

// Takes the armed name from the handler, so that exactly one of the two
// removes it; null when nothing is armed. Leaves nothing armed.
const char* takeCleanupName();

// Whether a signal would now remove (or empty) something.
bool cleanupArmed();

// Nothing is removed on a signal any more.
void disarmCleanup();

// Held around each write of a file that a signal would empty (one written in
// place): the handler waits until no such write is under way before it
// empties the file, and lets none begin after. The cleaned signals are held
// back on this thread meanwhile, so that the handler never waits for a write
// that it interrupted itself; a write that would begin after the handler has
// started waits for the end of the process.
struct guardedWrite {
    bool guarded;
    sigset_t previous;
    explicit guardedWrite(bool guard);
    ~guardedWrite();
    guardedWrite(const guardedWrite&) = delete;
    guardedWrite& operator=(const guardedWrite&) = delete;
};

// Holds the cleaned signals back while a file is created and armed for
// clean-up, so that none can come between the two.
struct heldSignals {
    sigset_t previous;
    heldSignals();
    ~heldSignals();
    heldSignals(const heldSignals&) = delete;
    heldSignals& operator=(const heldSignals&) = delete;
};
