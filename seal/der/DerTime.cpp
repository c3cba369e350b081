/*
 * Produces and compares fixed-width UTC texts. FormatNowTime writes the current time as 15
 * characters. CompareTime orders such a text against a stored time of 13, 15 or 20 characters by
 * plain character comparison. IsCheckableTime screens a caller's time text.
 */
#include "DerTime.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace qel::seal {

namespace {
// Both texts are copied into zeroed buffers of this size before comparing,
// so a short or unterminated text is never read past its end.
constexpr size_t kTimeBuffer = 32;
constexpr size_t kUtcTimeLength = 13;
constexpr size_t kFractionalTimeLength = 20;
} // namespace

size_t FormatNowTime(char *buffer, size_t capacity)
{
    if (!buffer || capacity < TIME_TEXT_LENGTH + 1)
        return 0;
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    if (!gmtime_r(&now, &utc))
        return 0;
    char text[kTimeBuffer];
    const int n = std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    // A year of more than four digits gives a longer text and is refused.
    if (n != static_cast<int>(TIME_TEXT_LENGTH))
        return 0;
    std::memcpy(buffer, text, TIME_TEXT_LENGTH + 1);
    return TIME_TEXT_LENGTH;
}

int CompareTime(const char *now, const char *other, size_t otherLength)
{
    if (!now || !other)
        return TIME_OUT_OF_RANGE;
    char mine[kTimeBuffer] = {};
    char theirs[kTimeBuffer] = {};
    // now is read up to 31 characters, so an unterminated text stays in bounds.
    std::memcpy(mine, now, strnlen(now, kTimeBuffer - 1));

    size_t count = otherLength;
    if (otherLength == kUtcTimeLength || otherLength == TIME_TEXT_LENGTH) {
        std::memcpy(theirs, other, otherLength);
    } else if (otherLength == kFractionalTimeLength) {
        count = 0;
        for (size_t i = 0; i < otherLength; ++i)
            if ((other[i] >= '0' && other[i] <= '9') || other[i] == 'Z')
                theirs[count++] = other[i];
    } else {
        return TIME_OUT_OF_RANGE;
    }
    // A 13-character UTCTime has no century, so now is compared from its third character:
    // YYMMDDHHMMSSZ against YYMMDDHHMMSSZ.
    const char *from = count == kUtcTimeLength ? mine + 2 : mine;
    const int order = std::strncmp(from, theirs, count);
    // strncmp's sign is reduced to -1, 0 or 1.
    return (order > 0) - (order < 0);
}

bool IsCheckableTime(const char *time)
{
    if (!time)
        return true;
    const size_t length = strnlen(time, kTimeBuffer);
    if (length >= kTimeBuffer)
        return false;
    if (length == 0 || length >= kUtcTimeLength)
        return true;
    const char *z = static_cast<const char *>(std::memchr(time, 'Z', length));
    return z == time + length - 1;
}

} // namespace qel::seal
