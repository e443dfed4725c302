// The decimal text of values, looked up rather than converted: a table of
// every value's digits and a comma in one word, shared by the text formats.
#pragma once

#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

static_assert(std::endian::native == std::endian::little, "the value texts keep their length in the top byte");

// Values from this one up are written as two pieces (see putValue): the
// text of every value below it fits a word with its comma and length.
constexpr uint32_t wideValues = 1000000;

struct valueTexts {
    // Per value below wideValues: its digits and a comma, the length in the
    // top byte; at 0, a missing cell's: its NULL and the comma.
    std::vector<uint64_t> texts;
    std::vector<uint64_t> lowTexts;  // per 0..9999: its 4 digits and a comma; empty when no value reaches wideValues
};

// The texts of the values 1 to widestValue, each followed by separator,
// and of a missing cell: nullText (at most 6 bytes) and separator.
// Throws std::bad_alloc.
valueTexts makeValueTexts(uint32_t widestValue, char separator, const char* nullText);

// The bytes of the widest value's text and its comma.
size_t valueTextBytes(uint32_t widestValue);

// Writes valore's digits and its separator (a comma) at text, and up to 8 bytes in all;
// returns the end of the comma. A value from wideValues up (at most 10
// digits) is its leading digits, from texts with the comma overwritten, then
// its last 4 digits and a comma.
template <bool wide>
inline char* putValue(const uint64_t* texts, const uint64_t* lowTexts, uint32_t valore, char* text)
{
    if (!wide || valore < wideValues) {
        const uint64_t word = texts[valore];
        memcpy(text, &word, sizeof word);
        return text + (word >> 56);
    }
    const uint32_t leading = valore / 10000;
    uint64_t word = texts[leading];
    memcpy(text, &word, sizeof word);
    text += (word >> 56) - 1;
    word = lowTexts[valore - leading * 10000];
    memcpy(text, &word, sizeof word);
    return text + 5;
}

// A record's number (--key) as text: a prefix, its digits and a separator,
// counted up in decimal from one record to the next rather than converted
// anew. Written as bytes whole words at a time (see put).
struct keyText {
    char text[32] = {};
    size_t prefix = 0;  // bytes before the digits
    size_t length = 0;  // the prefix, the digits and the separator
    char separator = ',';

    void start(const char* before, uint64_t record, char after)
    {
        prefix = strlen(before);
        memcpy(text, before, prefix);
        separator = after;
        setNumber(record);
    }

    void setNumber(uint64_t record)
    {
        char* end = std::to_chars(text + prefix, text + prefix + 20, record).ptr;
        *end = separator;
        length = static_cast<size_t>(end + 1 - text);
    }

    // From record - 1 to record.
    void next(uint64_t record)
    {
        for (size_t i = length - 2; i >= prefix; --i) {
            if (text[i] != '9') {
                ++text[i];
                return;
            }
            text[i] = '0';
            if (i == prefix) break;
        }
        setNumber(record);  // one digit more
    }

    // Writes the text at out, and up to most bytes in all (most at least
    // length, at most 32); returns its end.
    template <size_t most>
    char* put(char* out) const
    {
        static_assert(most <= sizeof text);
        memcpy(out, text, most);
        return out + length;
    }
};
