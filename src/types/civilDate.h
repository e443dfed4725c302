// Days from 1970-01-01 and the civil (proleptic Gregorian) date, both ways,
// by the well-known era arithmetic (eras of 400 years, 146097 days, years
// from March so that the leap day is last); and their texts.
#pragma once

#include <cstdint>
#include <string_view>

struct civilDate {
    int64_t year = 1970;
    unsigned month = 1;  // 1..12
    unsigned day = 1;    // 1..31
};

inline int64_t daysFromCivil(civilDate date)
{
    const int64_t y = date.year - (date.month <= 2 ? 1 : 0);
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yearOfEra = y - era * 400;                                                   // 0..399
    const int64_t dayOfYear = (153 * (date.month + (date.month > 2 ? -3 : 9)) + 2) / 5 + date.day - 1;  // 0..365
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;  // 0..146096
    return era * 146097 + dayOfEra - 719468;
}

inline civilDate civilFromDays(int64_t days)
{
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;                                                     // 0..146096
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;  // 0..399
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);          // 0..365
    const int64_t shifted = (5 * dayOfYear + 2) / 153;                                                  // 0..11, from March
    civilDate date;
    date.day = static_cast<unsigned>(dayOfYear - (153 * shifted + 2) / 5 + 1);
    date.month = static_cast<unsigned>(shifted < 10 ? shifted + 3 : shifted - 9);
    date.year = yearOfEra + era * 400 + (date.month <= 2 ? 1 : 0);
    return date;
}

inline bool isLeapYear(int64_t year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

inline unsigned daysInMonth(int64_t year, unsigned month)
{
    constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// The days of 0001-01-01 and of 9999-12-31, the dates that texts of four
// digits of year hold.
constexpr int64_t firstDay = -719162;
constexpr int64_t lastDay = 2932896;

// "YYYY-MM-DD", a real date of the years 0001 to 9999; false otherwise.
inline bool readDate(std::string_view text, int64_t& days)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    unsigned fields[3] = {};
    const size_t begins[3] = {0, 5, 8};
    const size_t lengths[3] = {4, 2, 2};
    for (int f = 0; f < 3; ++f) {
        for (size_t i = 0; i < lengths[f]; ++i) {
            const char ch = text[begins[f] + i];
            if (ch < '0' || ch > '9') return false;
            fields[f] = fields[f] * 10 + static_cast<unsigned>(ch - '0');
        }
    }
    if (fields[0] == 0 || fields[1] < 1 || fields[1] > 12 || fields[2] < 1 || fields[2] > daysInMonth(fields[0], fields[1]))
        return false;
    days = daysFromCivil({fields[0], fields[1], fields[2]});
    return true;
}

// Writes n in exactly width digits at out.
inline char* putDigits(uint64_t n, unsigned width, char* out)
{
    for (unsigned i = width; i > 0; --i) {
        out[i - 1] = static_cast<char>('0' + n % 10);
        n /= 10;
    }
    return out + width;
}

// Writes "YYYY-MM-DD" (10 bytes) for a day of the years 0001 to 9999.
inline char* putDate(int64_t days, char* out)
{
    const civilDate date = civilFromDays(days);
    out = putDigits(static_cast<uint64_t>(date.year), 4, out);
    *out++ = '-';
    out = putDigits(date.month, 2, out);
    *out++ = '-';
    return putDigits(date.day, 2, out);
}
