// The time texts of the messages: UTC times of heartbeats, replies and the
// key agent's topics, and the signing times of verify replies.
#ifndef QEL_WIRE_TIME_TEXT_H
#define QEL_WIRE_TIME_TEXT_H

#include <ctime>
#include <string>
#include <string_view>

namespace qel::wire {

// UTC as "D:20240615040000z".
std::string utc_text(std::time_t when);

// A signing time as signatures store it (GeneralizedTime "YYYYMMDDHHMMSSZ",
// UTCTime "YYMMDDHHMMSSZ" with the years 1950-2049, a PDF date "D:YYYYMMDD"
// with time fields, then "Z", an offset such as "+08'00'" or nothing) in
// ISO 8601: "2024-06-15T12:00:00Z", "...+08:00", or without a zone when it
// had none. Empty when the text is none of these or no calendar time.
std::string iso_time(std::string_view stored);

} // namespace qel::wire

#endif
