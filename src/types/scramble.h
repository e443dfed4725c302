// Mixing functions for the types whose texts look random but are made from
// v alone: a 64-bit mixer, and a keyed permutation of [0, m) that never
// maps two numbers to one.
#pragma once

#include <cstdint>

// A bijection of the 64-bit numbers that spreads every bit over all of them
// (the finalizer of SplitMix64).
inline uint64_t mix64(uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    return z ^ (z >> 31);
}

// A permutation of [0, m) (m at most 2^62), keyed by key: four Feistel
// rounds over the smallest even number of bits that holds m, walked again
// while the result is m or more (a permutation of the larger range walked
// this way stays one of [0, m)).
struct keyedPermutation {
    uint64_t m = 1;
    unsigned half = 1;  // bits of each half
    uint64_t keys[4] = {};

    keyedPermutation(uint64_t range, uint64_t key) : m(range)
    {
        unsigned bits = 1;
        while (bits < 64 && (uint64_t{1} << bits) < range) ++bits;
        half = (bits + 1) / 2;
        for (uint64_t& each : keys) each = key = mix64(key + 0x9e3779b97f4a7c15);
    }

    uint64_t once(uint64_t x) const
    {
        const uint64_t mask = (uint64_t{1} << half) - 1;
        uint64_t left = x >> half;
        uint64_t right = x & mask;
        for (const uint64_t key : keys) {
            const uint64_t next = left ^ (mix64(right ^ key) & mask);
            left = right;
            right = next;
        }
        return left << half | right;
    }

    uint64_t operator()(uint64_t x) const
    {
        do x = once(x);
        while (x >= m);
        return x;
    }
};
