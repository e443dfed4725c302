// The gzip stream of inflateStream.h: a bit reader over blocks of input, the
// canonical Huffman tables, the three kinds of DEFLATE block (stored, fixed
// and dynamic codes; RFC 1951), and the members' headers and trailers
// around them (RFC 1952). Both targets are little-endian x86: the bit reader
// loads 8 input bytes at once as one little-endian word.

#include "verify/inflateStream.h"

#include <libdeflate.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t inputBlock = size_t{1} << 20;
constexpr size_t windowBytes = size_t{32} << 10;   // the farthest a match reaches back
constexpr size_t outputBlock = size_t{256} << 10;  // made between two slides of the window
constexpr size_t outputLimit = windowBytes + outputBlock;
// Past the output block: the longest match begun just before its end (258
// bytes), and the blocks of a copy, which run up to 15 bytes past it.
constexpr size_t outputSlack = 512;

// A table entry says what the next bits of the input mean:
//   bits 0-7    how many bits the code takes (a link to a subtable: the root's)
//   bits 8-11   extra bits after the code (a link: the subtable's index bits)
//   bits 12-15  its kind, below; 0 for a code that no symbol has
//   bits 16-31  a literal, a base length or distance, a subtable's start
constexpr uint32_t literalKind = 1u << 12;
constexpr uint32_t baseKind = 2u << 12;  // a length or a distance: a base plus extra bits
constexpr uint32_t endKind = 4u << 12;   // the end of the block
constexpr uint32_t linkKind = 8u << 12;  // on to a subtable, by the bits after the root's

constexpr uint32_t entry(uint32_t kind, uint32_t value, uint32_t extra)
{
    return value << 16 | kind | extra << 8;
}
inline unsigned codeBits(uint32_t e) { return e & 0xff; }
inline unsigned extraBits(uint32_t e) { return (e >> 8) & 0xf; }
inline uint32_t valueOf(uint32_t e) { return e >> 16; }
inline uint32_t lowBits(uint64_t bits, unsigned count) { return static_cast<uint32_t>(bits) & ((1u << count) - 1); }

constexpr unsigned litlenRoot = 10;
constexpr unsigned distanceRoot = 8;
constexpr unsigned precodeRoot = 7;  // the code lengths' code is at most 7 bits: no subtables
// Enough for any complete code (an over-subscribed one is refused first): a
// subtable of 2^k entries holds at least k + 1 codes, so 288 codes under a
// 10-bit root fill at most 48 subtables of 32 entries, and 30 under an
// 8-bit root 3 of 128 and one of 32.
constexpr size_t litlenEntries = (size_t{1} << litlenRoot) + 48 * 32;
constexpr size_t distanceEntries = (size_t{1} << distanceRoot) + 3 * 128 + 32;
constexpr size_t precodeEntries = size_t{1} << precodeRoot;

// RFC 1951, 3.2.5: lengths 3 to 258 (codes 257 to 285) and distances 1 to 32768 (codes 0 to 29).
constexpr uint16_t lengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                     31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t lengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t distanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                       193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t distanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block gives the code lengths' code lengths (3.2.7).
constexpr uint8_t precodeOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// What symbol s of each code means, as a table entry without its code's bits.
using meaningOf = uint32_t (*)(unsigned symbol);

uint32_t litlenMeaning(unsigned s)
{
    if (s < 256) return entry(literalKind, s, 0);
    if (s == 256) return entry(endKind, 0, 0);
    if (s < 286) return entry(baseKind, lengthBase[s - 257], lengthExtra[s - 257]);
    return 0;  // 286 and 287 have fixed codes but mean nothing
}

uint32_t distanceMeaning(unsigned s)
{
    return s < 30 ? entry(baseKind, distanceBase[s], distanceExtra[s]) : 0;
}

uint32_t precodeMeaning(unsigned s)
{
    return entry(literalKind, s, 0);
}

