// timestamp[:START[:STEP]]: START + (v - 1) * STEP, as "2024-02-29 13:05:00",
// with fractional seconds only where STEP has them; START a date or
// YYYY-MM-DDTHH:MM:SS (default 2000-01-01T00:00:00), STEP as 1s, 15m, 1h,
// 250ms (default 1s). Parquet: INT64 TIMESTAMP, not adjusted to UTC, in the
// coarsest of milli-, micro- and nanoseconds that holds STEP exactly.

#include <limits>
#include <utility>

#include "decimal.h"
#include "types/civilDate.h"
#include "types/typeEntries.h"

namespace {

constexpr int64_t int64Most = std::numeric_limits<int64_t>::max();

int64_t unitsPerSecond(uint32_t digits)
{
    return digits == 3 ? 1000 : digits == 6 ? 1000000 : 1000000000;
}

int64_t floorDivide(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    return q * b > a ? q - 1 : q;
}

// "HH:MM:SS" as seconds of the day.
bool readTime(std::string_view text, int64_t& seconds)
{
    if (text.size() != 8 || text[2] != ':' || text[5] != ':') return false;
    int64_t fields[3] = {};
    for (int f = 0; f < 3; ++f) {
        const char high = text[size_t(f) * 3];
        const char low = text[size_t(f) * 3 + 1];
        if (!isDecimalDigit(high) || !isDecimalDigit(low)) return false;
        fields[f] = (high - '0') * 10 + (low - '0');
    }
    if (fields[0] > 23 || fields[1] > 59 || fields[2] > 59) return false;
    seconds = fields[0] * 3600 + fields[1] * 60 + fields[2];
    return true;
}

// A STEP: digits and a unit; its nanoseconds split as count units of
// unitNanoseconds.
struct unitName {
    const char* name;
    int64_t nanoseconds;
};
constexpr unitName units[] = {{"ns", 1},
                              {"us", 1000},
                              {"ms", 1000000},
                              {"s", 1000000000},
                              {"m", 60'000000000},
                              {"h", 3600'000000000},
                              {"d", 86400'000000000}};

// The step in the coarsest unit that holds it: its decimals of a second in digits.
std::string readStep(std::string_view text, columnType& type)
{
    const char* const form = "STEP of timestamp:START:STEP is a whole number and a unit, ns, us, ms, s, m, h or d (15m)";
    size_t digitsEnd = 0;
    while (digitsEnd < text.size() && isDecimalDigit(text[digitsEnd])) ++digitsEnd;
    uint64_t count = 0;
    if (!readDigits(text.substr(0, digitsEnd), uint64_t{int64Most}, count)) return form;
    const std::string_view unit = text.substr(digitsEnd);
    for (const unitName& each : units) {
        if (unit != each.name) continue;
        if (count == 0) return "STEP of timestamp:START:STEP is more than 0";
        // In milliseconds, microseconds or nanoseconds, the coarsest that holds it.
        const int64_t perUnit = each.nanoseconds;
        for (const auto& [target, digits] : {std::pair<int64_t, uint32_t>{1000000, 3}, {1000, 6}, {1, 9}}) {
            int64_t step = static_cast<int64_t>(count);
            if (perUnit % target == 0) {
                const int64_t times = perUnit / target;
                if (step > int64Most / times) return "STEP of timestamp:START:STEP is too large";
                step *= times;
            } else if (step % (target / perUnit) == 0) {
                step /= target / perUnit;
            } else {
                continue;
            }
            type.step = step;
            type.digits = digits;
            return "";
        }
    }
    return form;
}

std::string readParameters(std::string_view text, columnType& type)
{
    const char* const startForm =
        "START of timestamp:START is a date YYYY-MM-DD or a time YYYY-MM-DDTHH:MM:SS, from 0001-01-01 to 9999-12-31";
    int64_t day = 10957;  // 2000-01-01
    int64_t second = 0;
    std::string_view rest;
    if (!text.empty()) {
        const bool withTime = text.size() > 10 && text[10] == 'T';
        const size_t startBytes = withTime ? 19 : 10;
        if (text.size() < startBytes || !readDate(text.substr(0, 10), day)) return startForm;
        if (withTime && !readTime(text.substr(11, 8), second)) return startForm;
        rest = text.substr(startBytes);
        if (!rest.empty() && (rest[0] != ':' || rest.size() == 1)) return startForm;
        if (!rest.empty()) rest.remove_prefix(1);
    }
    if (rest.empty()) {
        type.step = 1000;
        type.digits = 3;
    } else if (std::string why = readStep(rest, type); !why.empty()) {
        return why;
    }
    const int64_t perSecond = unitsPerSecond(type.digits);
    const int64_t seconds = day * 86400 + second;
    if (seconds > int64Most / perSecond || seconds < std::numeric_limits<int64_t>::min() / perSecond)
        return "START of timestamp:START:STEP is outside 1677-09-22 to 2262-04-11, where the nanoseconds of STEP "
               "are held";
    type.start = seconds * perSecond;
    return "";
}

// The last second that a text of four digits of year holds, in units.
int64_t lastUnit(uint32_t digits)
{
    const int64_t perSecond = unitsPerSecond(digits);
    const int64_t lastSecond = lastDay * 86400 + 86399;
    if (lastSecond > int64Most / perSecond) return int64Most;
    return lastSecond * perSecond + perSecond - 1;
}

std::string checkRange(const columnType& type, uint32_t c)
{
    const int64_t last = lastUnit(type.digits);
    // The units from START to the last, in unsigned arithmetic: with
    // nanoseconds both ends may be near the limits of int64_t, and the
    // difference past its largest.
    const uint64_t room = static_cast<uint64_t>(last) - static_cast<uint64_t>(type.start);
    if (uint64_t{c} - 1 > room / static_cast<uint64_t>(type.step)) {
        if (last == int64Most)
            return "its last time, START + " + std::to_string(c - 1) + " STEPs, passes 2262-04-11, where nanoseconds are held";
        return "its last time, START + " + std::to_string(c - 1) + " STEPs, passes 9999-12-31";
    }
    return "";
}

bool showsFraction(const columnType& type)
{
    return type.step % unitsPerSecond(type.digits) != 0;
}

size_t widestText(const columnType& type, uint32_t)
{
    return showsFraction(type) ? 20 + type.digits : 19;
}

char* writeText(const columnType& type, uint32_t v, char* out)
{
    const int64_t perSecond = unitsPerSecond(type.digits);
    const int64_t at = type.start + (int64_t{v} - 1) * type.step;
    const int64_t seconds = floorDivide(at, perSecond);
    const int64_t days = floorDivide(seconds, 86400);
    const int64_t ofDay = seconds - days * 86400;
    out = putDate(days, out);
    *out++ = ' ';
    out = putDigits(static_cast<uint64_t>(ofDay / 3600), 2, out);
    *out++ = ':';
    out = putDigits(static_cast<uint64_t>(ofDay / 60 % 60), 2, out);
    *out++ = ':';
    out = putDigits(static_cast<uint64_t>(ofDay % 60), 2, out);
    if (!showsFraction(type)) return out;
    *out++ = '.';
    return putDigits(static_cast<uint64_t>(at - seconds * perSecond), type.digits, out);
}

storedAs storage(const columnType&, uint32_t)
{
    return storedAs::int64;
}

int64_t storedNumber(const columnType& type, uint32_t v)
{
    return type.start + (int64_t{v} - 1) * type.step;
}

}  // namespace

const typeEntry timestampType = {
    .name = "timestamp",
    .parameters = "[:START[:STEP]]",
    .help = "START + v - 1 STEPs, as 2024-02-29 13:05:00; START YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS, 2000-01-01 by "
            "default; STEP as 1s, 15m, 1h, 250ms, 1s by default",
    .readParameters = readParameters,
    .checkRange = checkRange,
    .widestText = widestText,
    .writeText = writeText,
    .isString = true,
    .characters = "-: .0123456789",
    .storage = storage,
    .logical = logicalKind::timestamp,
    .storedNumber = storedNumber,
};
