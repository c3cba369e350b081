/*
 * Turns a stored PDF date such as "D:20240102030405+08'00'" into "2024-01-02 03:04:05+0800". A
 * "D:" prefix is added when the length shows it is missing, and the text is upper-cased. Six
 * fixed-width digit fields are then read. The zone comes either from turning a "Z" time into local
 * time or from the offset written after the seconds.
 */
#include "SigningTime.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace qel::avouch {

namespace {

// Exactly width digits at pos, moving past them; -1 when they are not there.
int ReadDigits(const std::string &text, size_t &pos, size_t width)
{
    // Fails without moving pos when fewer than width characters remain; pos moves only after every
    // digit has been read.
    if (pos + width > text.size())
        return -1;
    int value = 0;
    for (size_t i = 0; i < width; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    pos += width;
    return value;
}

} // namespace

std::string FormatSigningTime(std::string_view stored)
{
    // A 13-character value gets "D:20" and a 15-character one gets "D:", so "240102030405Z"
    // becomes "D:20240102030405Z"; other lengths are taken as they are.
    std::string text = stored.size() == 13   ? "D:20" + std::string(stored)
                       : stored.size() == 15 ? "D:" + std::string(stored)
                                             : std::string(stored);
    for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    // Year, month, day, hours, minutes, seconds after "D:"; the first field
    // that cannot be read ends the reading.
    int fields[6] = {};
    size_t read = 0, pos = 2;
    if (text.compare(0, 2, "D:") == 0) {
        // The widths add up to the 14 digits of YYYYMMDDHHmmSS, so "D:20240102030405" gives 2024,
        // 1, 2, 3, 4, 5; with "D:2024" only the year is read and the rest stays 0.
        for (const size_t width : {4, 2, 2, 2, 2, 2}) {
            const int value = ReadDigits(text, pos, width);
            if (value < 0)
                break;
            fields[read++] = value;
        }
    }

    char sign = 0;
    int zoneHours = 0, zoneMinutes = 0;
    // A 'Z' anywhere selects the UTC reading, which needs all six fields; with fewer, the fields
    // are printed as read and no zone part is added.
    if (text.find('Z') != std::string::npos) {
        if (read == 6) {
            std::tm utc = {};
            utc.tm_year = fields[0] - 1900;
            utc.tm_mon = fields[1] - 1;
            utc.tm_mday = fields[2];
            utc.tm_hour = fields[3];
            utc.tm_min = fields[4];
            utc.tm_sec = fields[5];
            const std::time_t when = timegm(&utc);
            std::tm local = {};
            if (localtime_r(&when, &local)) {
                fields[0] = local.tm_year + 1900;
                fields[1] = local.tm_mon + 1;
                fields[2] = local.tm_mday;
                fields[3] = local.tm_hour;
                fields[4] = local.tm_min;
                fields[5] = local.tm_sec;
                // tm_gmtoff is seconds east of UTC: 28800 gives 480 minutes, sign '+', 8 hours and
                // 0 minutes, printed as "+0800".
                const long offset = local.tm_gmtoff / 60;
                sign = offset < 0 ? '-' : '+';
                zoneHours = static_cast<int>(std::labs(offset) / 60);
                zoneMinutes = static_cast<int>(std::labs(offset) % 60);
            }
        }
    } else if (text.size() > 16 && (text[16] == '+' || text[16] == '-')) {
        sign = text[16];
        size_t zone = 17;
        zoneHours = ReadDigits(text, zone, 2);
        if (zoneHours >= 0 && zone < text.size() && text[zone] == '\'') {
            ++zone;
            zoneMinutes = std::max(ReadDigits(text, zone, 2), 0);
        }
        zoneHours = std::max(zoneHours, 0);
    }

    char out[64];
    int n = std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d", fields[0], fields[1], fields[2], fields[3],
                          fields[4], fields[5]);
    if (sign)
        std::snprintf(out + n, sizeof out - static_cast<size_t>(n), "%c%02d%02d", sign, zoneHours, zoneMinutes);
    return out;
}

} // namespace qel::avouch
