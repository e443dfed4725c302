// Waiting for a 32-bit word that another thread changes: a pause between
// looks, a sleep until the word changes, and the wake-up of its sleepers.
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

// One pause of a thread that waits awake, reading a word.
inline void relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Sleeps while the word holds seen, up to most (without it, for as long as
// that lasts). Returns at once if the word no longer holds seen, or on any
// wake-up: the caller looks again.
inline void sleepOn(std::atomic<uint32_t>& word, uint32_t seen, const timespec* most = nullptr)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen, most, nullptr, 0);
}

// Wakes up to threads of those that sleep on the word.
inline void wake(std::atomic<uint32_t>& word, int threads)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, threads, nullptr, nullptr, 0);
}
