/*
 * Turns certificate and PDF time texts into one display form and reads stored UTC validity texts
 * as instants. Both check the fields digit by digit and against the calendar.
 */
#include "SignDate.h"

#include <cctype>
#include <cstdio>
#include <ctime>

namespace qel::desktop {

namespace {

constexpr char kInvalid[] = "Invalid DateTime";

// Reads `count` digits at text[*at] into *value; false when they are not all there.
bool ReadDigits(std::string_view text, size_t *at, int count, int *value)
{
    if (*at + count > text.size())
        return false;
    int v = 0;
    for (int k = 0; k < count; ++k) {
        const char c = text[*at + k];
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    *value = v;
    *at += count;
    return true;
}

bool IsLeapYear(int year)
{
    // 1900 is not a leap year, 2000 is.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

bool IsCalendarTime(const std::tm &t)
{
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int year = t.tm_year + 1900;
    if (t.tm_mon < 0 || t.tm_mon > 11 || t.tm_hour > 23 || t.tm_min > 59 || t.tm_sec > 59)
        return false;
    const int days = kDays[t.tm_mon] + (t.tm_mon == 1 && IsLeapYear(year) ? 1 : 0);
    return t.tm_mday >= 1 && t.tm_mday <= days;
}

std::string Print(const std::tm &t, long offset_seconds)
{
    const long minutes = (offset_seconds < 0 ? -offset_seconds : offset_seconds) / 60;
    char out[64];
    // An offset of -19800 seconds is 330 minutes, printed as -0530.
    std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d%c%02ld%02ld", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, offset_seconds < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return out;
}

} // namespace

std::string FormatSignDate(std::string_view text)
{
    if (text.empty())
        return {};
    std::string date;
    // A 13-character UTCTime gets the century 20 in front, so its two-digit year always lands in
    // 2000-2099; a 15-character text only gets the PDF prefix.
    if (text.size() == 13)
        date = "D:20";
    else if (text.size() == 15)
        date = "D:";
    date += text;
    // Upper-casing lets a lower-case z count as UTC.
    for (char &c : date)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    // PDF dates may stop after any field; the missing ones take their
    // smallest values.
    size_t at = date.compare(0, 2, "D:") == 0 ? 2 : 0;
    std::tm t{};
    int year = 0, month = 1, day = 1;
    if (!ReadDigits(date, &at, 4, &year))
        return kInvalid;
    // The chain stops at the first missing field, leaving month and day at 1 and the time fields
    // at 0.
    if (ReadDigits(date, &at, 2, &month) && ReadDigits(date, &at, 2, &day) && ReadDigits(date, &at, 2, &t.tm_hour) &&
        ReadDigits(date, &at, 2, &t.tm_min))
        ReadDigits(date, &at, 2, &t.tm_sec);
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    if (!IsCalendarTime(t))
        return kInvalid;

    // The zone is the character right after the last field read; a missing one counts as local
    // time.
    const char zone = at < date.size() ? date[at] : 0;
    if (zone == 'Z') {
        std::time_t utc = timegm(&t);
        std::tm local{};
        if (utc == static_cast<std::time_t>(-1) || !localtime_r(&utc, &local))
            return kInvalid;
        // tm_gmtoff gives the machine's offset at that instant, so daylight time is reflected.
        return Print(local, local.tm_gmtoff);
    }
    if (zone == '+' || zone == '-') {
        ++at;
        int hours = 0, minutes = 0;
        if (!ReadDigits(date, &at, 2, &hours))
            return kInvalid;
        if (at < date.size() && date[at] == '\'')
            ++at;
        // Minutes may be absent, so +08 alone reads as eight hours; +08'00' gives 28800 seconds
        // and prints +0800.
        ReadDigits(date, &at, 2, &minutes);
        if (hours > 23 || minutes > 59)
            return kInvalid;
        const long offset = (hours * 60L + minutes) * 60;
        return Print(t, zone == '-' ? -offset : offset);
    }
    // -1 leaves it to mktime whether daylight time applies.
    t.tm_isdst = -1;
    std::tm local = t;
    if (std::mktime(&local) == static_cast<std::time_t>(-1))
        return kInvalid;
    return Print(local, local.tm_gmtoff);
}

std::optional<std::time_t> StoredUtcTime(std::string_view text)
{
    if ((text.size() != 13 && text.size() != 15) || (text.back() != 'Z' && text.back() != 'z'))
        return std::nullopt;
    size_t at = 0;
    int year = 0, month = 0;
    std::tm t{};
    if (!ReadDigits(text, &at, text.size() == 13 ? 2 : 4, &year) || !ReadDigits(text, &at, 2, &month) ||
        !ReadDigits(text, &at, 2, &t.tm_mday) || !ReadDigits(text, &at, 2, &t.tm_hour) ||
        !ReadDigits(text, &at, 2, &t.tm_min) || !ReadDigits(text, &at, 2, &t.tm_sec))
        return std::nullopt;
    if (text.size() == 13)
        year += year >= 50 ? 1900 : 2000;
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    if (!IsCalendarTime(t))
        return std::nullopt;
    // timegm reads the fields as UTC, unlike mktime above.
    return timegm(&t);
}

} // namespace qel::desktop
