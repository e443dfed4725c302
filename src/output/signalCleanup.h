// Clean-up on SIGINT, SIGTERM, SIGHUP and SIGPIPE: what the run created (its
// temporary file, or a file written in place once emptied) is removed, the
// progress line cleared, and the process dies of the signal.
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

// Nothing is removed on a signal any more.
void disarmCleanup();

// Holds the cleaned signals back while a file is created and armed for
// clean-up, so that none can come between the two.
struct heldSignals {
    sigset_t previous;
    heldSignals();
    ~heldSignals();
    heldSignals(const heldSignals&) = delete;
    heldSignals& operator=(const heldSignals&) = delete;
};
