// Whether bytes are valid UTF-8 (no overlong forms, surrogates or code
// points past U+10FFFF), eight bytes of ASCII at a time.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

inline size_t utf8Sequence(const unsigned char* text, const unsigned char* end)
{
    const unsigned char lead = *text;
    size_t length = 0;
    uint32_t least = 0;
    uint32_t point = 0;
    if (lead < 0x80) return 1;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2, least = 0x80, point = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3, least = 0x800, point = lead & 0x0f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4, least = 0x10000, point = lead & 0x07;
    } else {
        return 0;
    }
    if (static_cast<size_t>(end - text) < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((text[i] & 0xc0) != 0x80) return 0;
        point = point << 6 | (text[i] & 0x3f);
    }
    if (point < least || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) return 0;
    return length;
}

// Where valid UTF-8 ends in text: text.size() where all of it is.
inline size_t validUtf8Prefix(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    size_t at = 0;
    while (at < text.size()) {
        if (text.size() - at >= 8) {
            uint64_t word;
            memcpy(&word, bytes + at, sizeof word);
            if ((word & 0x8080808080808080) == 0) {
                at += 8;
                continue;
            }
        }
        const size_t length = utf8Sequence(bytes + at, bytes + text.size());
        if (length == 0) return at;
        at += length;
    }
    return at;
}

inline bool validUtf8(std::string_view text)
{
    return validUtf8Prefix(text) == text.size();
}
