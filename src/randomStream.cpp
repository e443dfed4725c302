// The jump-ahead copy of glibc's generator: seeding, jumping by polynomial
// powers, drawing, and the check against this process's own rand().

#include "randomStream.h"

#include <cstdlib>
#include <cstring>

namespace {

// Coefficients of a polynomial of degree below 31 modulo x^31 - x^28 - 1,
// with coefficients mod 2^32.
struct streamPolynomial {
    uint32_t c[streamLag];
};

streamPolynomial multiplyModulo(const streamPolynomial& a, const streamPolynomial& b)
{
    uint32_t product[2 * streamLag - 1] = {};
    for (int i = 0; i < streamLag; ++i) {
        if (a.c[i] == 0) continue;
        for (int j = 0; j < streamLag; ++j) product[i + j] += a.c[i] * b.c[j];
    }
    // x^31 = x^28 + 1: fold every term of degree 31 or more onto two lower ones.
    for (int m = 2 * streamLag - 2; m >= streamLag; --m) {
        product[m - 3] += product[m];
        product[m - streamLag] += product[m];
    }
    streamPolynomial r;
    memcpy(r.c, product, sizeof r.c);
    return r;
}

// x times a, modulo x^31 - x^28 - 1.
streamPolynomial timesX(const streamPolynomial& a)
{
    streamPolynomial r;
    uint32_t top = a.c[streamLag - 1];
    for (int i = streamLag - 1; i > 0; --i) r.c[i] = a.c[i - 1];
    r.c[0] = top;
    r.c[28] += top;
    return r;
}

}  // namespace

randomStream seedStream(uint32_t seed)
{
    // The seeding of glibc's srandom_r for its default 128-byte state:
    // 31 words by repeated multiplication by 16807 modulo 2^31 - 1 (Schrage's
    // method, in signed arithmetic), then 310 outputs discarded.
    if (seed == 0) seed = 1;
    uint32_t ring[streamLag];
    ring[0] = seed;
    int32_t word = static_cast<int32_t>(seed);
    for (int i = 1; i < streamLag; ++i) {
        int32_t hi = word / 127773;
        int32_t lo = word % 127773;
        word = 16807 * lo - 2836 * hi;
        if (word < 0) word += 2147483647;
        ring[i] = static_cast<uint32_t>(word);
    }
    int front = 3;
    int rear = 0;
    for (int i = 0; i < 10 * streamLag; ++i) {
        ring[front] += ring[rear];
        front = (front + 1) % streamLag;
        rear = (rear + 1) % streamLag;
    }
    // The word written last sits just before front; the oldest of the 31 at front.
    randomStream stream;
    for (int i = 0; i < streamLag; ++i) stream.window[i] = ring[(front + i) % streamLag];
    return stream;
}

void jumpStream(randomStream& stream, uint64_t n)
{
    if (n == 0) return;
    // x^n modulo x^31 - x^28 - 1, by squaring from the top bit down.
    streamPolynomial power = {};
    power.c[0] = 1;
    for (int bit = 63; bit >= 0; --bit) {
        power = multiplyModulo(power, power);
        if ((n >> bit) & 1) power = timesX(power);
    }
    // With v[j] the window extended by the recurrence, v[j + n] = sum c[k] v[j + k].
    uint32_t extended[2 * streamLag - 1];
    memcpy(extended, stream.window, sizeof stream.window);
    for (int j = streamLag; j < 2 * streamLag - 1; ++j)
        extended[j] = extended[j - streamLag] + extended[j - 3];
    for (int j = 0; j < streamLag; ++j) {
        uint32_t word = 0;
        for (int k = 0; k < streamLag; ++k) word += power.c[k] * extended[j + k];
        stream.window[j] = word;
    }
}

void drawStream(randomStream& stream, uint32_t* out, size_t n)
{
    constexpr size_t block = 1024;
    uint32_t words[streamLag + block];
    memcpy(words, stream.window, sizeof stream.window);
    while (n > 0) {
        size_t count = n < block ? n : block;
        // Each word needs the one three before it: the three chains of every
        // third word are kept in registers, so that the recurrence does not
        // wait for a store to reach the next load.
        uint32_t first = words[streamLag - 3], second = words[streamLag - 2], third = words[streamLag - 1];
        size_t i = 0;
        for (; i + 3 <= count; i += 3) {
            first += words[i];
            words[i + streamLag] = first;
            out[i] = first >> 1;
            second += words[i + 1];
            words[i + streamLag + 1] = second;
            out[i + 1] = second >> 1;
            third += words[i + 2];
            words[i + streamLag + 2] = third;
            out[i + 2] = third >> 1;
        }
        for (; i < count; ++i) {
            words[i + streamLag] = words[i] + words[i + streamLag - 3];
            out[i] = words[i + streamLag] >> 1;
        }
        memmove(words, words + count, sizeof stream.window);
        out += count;
        n -= count;
    }
    memcpy(stream.window, words, sizeof stream.window);
}

bool streamMatchesLibc(uint32_t seed, int draws)
{
    if (RAND_MAX != 2147483647) return false;
    randomStream stream = seedStream(seed);
    srand(seed);
    for (int i = 0; i < draws; ++i) {
        uint32_t ours;
        drawStream(stream, &ours, 1);
        if (static_cast<uint32_t>(rand()) != ours) {
            srand(seed);
            return false;
        }
    }
    srand(seed);
    return true;
}
