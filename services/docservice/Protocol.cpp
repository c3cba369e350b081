#include "Protocol.h"

#include <cstdio>
#include <cstdlib>

namespace qel::docservice {

namespace {

// Blanks, controls and the characters that show as nothing or as a blank.
bool is_spacing(char32_t c)
{
	return c <= 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD || c == 0x1680 || c == 0x180E ||
		(c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) || (c >= 0x205F && c <= 0x2064) || c == 0x3000 ||
		c == 0xFEFF;
}

// The next character of UTF-8 text at i (advanced past it); a byte that
// starts no sequence counts as itself.
char32_t next_character(std::string_view text, size_t &i)
{
	const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
	const unsigned char lead = byte(i);
	const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
	if (length == 1 || i + length > text.size()) {
		i++;
		return lead;
	}
	char32_t c = lead & (0x3F >> (length - 1));
	for (size_t k = 1; k < length; k++)
		c = (c << 6) | (byte(i + k) & 0x3F);
	i += length;
	return c;
}

} // namespace

bool is_service_title(std::string_view title)
{
	std::string folded;
	for (size_t i = 0; i < title.size() && folded.size() <= sizeof job_title;) {
		const char32_t c = next_character(title, i);
		if (is_spacing(c))
			continue;
		folded += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c < 0x80 ? static_cast<char>(c) : '\x80';
	}
	return folded == "signproex" || folded == "ukeypush";
}

std::string local_time_text(std::time_t when)
{
	std::tm local{};
	localtime_r(&when, &local);
	const long minutes_east = local.tm_gmtoff / 60;
	const long zone = std::labs(minutes_east) / 60 * 100 + std::labs(minutes_east) % 60;
	char text[64];
	std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d%c%04ld", local.tm_year + 1900, local.tm_mon + 1,
		local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, minutes_east > 0 ? '+' : '-', zone);
	return text;
}

Json broadcast_message(std::string_view title, const cJSON *body, std::string_view time)
{
	Json message(cJSON_CreateObject());
	cJSON_AddStringToObject(message.get(), "msg", "MsgBroadcast");
	cJSON_AddStringToObject(message.get(), "time", std::string(time).c_str());
	cJSON_AddStringToObject(message.get(), "title", std::string(title).c_str());
	cJSON_AddItemToObject(message.get(), "body", cJSON_Duplicate(body, 1));
	return message;
}

std::string key_push_text(const services::KeyRecord &record, services::KeyTable::Change change)
{
	Json message(cJSON_CreateObject());
	cJSON_AddStringToObject(message.get(), "msg", "MsgBroadcast");
	cJSON_AddStringToObject(message.get(), "title", key_title);
	cJSON *body = cJSON_AddObjectToObject(message.get(), "body");
	cJSON_AddStringToObject(body, "sn", wire::utf8_text(record.serial()).c_str());
	cJSON_AddStringToObject(body, "sealSubject", wire::utf8_text(record.subject()).c_str());
	cJSON_AddNumberToObject(body, "stat", change == services::KeyTable::Change::plugged ? 1 : 0);
	return wire::print_json(message.get());
}

} // namespace qel::docservice
