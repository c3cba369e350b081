/*
 * Reads a request member as Base64 bytes or as ANSI text, and writes bytes into a reply as a
 * Base64 string. Both readers give none when the member is absent.
 */
#include "CommandSupport.h"

#include "wire/AnsiText.h"
#include "wire/Base64.h"

namespace qel::sealcommands {

std::optional<Bytes> base64_value(const wire::Request &request, const char *key)
{
	const auto text = wire::string_member(request, key);
	if (!text)
		return std::nullopt;
	return wire::base64_decode(*text);
}

std::optional<std::string> ansi_value(const wire::Request &request, const char *key)
{
	const auto text = wire::string_member(request, key);
	// The view is copied into a std::string so that to_ansi gets a terminated C string.
	return text ? wire::to_ansi(std::string(*text).c_str()) : std::nullopt;
}

void add_base64(cJSON *reply, const char *key, const unsigned char *bytes, size_t length)
{
	cJSON_AddStringToObject(reply, key, wire::base64_encode(bytes, length).c_str());
}

} // namespace qel::sealcommands