uint32_t reversed(uint32_t code, unsigned bits)
{
    uint32_t turned = 0;
    for (unsigned i = 0; i < bits; ++i, code >>= 1) turned = turned << 1 | (code & 1);
    return turned;
}

// Whether the code lengths make a code that can be decoded: not
// over-subscribed, and complete but where allowSparse lets a code have no
// symbols or one of one bit (RFC 1951 allows a single distance code so).
const char* checkLengths(const unsigned (&counts)[16], bool allowSparse)
{
    int32_t left = 1;  // codes of the current length still free
    unsigned used = 0;
    for (unsigned bits = 1; bits <= 15; ++bits) {
        left = left * 2 - static_cast<int32_t>(counts[bits]);
        if (left < 0) return "over-subscribed code lengths";
        used += counts[bits];
    }
    if (left == 0 || (allowSparse && (used == 0 || (used == 1 && counts[1] == 1)))) return nullptr;
    return "incomplete code lengths";
}

// Fills table with the canonical code of lengths[0, count) (RFC 1951, 3.2.2):
// a root of rootBits entries indexed by the next bits of the input, and
// subtables for the longer codes. Returns what is wrong with the lengths, or null.
const char* buildCode(const uint8_t* lengths, unsigned count, meaningOf meaning, unsigned rootBits, uint32_t* table,
                      size_t capacity, bool allowSparse)
{
    unsigned counts[16] = {};
    for (unsigned s = 0; s < count; ++s) ++counts[lengths[s]];
    counts[0] = 0;
    if (const char* wrong = checkLengths(counts, allowSparse)) return wrong;
    uint32_t nextCode[16] = {};
    unsigned longest = 0;
    for (unsigned bits = 1; bits <= 15; ++bits) {
        nextCode[bits] = (nextCode[bits - 1] + counts[bits - 1]) << 1;
        if (counts[bits] != 0) longest = bits;
    }
    // The symbols by length, then by symbol: the order of their codes.
    uint16_t sorted[288];
    unsigned starts[17] = {};
    for (unsigned bits = 1; bits <= 15; ++bits) starts[bits + 1] = starts[bits] + counts[bits];
    for (unsigned s = 0; s < count; ++s)
        if (lengths[s] != 0) sorted[starts[lengths[s]]++] = static_cast<uint16_t>(s);
    const unsigned used = starts[15];
    const uint32_t rootSize = 1u << rootBits;
    std::fill(table, table + rootSize, 0);
    unsigned left[16];  // codes of each length not yet placed
    std::copy(counts, counts + 16, left);
    size_t next = rootSize;  // where the next subtable goes
    uint32_t prefix = rootSize, subStart = 0, subBits = 0;
    for (unsigned i = 0; i < used; ++i) {
        const unsigned bits = lengths[sorted[i]];
        const uint32_t code = reversed(nextCode[bits]++, bits);  // the input gives a code's first bit first
        const uint32_t meant = meaning(sorted[i]) | bits;
        if (bits <= rootBits) {
            for (uint32_t at = code; at < rootSize; at += 1u << bits) table[at] = meant;
            --left[bits];
            continue;
        }
        if ((code & (rootSize - 1)) != prefix) {
            // A subtable as deep as the longest code under this prefix: the
            // codes are in order, so it is full where the lengths so far fill it.
            prefix = code & (rootSize - 1);
            subBits = bits - rootBits;
            int32_t room = 1 << subBits;
            while (subBits + rootBits < longest) {
                room -= static_cast<int32_t>(left[subBits + rootBits]);
                if (room <= 0) break;
                ++subBits;
                room <<= 1;
            }
            if (next + (size_t{1} << subBits) > capacity) return "code lengths too deep for the decoder's tables";
            subStart = static_cast<uint32_t>(next);
            std::fill(table + next, table + next + (size_t{1} << subBits), 0);
            table[prefix] = entry(linkKind, subStart, subBits) | rootBits;
            next += size_t{1} << subBits;
        }
        for (uint32_t at = code >> rootBits; at < (1u << subBits); at += 1u << (bits - rootBits)) table[subStart + at] = meant;
        --left[bits];
    }
    return nullptr;
}

}  // namespace

