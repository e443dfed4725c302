// The streaming gzip decoder on streams that libdeflate made and on small
// ones made here bit by bit (RFC 1951 and 1952): read in pieces of any size,
// they give their text; cut short or damaged anywhere, they break off with
// the reason, after the text before it, and never read or write out of bounds
// (run under the sanitize preset too).

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "verify/inflateStream.h"

namespace {

// A source that gives the bytes piece bytes at a time.
streamSource piecesOf(const std::string& bytes, size_t piece)
{
    auto held = std::make_shared<std::string>(bytes);
    auto at = std::make_shared<size_t>(0);
    return [held, at, piece](unsigned char* into, size_t room) -> ssize_t {
        const size_t part = std::min({piece, room, held->size() - *at});
        std::copy(held->begin() + static_cast<ptrdiff_t>(*at), held->begin() + static_cast<ptrdiff_t>(*at + part), into);
        *at += part;
        return static_cast<ssize_t>(part);
    };
}

struct streamed {
    std::string text;
    textBreak broke;
};

// Everything the stream gives, read want bytes at a time from a source of pieces.
streamed readAll(const std::string& bytes, size_t piece = size_t{1} << 20, size_t want = size_t{1} << 16)
{
    gzipStream stream(piecesOf(bytes, piece));
    streamed read;
    std::vector<char> buffer(want);
    for (;;) {
        const size_t got = readGzipStream(stream, buffer.data(), want, read.broke);
        read.text.append(buffer.data(), got);
        if (got < want) return read;
    }
}

std::string gzipOf(const std::string& text, int level)
{
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    std::string packed(libdeflate_gzip_compress_bound(compressor, text.size()), '\0');
    packed.resize(libdeflate_gzip_compress(compressor, text.data(), text.size(), packed.data(), packed.size()));
    libdeflate_free_compressor(compressor);
    return packed;
}

// 700 kB of text: CSV lines, runs of one byte, bytes that do not compress
// (which libdeflate stores), so that matches, stored blocks and the slides
// of the window all come.
std::string mixedText()
{
    std::string text;
    srand(7);
    while (text.size() < 700000) {
        for (int line = 0; line < 2000; ++line)
            text += std::to_string(rand() % 1000) + "," + std::to_string(rand() % 50) + ",x" + std::to_string(line) + "\n";
        text.append(static_cast<size_t>(rand() % 5000), static_cast<char>('a' + rand() % 26));
        for (int i = 0; i < 40000; ++i) text += static_cast<char>(rand());
    }
    return text;
}

// DEFLATE's bits, first bit lowest; a Huffman code goes in from its first (highest) bit.
struct bitWriter {
    std::string bytes;
    unsigned count = 0;
    void bit(unsigned b)
    {
        if (count % 8 == 0) bytes += '\0';
        bytes.back() = static_cast<char>(bytes.back() | (b & 1) << (count % 8));
        ++count;
    }
    void bits(uint32_t value, unsigned n)
    {
        for (unsigned i = 0; i < n; ++i) bit(value >> i);
    }
    void code(uint32_t value, unsigned n)
    {
        for (unsigned i = n; i-- > 0;) bit(value >> i);
    }
    void align() { count = (count + 7) / 8 * 8; }
};

// A symbol of the fixed literal/length code (RFC 1951, 3.2.6).
void fixedSymbol(bitWriter& w, unsigned symbol)
{
    if (symbol < 144) w.code(0x30 + symbol, 8);
    else if (symbol < 256) w.code(0x190 + symbol - 144, 9);
    else if (symbol < 280) w.code(symbol - 256, 7);
    else w.code(0xc0 + symbol - 280, 8);
}

void fixedText(bitWriter& w, const std::string& text)
{
    for (const char c : text) fixedSymbol(w, static_cast<unsigned char>(c));
}

// The canonical codes of a set of code lengths (RFC 1951, 3.2.2).
std::vector<uint32_t> canonicalCodes(const std::vector<unsigned>& lengths)
{
    unsigned counts[16] = {};
    for (const unsigned length : lengths) ++counts[length];
    counts[0] = 0;
    uint32_t next[16] = {};
    for (unsigned bits = 1; bits < 16; ++bits) next[bits] = (next[bits - 1] + counts[bits - 1]) << 1;
    std::vector<uint32_t> codes(lengths.size());
    for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s] != 0) codes[s] = next[lengths[s]]++;
    return codes;
}

