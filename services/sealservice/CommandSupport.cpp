/*
 * Reads a request string as Base64 bytes or as ANSI text, and writes bytes into a reply as Base64.
 */
#include "CommandSupport.h"

#include "AnsiText.h"
#include "Base64Codec.h"

namespace qel::sealservice {

std::optional<Bytes> base64_value(const cJSON *request, const char *key)
{
	const char *text = service::get_string(request, key);
	if (!text)
		return std::nullopt;
	return service::base64_decode(text);
}

std::optional<std::string> ansi_value(const cJSON *request, const char *key)
{
	return service::to_ansi(service::get_string(request, key));
}

void add_base64(cJSON *reply, const char *key, const unsigned char *bytes, size_t length)
{
	cJSON_AddStringToObject(reply, key, service::base64_encode(bytes, length).c_str());
}

} // namespace qel::sealservice