struct gzipStreamState {
    streamSource source;
    std::vector<unsigned char> input = std::vector<unsigned char>(inputBlock);
    size_t inAt = 0;
    size_t inEnd = 0;
    bool sourceEnded = false;
    uint64_t inputOffset = 0;  // where input[0] stands in the file
    // The input's next bits, first bit lowest. Above bitCount it holds zeros
    // or the next bytes' own bits, loaded early by the fast refill.
    uint64_t bits = 0;
    unsigned bitCount = 0;

    // The text: the window of what came before, then the output block.
    std::vector<unsigned char> window = std::vector<unsigned char>(outputLimit + outputSlack);
    size_t outAt = 0;         // where the next byte goes
    size_t handedTo = 0;      // what the reader has taken
    size_t historyStart = 0;  // where this member's text begins, or 0 past the window

    enum class phase { header, block, stored, huffman, trailer, ended, broken } at = phase::header;
    bool finalBlock = false;  // the block being read is its member's last
    bool fixedCodes = false;  // the tables hold the fixed codes
    size_t storedLeft = 0;
    uint64_t memberStart = 0;
    uint32_t crc = 0;         // of the member's text so far
    uint32_t memberSize = 0;  // and its length, modulo 2^32 as the trailer keeps it
    textBreak fault;
    uint32_t litlen[litlenEntries];
    uint32_t distance[distanceEntries];
};

