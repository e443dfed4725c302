// What a step that can fail hands back to its caller: nothing, or the exit
// status and the one line that says why.
#pragma once

#include <string>

struct failure {
    int status = 0;       // 0: no failure
    std::string message;  // without its newline; empty when nothing is to be said
    explicit operator bool() const { return status != 0; }
};

// Two messages of the program's interface, kept word for word (slips and
// all) for the scripts and users that know them.
constexpr const char* cannotAllocateData = "Impossibile allocare la memoria necessaria per contenere i dati";
constexpr const char* cannotAllocateDomains = "Error while attempting to allocate sizeofAttrDomains";

inline failure failWith(int status, std::string message)
{
    return {status, std::move(message)};
}

// Writes the message, if any, to standard error and ends the process with
// the failure's status.
[[noreturn]] void endWith(const failure& failed);
