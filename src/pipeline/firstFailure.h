// The first failure or exception of a run's threads: kept once, under a
// lock taken only then, as the run is stopped; what the run ends with.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

#include "failure.h"

struct firstFailure {
    std::atomic<bool> failed{false};  // set by the run's stop
    std::mutex lock;                  // over outcome and thrown, taken only on a failure
    failure outcome;
    // The first exception of any thread, thrown again once every thread
    // has stopped, so that none reaches std::terminate.
    std::exception_ptr thrown;
};

// Keeps why, unless the run has stopped already, and stops it: stop(),
// which sets failed, runs with the lock held.
template <typename stopper>
void stopWith(firstFailure& first, failure why, const stopper& stop)
{
    const std::lock_guard<std::mutex> guard(first.lock);
    if (first.failed.load()) return;
    first.outcome = std::move(why);
    stop();
}

// Runs part; an exception out of it is kept where it is the first, and
// stops the run unless it has stopped already.
template <typename work, typename stopper>
void runCaught(firstFailure& first, const work& part, const stopper& stop)
{
    try {
        part();
    } catch (...) {
        const std::lock_guard<std::mutex> guard(first.lock);
        if (!first.thrown) first.thrown = std::current_exception();
        if (!first.failed.load()) stop();
    }
}

// Once every thread has stopped: the first exception thrown again, or the
// first failure (none where every chunk went out).
inline failure outcomeOf(firstFailure& first)
{
    if (first.thrown) std::rethrow_exception(first.thrown);
    return std::move(first.outcome);
}
