// Decimal parameters of distribution items, read and written in whole units.

#include "distributions/parameters.h"

#include "decimal.h"

// Converts decimal text to an integer count of 10^-decimals and back, using integers alone. The
// signed pair deals with the minus only and leaves the digits to the unsigned pair. Each reader
// assigns units only when it succeeds.
bool readFixedPoint(std::string_view text, unsigned decimals, uint64_t largest, uint64_t& units)
{
    const size_t point = text.find('.');
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    uint64_t scale = 1;
    for (unsigned i = 0; i < decimals; ++i) scale *= 10;
    uint64_t whole = 0;
    uint64_t part = 0;
    // Capping the whole part at largest / scale keeps whole * scale from overflowing in the check
    // further down.
    if (!readDigits(text.substr(0, point), largest / scale, whole)) return false;
    if (point != std::string_view::npos && (fraction.size() > decimals || !readDigits(fraction, scale - 1, part)))
        return false;
    // "1.25" with 3 decimals has part 25, padded here to 250, so units becomes 1250.
    for (size_t i = fraction.size(); i < decimals; ++i) part *= 10;
    if (whole * scale > largest - part) return false;
    units = whole * scale + part;
    return true;
}

std::string fixedPointText(uint64_t units, unsigned decimals)
{
    uint64_t scale = 1;
    for (unsigned i = 0; i < decimals; ++i) scale *= 10;
    std::string text = std::to_string(units / scale);
    const uint64_t part = units % scale;
    if (part != 0) {
        // Adding scale preserves the fraction's leading zeros: for 1050 thousandths, part 50 gives
        // "1050", then "050", then "05", and the text is "1.05".
        std::string digits = std::to_string(scale + part).substr(1);
        digits.erase(digits.find_last_not_of('0') + 1);
        text += '.';
        text += digits;
    }
    return text;
}

bool readSignedFixedPoint(std::string_view text, unsigned decimals, uint64_t largest, int64_t& units)
{
    const bool negative = !text.empty() && text[0] == '-';
    uint64_t magnitude = 0;
    if (!readFixedPoint(negative ? text.substr(1) : text, decimals, largest, magnitude)) return false;
    units = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

std::string signedFixedPointText(int64_t units, unsigned decimals)
{
    if (units >= 0) return fixedPointText(static_cast<uint64_t>(units), decimals);
    // The minus is written separately since the whole part can be 0: -500 thousandths gives
    // "-0.5".
    std::string text = "-";
    text += fixedPointText(static_cast<uint64_t>(-units), decimals);
    return text;
}
