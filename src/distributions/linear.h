// The linear distribution, value k of 1..c with weight k: a number x of the
// stream gives casuale = x mod T + 1, T = c (c + 1) / 2 the triangle total,
// and the value is the smallest v >= 1 with v (v + 1) / 2 >= casuale.
#pragma once

#include <cmath>
#include <cstdint>

// The largest cardinality whose triangle total (c + 1) * c / 2, and the
// product before halving, fit in a signed 32-bit integer.
constexpr uint32_t largestCardinality = 46340;

inline uint32_t triangleTotal(uint32_t cardAttribute)
{
    return (cardAttribute + 1) * cardAttribute / 2;
}

// The smallest v >= 1 with v (v + 1) / 2 >= casuale, for casuale from 1 to
// the triangle total of 46340. That v is the ceiling of (sqrt(8 casuale + 1) - 1) / 2;
// the floor of sqrt(2 casuale + 1/4) - 1/2 is one below it or, when casuale is a
// triangle number, the value itself, which the correction step tells apart.
// No casuale in range lies close enough to a boundary for the rounding of the
// square root to move the floor.
inline uint32_t valueOfCasuale(uint32_t casuale)
{
    const uint32_t twice = 2 * casuale;
    double root = std::sqrt(static_cast<double>(twice) + 0.25);
    uint32_t valore = static_cast<uint32_t>(root - 0.5);
    valore += (valore * (valore + 1) < twice) ? 1 : 0;
    return valore;
}

// The value that one number of the stream gives for an attribute whose
// triangle total is total.
inline uint32_t sampleValue(uint32_t drawn, uint32_t total)
{
    return valueOfCasuale(drawn % total + 1);
}

// drawn % total without a division, which would cost more than all the rest
// of a cell: with magic = 2^64 / total rounded up (0 for a total of 1), the
// remainder is the high half of (magic * drawn mod 2^64) * total, exact for
// every 32-bit drawn and total.
#if defined(__SIZEOF_INT128__)
inline uint64_t remainderMagic(uint32_t total)
{
    return UINT64_MAX / total + 1;
}

inline uint32_t remainderOf(uint32_t drawn, uint32_t total, uint64_t magic)
{
    uint64_t fraction = magic * drawn;
    return static_cast<uint32_t>((static_cast<unsigned __int128>(fraction) * total) >> 64);
}
#else
inline uint64_t remainderMagic(uint32_t)
{
    return 0;
}

inline uint32_t remainderOf(uint32_t drawn, uint32_t total, uint64_t)
{
    return drawn % total;
}
#endif