namespace {

// Thrown where the stream breaks off, and caught by readGzipStream.
struct streamBroken {
    textBreak why;
};

[[noreturn]] void damaged(const gzipStreamState& s, const std::string& detail)
{
    throw streamBroken{{1, "gzip: the member at byte " + std::to_string(s.memberStart) + " is damaged: " + detail}};
}

[[noreturn]] void cutShort(const gzipStreamState& s)
{
    throw streamBroken{{1, "gzip: the file ends inside the member at byte " + std::to_string(s.memberStart)}};
}

// Moves what is left of the input to its start and reads more after it;
// false once the source has ended.
bool readMore(gzipStreamState& s)
{
    if (s.sourceEnded) return false;
    const size_t left = s.inEnd - s.inAt;
    std::memmove(s.input.data(), s.input.data() + s.inAt, left);
    s.inputOffset += s.inAt;
    s.inAt = 0;
    s.inEnd = left;
    const ssize_t got = s.source(s.input.data() + left, s.input.size() - left);
    if (got < 0) throw streamBroken{{2, strerror(errno)}};
    s.sourceEnded = got == 0;
    s.inEnd += static_cast<size_t>(got);
    return got > 0;
}

// Loads whole bytes until bits holds count of them (at most 32), or the input ends.
void ensureBits(gzipStreamState& s, unsigned count)
{
    while (s.bitCount < count) {
        if (s.inAt == s.inEnd && !readMore(s)) return;
        s.bits |= uint64_t{s.input[s.inAt++]} << s.bitCount;
        s.bitCount += 8;
    }
}

void dropBits(gzipStreamState& s, unsigned count)
{
    s.bits >>= count;
    s.bitCount -= count;
}

uint32_t takeBits(gzipStreamState& s, unsigned count)
{
    ensureBits(s, count);
    if (s.bitCount < count) cutShort(s);
    const uint32_t value = lowBits(s.bits, count);
    dropBits(s, count);
    return value;
}

// A symbol of a code decoded bit by bit, as in a block's header.
uint32_t takeSymbol(gzipStreamState& s, const uint32_t* table, unsigned rootBits)
{
    ensureBits(s, 15);
    uint32_t e = table[lowBits(s.bits, rootBits)];
    if (e & linkKind) e = table[valueOf(e) + lowBits(s.bits >> rootBits, extraBits(e))];
    if (codeBits(e) > s.bitCount) cutShort(s);
    if (e == 0) damaged(s, "a code that no symbol has");
    dropBits(s, codeBits(e));
    return e;
}

// Where the next whole byte of the input stands in the file.
uint64_t bytePosition(const gzipStreamState& s)
{
    return s.inputOffset + s.inAt - s.bitCount / 8;
}

// Reads a member's header (RFC 1952, 2.3); false at the end of the input.
bool readHeader(gzipStreamState& s)
{
    if (s.bitCount == 0 && s.inAt == s.inEnd && !readMore(s)) return false;
    s.memberStart = bytePosition(s);
    uint32_t crc = 0;  // of the header, for FHCRC
    const auto take = [&] {
        const unsigned char byte = static_cast<unsigned char>(takeBits(s, 8));
        crc = libdeflate_crc32(crc, &byte, 1);
        return byte;
    };
    if (take() != 0x1f || take() != 0x8b || take() != 8) {
        if (s.memberStart == 0) throw streamBroken{{2, "gzip: not in gzip format"}};
        throw streamBroken{{1, "gzip: the bytes from byte " + std::to_string(s.memberStart) +
                                   " on, after a whole member, are not in gzip format"}};
    }
    const unsigned flags = take();
    if (flags & 0xe0) damaged(s, "its header sets reserved flags");
    for (int i = 0; i < 6; ++i) take();  // MTIME, XFL, OS
    if (flags & 4) {                     // FEXTRA
        unsigned extra = take();
        extra |= take() << 8;
        while (extra-- > 0) take();
    }
    if (flags & 8) while (take() != 0) {}   // FNAME
    if (flags & 16) while (take() != 0) {}  // FCOMMENT
    if (flags & 2) {                        // FHCRC: the low 16 bits of the header's CRC-32
        const uint32_t header = crc & 0xffff;
        if (takeBits(s, 16) != header) damaged(s, "its header's CRC-16 does not match the header");
    }
    return true;
}

void readTrailer(gzipStreamState& s)
{
    dropBits(s, s.bitCount & 7);
    uint32_t crc = takeBits(s, 16);
    crc |= takeBits(s, 16) << 16;
    uint32_t size = takeBits(s, 16);
    size |= takeBits(s, 16) << 16;
    if (crc != s.crc) damaged(s, "its CRC-32 does not match its text");
    if (size != s.memberSize) damaged(s, "the length its trailer gives is not that of its text");
}

void useFixedCodes(gzipStreamState& s)
{
    if (s.fixedCodes) return;
    uint8_t lengths[288 + 32];
    std::fill(lengths, lengths + 144, 8);
    std::fill(lengths + 144, lengths + 256, 9);
    std::fill(lengths + 256, lengths + 280, 7);
    std::fill(lengths + 280, lengths + 288, 8);
    std::fill(lengths + 288, lengths + 320, 5);
    buildCode(lengths, 288, litlenMeaning, litlenRoot, s.litlen, litlenEntries, false);
    buildCode(lengths + 288, 32, distanceMeaning, distanceRoot, s.distance, distanceEntries, false);
    s.fixedCodes = true;
}

// The literal/length and distance code lengths of a dynamic block (RFC 1951, 3.2.7).
void readCodeLengths(gzipStreamState& s, uint8_t* lengths, unsigned count)
{
    uint8_t precodeLengths[19] = {};
    const unsigned precodes = takeBits(s, 4) + 4;
    for (unsigned i = 0; i < precodes; ++i) precodeLengths[precodeOrder[i]] = static_cast<uint8_t>(takeBits(s, 3));
    uint32_t precode[precodeEntries];
    if (const char* wrong = buildCode(precodeLengths, 19, precodeMeaning, precodeRoot, precode, precodeEntries, false))
        damaged(s, std::string(wrong) + " in the code of a block's code lengths");
    for (unsigned i = 0; i < count;) {
        const uint32_t symbol = valueOf(takeSymbol(s, precode, precodeRoot));
        if (symbol < 16) {
            lengths[i++] = static_cast<uint8_t>(symbol);
            continue;
        }
        if (symbol == 16 && i == 0) damaged(s, "a block repeats a code length before the first");
        const uint8_t value = symbol == 16 ? lengths[i - 1] : 0;
        const unsigned repeat = symbol == 16 ? 3 + takeBits(s, 2) : symbol == 17 ? 3 + takeBits(s, 3) : 11 + takeBits(s, 7);
        if (repeat > count - i) damaged(s, "a block repeats a code length past the last code");
        std::fill(lengths + i, lengths + i + repeat, value);
        i += repeat;
    }
}

void readDynamicCodes(gzipStreamState& s)
{
    const unsigned litlens = takeBits(s, 5) + 257;
    const unsigned distances = takeBits(s, 5) + 1;
    if (litlens > 286 || distances > 30) damaged(s, "a block has more than 286 literal/length or 30 distance codes");
    uint8_t lengths[286 + 30];
    readCodeLengths(s, lengths, litlens + distances);
    if (lengths[256] == 0) damaged(s, "a block has no code for its end");
    s.fixedCodes = false;
    if (const char* wrong = buildCode(lengths, litlens, litlenMeaning, litlenRoot, s.litlen, litlenEntries, true))
        damaged(s, std::string(wrong) + " in a block's literal/length code");
    if (const char* wrong =
            buildCode(lengths + litlens, distances, distanceMeaning, distanceRoot, s.distance, distanceEntries, true))
        damaged(s, std::string(wrong) + " in a block's distance code");
}

void readBlockHeader(gzipStreamState& s)
{
    s.finalBlock = takeBits(s, 1) != 0;
    switch (takeBits(s, 2)) {
    case 0: {
        dropBits(s, s.bitCount & 7);
        const uint32_t length = takeBits(s, 16);
        if ((length ^ takeBits(s, 16)) != 0xffff) damaged(s, "a stored block's length and its complement disagree");
        s.storedLeft = length;
        s.at = gzipStreamState::phase::stored;
        return;
    }
    case 1: useFixedCodes(s); break;
    case 2: readDynamicCodes(s); break;
    default: damaged(s, "a block of the reserved type 3");
    }
    s.at = gzipStreamState::phase::huffman;
}

// Copies what fits of a stored block into the window. The bits are at a
// byte's boundary here: first the whole bytes that they hold, then the input.
void copyStored(gzipStreamState& s)
{
    unsigned char* const out = s.window.data();
    while (s.storedLeft > 0 && s.outAt < outputLimit && s.bitCount > 0) {
        out[s.outAt++] = static_cast<unsigned char>(s.bits);
        dropBits(s, 8);
        --s.storedLeft;
    }
    if (s.bitCount == 0) s.bits = 0;  // what it held early are bytes copied below
    while (s.storedLeft > 0 && s.outAt < outputLimit) {
        if (s.inAt == s.inEnd && !readMore(s)) cutShort(s);
        const size_t part = std::min({s.storedLeft, outputLimit - s.outAt, s.inEnd - s.inAt});
        std::memcpy(out + s.outAt, s.input.data() + s.inAt, part);
        s.outAt += part;
        s.inAt += part;
        s.storedLeft -= part;
    }
    if (s.storedLeft == 0) s.at = gzipStreamState::phase::block;
}

// A match's copy: from distance back, length bytes (3 to 258), in blocks of
// 16 or 8 bytes where the match reaches back that far, which may run up to
// 15 bytes past its end.
inline void copyMatch(unsigned char* to, size_t distance, size_t length)
{
    const unsigned char* from = to - distance;
    unsigned char* const end = to + length;
    if (distance >= 16) {
        do {
            std::memcpy(to, from, 16);
            to += 16;
            from += 16;
        } while (to < end);
    } else if (distance >= 8) {
        do {
            std::memcpy(to, from, 8);
            to += 8;
            from += 8;
        } while (to < end);
    } else if (distance == 1) {
        std::memset(to, *from, length);
    } else {
        do *to++ = *from++;
        while (to < end);
    }
}

}  // namespace