// A dynamic block's header: the code lengths' code gives symbols 0 to 12 four
// bits and 13 to 18 five, and sends the lengths one by one, or as items
// (a symbol, then its extra bits) where the test gives them.
struct lengthItem {
    unsigned symbol;
    uint32_t extra = 0;
    unsigned extraBits = 0;
};

void dynamicHeader(bitWriter& w, unsigned litlens, unsigned distances, const std::vector<lengthItem>& items)
{
    static const unsigned order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    std::vector<unsigned> precode(19);
    for (unsigned s = 0; s < 19; ++s) precode[s] = s < 13 ? 4 : 5;
    const std::vector<uint32_t> codes = canonicalCodes(precode);
    w.bits(litlens - 257, 5);
    w.bits(distances - 1, 5);
    w.bits(19 - 4, 4);
    for (const unsigned s : order) w.bits(precode[s], 3);
    for (const lengthItem& item : items) {
        w.code(codes[item.symbol], precode[item.symbol]);
        w.bits(item.extra, item.extraBits);
    }
}

std::vector<lengthItem> itemsOf(const std::vector<unsigned>& lengths)
{
    std::vector<lengthItem> items;
    for (const unsigned length : lengths) items.push_back({length});
    return items;
}

void littleEndian(std::string& to, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) to += static_cast<char>(value >> (8 * i));
}

// text in stored blocks of up to 65535 bytes, the last one final.
std::string storedBlocks(const std::string& text)
{
    std::string blocks;
    for (size_t at = 0; at < text.size(); at += 65535) {
        const size_t length = std::min<size_t>(65535, text.size() - at);
        blocks += static_cast<char>(at + length == text.size() ? 1 : 0);
        littleEndian(blocks, static_cast<uint32_t>(length), 2);
        littleEndian(blocks, static_cast<uint32_t>(~length & 0xffff), 2);
        blocks += text.substr(at, length);
    }
    return blocks;
}

uint32_t crcOf(const std::string& bytes)
{
    return libdeflate_crc32(0, bytes.data(), bytes.size());
}

// A gzip member around DEFLATE bytes, its trailer that of text; the header's
// optional fields, where flags names them, hold a little of each.
std::string memberOf(const std::string& deflate, const std::string& text, unsigned flags = 0)
{
    std::string member = "\x1f\x8b\x08";
    member += static_cast<char>(flags);
    member += std::string("\x00\x00\x00\x00\x00\x03", 6);
    if (flags & 4) member += std::string("\x03\x00" "abc", 5);
    if (flags & 8) member += std::string("name.csv\0", 9);
    if (flags & 16) member += std::string("a comment\0", 10);
    if (flags & 2) littleEndian(member, crcOf(member) & 0xffff, 2);
    member += deflate;
    littleEndian(member, crcOf(text), 4);
    littleEndian(member, static_cast<uint32_t>(text.size()), 4);
    return member;
}

const std::string cutShort = "gzip: the file ends inside the member at byte 0";

std::string damagedAt0(const std::string& detail)
{
    return "gzip: the member at byte 0 is damaged: " + detail;
}

}  // namespace

// libdeflate's members, at fast and slow levels, read from sources of 1, 7
// and 4093 bytes a read and in reads of 1 byte to 1 MiB: the same text.
TEST(InflateStream, LibdeflateMembersInPiecesOfAnySize)
{
    const std::string text = mixedText();
    for (const int level : {1, 6, 12}) {
        const std::string packed = gzipOf(text, level) + gzipOf(text.substr(0, 100000), level);
        const std::string whole = text + text.substr(0, 100000);
        for (const size_t piece : {size_t{1}, size_t{7}, size_t{4093}}) {
            for (const size_t want : {size_t{1}, size_t{1000}, size_t{1} << 20}) {
                if (piece == 1 && want == 1) continue;  // slow under the sanitizers, and no other fault
                SCOPED_TRACE("level " + std::to_string(level) + ", pieces of " + std::to_string(piece) +
                             ", reads of " + std::to_string(want));
                const streamed read = readAll(packed, piece, want);
                EXPECT_EQ(read.broke.status, 0) << read.broke.why;
                EXPECT_TRUE(read.text == whole) << read.text.size() << " bytes of " << whole.size();
            }
        }
    }
}

