// The signing time of a PDF signature dictionary (/M) as listed:
// "YYYY-MM-DD hh:mm:ss" and a zone part "+hhmm" or "-hhmm".
#pragma once

#include <string>
#include <string_view>

namespace qel::avouch {

// A UTC time ("Z") is listed in local time with the local offset of that
// moment; a time with its own offset keeps it; fields that cannot be read
// are 0, and a time without a readable offset has no zone part.
std::string FormatSigningTime(std::string_view stored);

} // namespace qel::avouch
