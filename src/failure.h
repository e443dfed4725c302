// What a step that can fail hands back to its caller: nothing, or the exit
// status and the one line that says why.
#pragma once

#include <exception>
#include <string>
#include <utility>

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

// A failure from where none can be returned: a factory of a registry (the
// tables of a sampler that cannot be built) throws it, and the run that
// called it catches it and returns the failure as it is.
struct thrownFailure : std::exception {
    failure failed;
    explicit thrownFailure(failure why) : failed(std::move(why)) {}
    const char* what() const noexcept override { return failed.message.c_str(); }
};

// Writes the message, if any, to standard error and ends the process with
// the failure's status.
[[noreturn]] void endWith(const failure& failed);
