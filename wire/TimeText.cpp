/*
 * Converts times to and from text. utc_text writes a time_t as a PDF-style UTC date. iso_time
 * reads a stored signing time field by field with read_number, reads its zone with read_zone,
 * checks the result with is_calendar_time and writes it in ISO 8601.
 */
#include "TimeText.h"

#include <cctype>
#include <cstdio>

namespace qel::wire {

std::string utc_text(std::time_t when)
{
	std::tm utc{};
	// gmtime_r fills a tm owned by the caller, so concurrent calls share no static buffer.
	gmtime_r(&when, &utc);
	char text[64];
	std::snprintf(text, sizeof text, "D:%04d%02d%02d%02d%02d%02dz", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
		utc.tm_hour, utc.tm_min, utc.tm_sec);
	return text;
}

namespace {

// count digits at text[at] into value, moved past; false, and nothing
// changed, when they are not all there.
bool read_number(std::string_view text, size_t &at, size_t count, int &value)
{
	// This check comes before any digit is read, so a short text leaves at and value untouched.
	if (at + count > text.size())
		return false;
	int read = 0;
	for (size_t k = 0; k < count; k++) {
		const char c = text[at + k];
		if (!std::isdigit(static_cast<unsigned char>(c)))
			return false;
		read = read * 10 + (c - '0');
	}
	value = read;
	at += count;
	return true;
}

bool is_calendar_time(int year, int month, int day, int hour, int minute, int second)
{
	static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
	if (month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59)
		return false;
	// Gregorian rule: 2000 is a leap year and 1900 is not, so 29 February passes only in leap
	// years.
	const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
	return day >= 1 && day <= days[month - 1] + (month == 2 && leap ? 1 : 0);
}

// "Z", "+08'00'", "+0800", "-05" or nothing, as ISO 8601 writes it.
bool read_zone(std::string_view text, size_t at, std::string &zone)
{
	if (at == text.size())
		return true;
	if ((text[at] == 'Z' || text[at] == 'z') && at + 1 == text.size()) {
		zone = "Z";
		return true;
	}
	if (text[at] != '+' && text[at] != '-')
		return false;
	const char sign = text[at++];
	int hours = 0, minutes = 0;
	if (!read_number(text, at, 2, hours) || hours > 23)
		return false;
	// Each apostrophe of the PDF form is optional, so "+0800", "+08'00'" and "+08'00" all give
	// "+08:00", and a lone "-05" gives "-05:00".
	if (at < text.size() && text[at] == '\'')
		at++;
	if (at < text.size() && (!read_number(text, at, 2, minutes) || minutes > 59))
		return false;
	if (at < text.size() && text[at] == '\'')
		at++;
	if (at != text.size())
		return false;
	char written[8];
	std::snprintf(written, sizeof written, "%c%02d:%02d", sign, hours, minutes);
	zone = written;
	return true;
}

} // namespace

std::string iso_time(std::string_view stored)
{
	std::string_view text = stored;
	int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
	size_t at = 0;
	if (text.substr(0, 2) == "D:")
		text.remove_prefix(2);
	else if (text.size() == 13) {
		if (!read_number(text, at, 2, year))
			return {};
		year += year < 50 ? 2000 : 1900;
	}
	// at is still 0 when no two-digit year was read, so a four-digit year must come next.
	if (at == 0 && !read_number(text, at, 4, year))
		return {};
	// PDF dates may stop after any field: the missing ones take their
	// smallest values.
	if (read_number(text, at, 2, month) && read_number(text, at, 2, day) && read_number(text, at, 2, hour) &&
		read_number(text, at, 2, minute))
		read_number(text, at, 2, second);
	// Fractional seconds are skipped and do not appear in the output.
	if (at < text.size() && text[at] == '.')
		for (at++; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]));)
			at++;
	std::string zone;
	if (!read_zone(text, at, zone) || !is_calendar_time(year, month, day, hour, minute, second))
		return {};
	char written[32];
	std::snprintf(written, sizeof written, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour, minute, second);
	return written + zone;
}

} // namespace qel::wire
