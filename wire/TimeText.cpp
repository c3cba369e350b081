#include "TimeText.h"

#include <cstdio>

namespace qel::wire {

std::string utc_text(std::time_t when)
{
	std::tm utc{};
	gmtime_r(&when, &utc);
	char text[64];
	std::snprintf(text, sizeof text, "D:%04d%02d%02d%02d%02d%02dz", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
		utc.tm_hour, utc.tm_min, utc.tm_sec);
	return text;
}

} // namespace qel::wire