// Blocks made by hand: stored blocks longer than a read, a match that
// reaches back the whole window into them, runs at distance 1, a dynamic
// block with codes of every length up to 15 and a single distance code,
// and the header's optional fields.
TEST(InflateStream, HandMadeBlocks)
{
    std::string stored(65535, '\0');
    for (size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<char>('a' + i * 7 % 26);
    bitWriter w;
    w.bits(0, 1);
    w.bits(0, 2);  // stored
    w.align();
    w.bits(65535, 16);
    w.bits(0, 16);
    w.bytes += stored;
    w.count += 8 * 65535;
    w.bits(0, 1);
    w.bits(1, 2);  // fixed codes
    fixedText(w, "xy");
    fixedSymbol(w, 285);  // length 258
    w.code(29, 5);  // distance 24577 + 8191 = 32768
    w.bits(8191, 13);
    fixedSymbol(w, 285);  // 258 at distance 1
    w.code(0, 5);
    fixedSymbol(w, 256);
    // Lengths 1 to 13 for 'a' to 'm', 14 for length 3 (257), 15 for 'o' and the end.
    std::vector<unsigned> litlen(258, 0);
    for (unsigned c = 'a'; c <= 'm'; ++c) litlen[c] = c - 'a' + 1;
    litlen[257] = 14;
    litlen['o'] = 15;
    litlen[256] = 15;
    std::vector<unsigned> lengths = litlen;
    lengths.push_back(1);  // one distance code, distance 1, of one bit
    w.bits(1, 1);
    w.bits(2, 2);  // dynamic codes
    dynamicHeader(w, 258, 1, itemsOf(lengths));
    const std::vector<uint32_t> codes = canonicalCodes(litlen);
    for (const unsigned s : {unsigned{'o'}, unsigned{'a'}, unsigned{'m'}, 257u}) w.code(codes[s], litlen[s]);
    w.code(0, 1);  // distance 1
    for (const unsigned s : {unsigned{'o'}, 256u}) w.code(codes[s], litlen[s]);

    const std::string text = stored + "xy" + stored.substr(stored.size() + 2 - 32768, 258) +
                             std::string(258, stored[stored.size() + 2 - 32768 + 257]) + "oammmmo";
    for (const unsigned flags : {0u, 2u | 4u | 8u | 16u}) {
        for (const size_t piece : {size_t{1}, size_t{5}, size_t{1} << 20}) {
            SCOPED_TRACE("flags " + std::to_string(flags) + ", pieces of " + std::to_string(piece));
            const streamed read = readAll(memberOf(w.bytes, text, flags), piece, 777);
            EXPECT_EQ(read.broke.status, 0) << read.broke.why;
            EXPECT_TRUE(read.text == text) << read.text.size() << " bytes of " << text.size();
        }
    }
}

// Every prefix of a member (its header, stored, fixed and dynamic blocks,
// its trailer) gives a prefix of its text and says that the file ends inside it.
TEST(InflateStream, EveryCutIsACutAndNoMore)
{
    std::string text = mixedText().substr(0, 3000);
    text += text.substr(100, 2000);
    bitWriter stored;
    stored.bits(0, 3);
    stored.align();
    stored.bits(5, 16);
    stored.bits(0xfffa, 16);
    stored.bytes += "12345";
    bitWriter fixed;
    fixed.bits(1, 1);
    fixed.bits(1, 2);
    fixedText(fixed, "abc");
    fixedSymbol(fixed, 257);  // "abc" again: length 3, distance 3 (code 2)
    fixed.code(2, 5);
    fixedSymbol(fixed, 256);
    // The dynamic member from libdeflate, after a hand-made one of the two blocks.
    const std::string first = memberOf(stored.bytes + fixed.bytes, "12345abcabc", 2 | 8);
    const std::string packed = first + gzipOf(text, 9);
    const std::string whole = "12345abcabc" + text;
    for (size_t cut = 1; cut < packed.size(); ++cut) {
        if (cut == first.size()) continue;  // the first member whole
        const streamed read = readAll(packed.substr(0, cut), 3, 4096);
        SCOPED_TRACE("cut at " + std::to_string(cut));
        ASSERT_EQ(read.broke.status, 1);
        ASSERT_EQ(read.broke.why, cut < first.size() ? cutShort
                                                     : "gzip: the file ends inside the member at byte " +
                                                           std::to_string(first.size()));
        ASSERT_TRUE(whole.compare(0, read.text.size(), read.text) == 0);
    }
}

// A damaged member breaks off with what is wrong with it, status 1; bytes
// that are no gzip member at all are status 2, or 1 after a whole member.
TEST(InflateStream, DamagedStreamsSayWhy)
{
    const auto fixedBlock = [](const std::function<void(bitWriter&)>& symbols) {
        bitWriter w;
        w.bits(1, 1);
        w.bits(1, 2);
        symbols(w);
        fixedSymbol(w, 256);
        return w.bytes;
    };
    const auto dynamicBlock = [](unsigned litlens, unsigned distances, const std::vector<lengthItem>& items) {
        bitWriter w;
        w.bits(1, 1);
        w.bits(2, 2);
        dynamicHeader(w, litlens, distances, items);
        return w.bytes + std::string(8, '\0');
    };
    // Code lengths of a block of 257 literal/length codes: 97 zeros, 'a', 158 zeros, the end.
    const auto aAndEnd = [](unsigned a, std::vector<unsigned> more, unsigned end, std::vector<unsigned> distances) {
        std::vector<lengthItem> items{{18, 97 - 11, 7}, {a}};
        for (const unsigned length : more) items.push_back({length});
        const unsigned zeros = 158 - static_cast<unsigned>(more.size());
        items.insert(items.end(), {{18, 138 - 11, 7}, {18, zeros - 138 - 11, 7}, {end}});
        for (const unsigned length : distances) items.push_back({length});
        return items;
    };
    const std::string abc = memberOf(fixedBlock([](bitWriter& w) { fixedText(w, "abc"); }), "abc");
    const std::string a = memberOf(fixedBlock([](bitWriter& w) { fixedText(w, "a"); }), "a");
    const std::string aaa(32768 + 262144 - 12, 'a');
    const std::string slid = memberOf(storedBlocks(aaa), aaa);
    const struct {
        const char* what;
        std::string bytes;
        int status;
        std::string why;
    } cases[] = {
        {"not gzip at all", "a,b\n1,2\n", 2, "gzip: not in gzip format"},
        {"another method", std::string("\x1f\x8b\x07\x00", 4) + std::string(20, '\0'), 2, "gzip: not in gzip format"},
        {"garbage after a member", a + "junk", 1,
         "gzip: the bytes from byte 21 on, after a whole member, are not in gzip format"},
        {"reserved flags", memberOf(fixedBlock([](bitWriter&) {}), "", 0x20), 1,
         damagedAt0("its header sets reserved flags")},
        {"a wrong header CRC", [&] {
             std::string member = memberOf(fixedBlock([](bitWriter&) {}), "", 2 | 8);
             member[19] ^= 1;  // in the CRC-16 after the name
             return member;
         }(),
         1, damagedAt0("its header's CRC-16 does not match the header")},
        {"a wrong CRC-32", [&] {
             std::string member = a;
             member[member.size() - 8] ^= 1;
             return member;
         }(),
         1, damagedAt0("its CRC-32 does not match its text")},
        {"a wrong length", [&] {
             std::string member = a;
             member[member.size() - 4] ^= 1;
             return member;
         }(),
         1, damagedAt0("the length its trailer gives is not that of its text")},
        {"block type 3", memberOf(std::string("\x07\x00\x00\x00", 4), ""), 1,
         damagedAt0("a block of the reserved type 3")},
        {"a stored length against its complement", memberOf(std::string("\x01\x05\x00\xfa\xfe" "12345", 10), "12345"), 1,
         damagedAt0("a stored block's length and its complement disagree")},
        {"fixed literal/length code 286", memberOf(fixedBlock([](bitWriter& w) { fixedSymbol(w, 286); }), ""), 1,
         damagedAt0("a literal/length code that no symbol has")},
        {"fixed distance code 30", memberOf(fixedBlock([](bitWriter& w) {
             fixedText(w, "a");
             fixedSymbol(w, 257);
             w.code(30, 5);
         }), "aaaa"),
         1, damagedAt0("a distance code that no distance has")},
        {"a distance before the text", memberOf(fixedBlock([](bitWriter& w) {
             fixedText(w, "ab");
             fixedSymbol(w, 257);
             w.code(2, 5);  // distance 3
         }), "ab"),
         1, damagedAt0("a match reaches 3 bytes back, before the start of its text")},
        {"a distance into the member before", abc + memberOf(fixedBlock([](bitWriter& w) {
                                                  fixedText(w, "d");
                                                  fixedSymbol(w, 257);
                                                  w.code(1, 5);  // distance 2
                                              }), "dcd"),
         1, "gzip: the member at byte " + std::to_string(abc.size()) +
                " is damaged: a match reaches 2 bytes back, before the start of its text"},
        // The window slides 12 bytes into the second member: the member's start moves with it.
        {"a distance into the member before, past a slide of the window", slid + memberOf(fixedBlock([](bitWriter& w) {
             fixedText(w, "bcdefghijklmnopqrstu");
             fixedSymbol(w, 257);
             w.code(9, 5);  // distance 25 + 5
             w.bits(5, 3);
         }), "bcdefghijklmnopqrstu"),
         1, "gzip: the member at byte " + std::to_string(slid.size()) +
                " is damaged: a match reaches 30 bytes back, before the start of its text"},
        {"more than 286 literal/length codes", memberOf(dynamicBlock(287, 1, {}), ""), 1,
         damagedAt0("a block has more than 286 literal/length or 30 distance codes")},
        {"more than 30 distance codes", memberOf(dynamicBlock(257, 31, {}), ""), 1,
         damagedAt0("a block has more than 286 literal/length or 30 distance codes")},
        {"a repeat before the first length", memberOf(dynamicBlock(257, 1, {{16, 0, 2}}), ""), 1,
         damagedAt0("a block repeats a code length before the first")},
        {"a repeat past the last length", memberOf(dynamicBlock(257, 1, {{18, 127, 7}, {18, 127, 7}}), ""), 1,
         damagedAt0("a block repeats a code length past the last code")},
        {"no end-of-block code", memberOf(dynamicBlock(257, 1, aAndEnd(1, {}, 0, {1})), ""), 1,
         damagedAt0("a block has no code for its end")},
        {"an over-subscribed literal/length code", memberOf(dynamicBlock(257, 1, aAndEnd(1, {1}, 1, {1})), ""), 1,
         damagedAt0("over-subscribed code lengths in a block's literal/length code")},
        {"an incomplete literal/length code", memberOf(dynamicBlock(257, 1, aAndEnd(1, {}, 2, {1})), ""), 1,
         damagedAt0("incomplete code lengths in a block's literal/length code")},
        {"an incomplete distance code", memberOf(dynamicBlock(257, 2, aAndEnd(1, {}, 1, {2, 0})), ""), 1,
         damagedAt0("incomplete code lengths in a block's distance code")},
        {"a member cut in its trailer", a.substr(0, 18),
         1, cutShort},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.what);
        for (const size_t piece : {size_t{1}, size_t{1} << 20}) {
            const streamed read = readAll(one.bytes, piece);
            EXPECT_EQ(read.broke.status, one.status);
            EXPECT_EQ(read.broke.why, one.why);
        }
    }
}
