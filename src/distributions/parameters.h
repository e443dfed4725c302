// The parameters of distribution items as decimals: read into a whole number
// of units (thousandths, billionths) and written back without trailing zeros.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A decimal with at most decimals digits after the point (digits, then
// optionally a point and 1 to decimals digits), as a count of 10^-decimals,
// at most largest of them; false for any other text.
bool readFixedPoint(std::string_view text, unsigned decimals, uint64_t largest, uint64_t& units);

// units of 10^-decimals as the shortest decimal: "1.25", "3".
std::string fixedPointText(uint64_t units, unsigned decimals);

// A value that may be below 0: a leading minus, then as readFixedPoint.
bool readSignedFixedPoint(std::string_view text, unsigned decimals, uint64_t largest, int64_t& units);
std::string signedFixedPointText(int64_t units, unsigned decimals);
