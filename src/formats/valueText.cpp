// The table of value texts.

#include "formats/valueText.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {

// The text of every value from 1 to texts.size() - 1: the text of a value
// from 10 up is the text of its tenth with the separator turned into its
// last digit, then the separator.
void fillTexts(std::vector<uint64_t>& texts, char separator)
{
    for (uint32_t valore = 1; valore < texts.size(); ++valore) {
        if (valore < 10) {
            texts[valore] = uint64_t{2} << 56 | uint64_t{static_cast<unsigned char>(separator)} << 8 |
                            static_cast<uint64_t>('0' + valore);
            continue;
        }
        const uint64_t tenth = texts[valore / 10];
        const unsigned length = static_cast<unsigned>(tenth >> 56);  // digits and comma
        const uint64_t digits = tenth & ((uint64_t{1} << (8 * (length - 1))) - 1);
        texts[valore] = uint64_t{length + 1} << 56 | uint64_t{static_cast<unsigned char>(separator)} << (8 * length) |
                        static_cast<uint64_t>('0' + valore % 10) << (8 * (length - 1)) | digits;
    }
}

}  // namespace

valueTexts makeValueTexts(uint32_t widestValue, char separator, const char* nullText)
{
    valueTexts made;
    made.texts.resize(size_t{std::min(widestValue, wideValues - 1)} + 1);
    fillTexts(made.texts, separator);
    char missing[8] = {};
    const size_t length = strlen(nullText);
    memcpy(missing, nullText, length);
    missing[length] = separator;
    memcpy(&made.texts[0], missing, sizeof missing);
    made.texts[0] |= uint64_t{length + 1} << 56;
    if (widestValue >= wideValues) {
        made.lowTexts.resize(10000);
        for (uint32_t low = 0; low < 10000; ++low) {
            char digits[8] = {static_cast<char>('0' + low / 1000), static_cast<char>('0' + low / 100 % 10),
                              static_cast<char>('0' + low / 10 % 10), static_cast<char>('0' + low % 10), separator};
            memcpy(&made.lowTexts[low], digits, sizeof digits);
        }
    }
    return made;
}

size_t valueTextBytes(uint32_t widestValue)
{
    char digits[16];
    return static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, widestValue).ptr - digits) + 1;
}
