// Display form of signing times and certificate validity times.
#ifndef QEL_DESKTOP_SIGN_DATE_H
#define QEL_DESKTOP_SIGN_DATE_H

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace qel::desktop {

// "YYYY-MM-DD HH:MM:SS+hhmm". Accepts UTCTime (13 characters), GeneralizedTime
// (15 characters, ending in Z) and PDF dates ("D:YYYYMMDDHHmmSS" with "Z",
// an offset such as "+08'00'" or none). A UTC time is shown in the machine's
// local time with the machine's offset; a time with an offset is the signer's
// local time and is shown as it stands with that offset; a time without
// either counts as the machine's local time. Empty input gives empty output,
// a date the calendar cannot hold "Invalid DateTime".
std::string FormatSignDate(std::string_view text);

// The instant of a certificate's validity text as stored: UTCTime
// "YYMMDDHHMMSSZ" (years 50-99 are 1950-1999, as X.509 reads them) or
// GeneralizedTime "YYYYMMDDHHMMSSZ". Nothing for any other text.
std::optional<std::time_t> StoredUtcTime(std::string_view text);

} // namespace qel::desktop

#endif