namespace {

// Decodes the symbols of a Huffman block into the window until the block
// ends (true), the output block is full, or, in the fast form, fewer than 8
// input bytes are left. The fast form loads 8 bytes at a time, enough for a
// whole symbol (a length, a distance and their extra bits: 48 bits at most);
// the tail form, for the last bytes of the source, loads zeros past them and
// refuses a symbol that took any of those bits.
// The bits of a Huffman block as its hot loop holds them, in registers.
struct hotBits {
    uint64_t bits;
    unsigned count;
    unsigned zeros = 0;  // bytes of zeros loaded past the source's end, at the top of bits
    uint32_t peek(unsigned n) const { return lowBits(bits, n); }
    void drop(unsigned n)
    {
        bits >>= n;
        count -= n;
    }
    uint32_t take(unsigned n)
    {
        const uint32_t value = peek(n);
        drop(n);
        return value;
    }
    // At least 56 bits from 8 input bytes, which must be there; loads whole bytes only.
    void refill(const unsigned char* in, size_t& inAt)
    {
        uint64_t word;
        std::memcpy(&word, in + inAt, 8);
        bits |= word << count;
        inAt += (63 - count) >> 3;
        count |= 56;
    }
    // At least 56 bits, byte by byte, zeros past the input's end.
    void refillTail(const unsigned char* in, size_t& inAt, size_t inEnd)
    {
        for (; count <= 56; count += 8) {
            if (inAt < inEnd) bits |= uint64_t{in[inAt++]} << count;
            else ++zeros;
        }
    }
};

// A symbol's entry in a table with a root of rootBits and its subtables.
inline uint32_t lookUp(const uint32_t* table, unsigned rootBits, const hotBits& b)
{
    const uint32_t e = table[b.peek(rootBits)];
    if ((e & linkKind) == 0) return e;
    return table[valueOf(e) + lowBits(b.bits >> rootBits, extraBits(e))];
}

// Decodes the symbols of a Huffman block into the window until the block
// ends (true), the output block is full, or, in the fast form, fewer than 8
// input bytes are left. The fast form loads 8 bytes at a time, enough for a
// whole symbol (a length, a distance and their extra bits: 48 bits at most);
// the tail form, for the last bytes of the source, loads zeros past them and
// refuses a symbol that took any of those bits.
template <bool tail>
bool decodeSymbols(gzipStreamState& s)
{
    unsigned char* const out = s.window.data();
    const unsigned char* const in = s.input.data();
    const size_t inEnd = s.inEnd;
    size_t outAt = s.outAt;
    size_t inAt = s.inAt;
    hotBits b{s.bits, s.bitCount};
    size_t symbolAt = outAt;
    const auto store = [&] {
        s.outAt = outAt;
        s.inAt = inAt;
        s.bits = b.bits;
        s.bitCount = b.count - 8 * b.zeros;  // the zeros are no input
    };
    // A member ends in a trailer of 8 bytes: in the tail, a bad symbol with
    // less input than that after it, or one that took the zeros, is a member cut short.
    const auto broken = [&](const char* detail, size_t distance) {
        outAt = symbolAt;
        if (tail && b.count + 8 * (inEnd - inAt) < 8 * b.zeros + 64) {
            b.zeros = 0;
            store();
            cutShort(s);
        }
        store();
        damaged(s, distance == 0 ? detail : "a match reaches " + std::to_string(distance) + " bytes back, " + detail);
    };
    bool ended = false;
    while (outAt < outputLimit && (tail || inEnd - inAt >= 8)) {
        if (tail) b.refillTail(in, inAt, inEnd);
        else b.refill(in, inAt);
        symbolAt = outAt;
        const uint32_t e = lookUp(s.litlen, litlenRoot, b);
        b.drop(codeBits(e));
        if (e & literalKind) {
            out[outAt++] = static_cast<unsigned char>(valueOf(e));
        } else if (e & baseKind) {
            const size_t length = valueOf(e) + b.take(extraBits(e));
            const uint32_t d = lookUp(s.distance, distanceRoot, b);
            if ((d & baseKind) == 0) broken("a distance code that no distance has", 0);
            b.drop(codeBits(d));
            const size_t distance = valueOf(d) + b.take(extraBits(d));
            if (distance > outAt - s.historyStart) broken("before the start of its text", distance);
            copyMatch(out + outAt, distance, length);
            outAt += length;
        } else if (e & endKind) {
            ended = true;
        } else {
            broken("a literal/length code that no symbol has", 0);
        }
        if (tail && b.count < 8 * b.zeros) broken("", 0);
        if (ended) break;
    }
    store();
    return ended;
}

// Decodes a Huffman block on until it ends (true) or the output block is full.
bool decodeHuffman(gzipStreamState& s)
{
    while (s.outAt < outputLimit) {
        while (s.inEnd - s.inAt < 8 && readMore(s)) {}
        const bool ended = s.inEnd - s.inAt >= 8 ? decodeSymbols<false>(s) : decodeSymbols<true>(s);
        if (ended) return true;
    }
    return false;
}

// Keeps the last window of text, all handed out, at the start of the window.
void slideWindow(gzipStreamState& s)
{
    const size_t drop = s.outAt - windowBytes;
    std::memmove(s.window.data(), s.window.data() + drop, windowBytes);
    s.outAt = windowBytes;
    s.handedTo = windowBytes;
    s.historyStart = s.historyStart > drop ? s.historyStart - drop : 0;
}

// Runs the stream on by a step: a member's header or trailer, a block's
// header, or text of a block up to the end of the output block.
void advance(gzipStreamState& s)
{
    using phase = gzipStreamState::phase;
    const size_t before = s.outAt;
    switch (s.at) {
    case phase::header:
        if (!readHeader(s)) {
            s.at = phase::ended;
            return;
        }
        s.crc = 0;
        s.memberSize = 0;
        s.historyStart = s.outAt;
        s.finalBlock = false;
        s.at = phase::block;
        return;
    case phase::block:
        if (s.finalBlock) s.at = phase::trailer;
        else readBlockHeader(s);
        return;
    case phase::stored: copyStored(s); break;
    case phase::huffman:
        if (decodeHuffman(s)) s.at = phase::block;
        break;
    case phase::trailer:
        readTrailer(s);
        s.at = phase::header;
        return;
    case phase::ended:
    case phase::broken: return;
    }
    s.crc = libdeflate_crc32(s.crc, s.window.data() + before, s.outAt - before);
    s.memberSize += static_cast<uint32_t>(s.outAt - before);
}

}  // namespace

gzipStream::gzipStream(streamSource source, uint64_t firstByte) : state(std::make_unique<gzipStreamState>())
{
    state->source = std::move(source);
    state->inputOffset = firstByte;
}

gzipStream::~gzipStream() = default;

size_t readGzipStream(gzipStream& stream, char* into, size_t want, textBreak& broke)
{
    using phase = gzipStreamState::phase;
    gzipStreamState& s = *stream.state;
    size_t got = 0;
    while (got < want) {
        if (s.handedTo < s.outAt) {
            const size_t part = std::min(want - got, s.outAt - s.handedTo);
            std::memcpy(into + got, s.window.data() + s.handedTo, part);
            s.handedTo += part;
            got += part;
            continue;
        }
        if (s.at == phase::ended) break;
        if (s.at == phase::broken) {
            broke = s.fault;
            break;
        }
        if (s.outAt >= outputLimit) slideWindow(s);
        try {
            advance(s);
        } catch (const streamBroken& thrown) {
            s.fault = thrown.why;
            s.at = phase::broken;
        }
    }
    return got;
}
