// What the key commands wait for before they run, on the loop's timer while
// other connections are served: the keys a request names, with one deadline
// for all of them, or every present key. A request that would be refused
// anyway waits for nothing.
#include "wire/Base64.h"
#include "Commands.h"

namespace qel::docservice {

using wire::string_member;

namespace {

void wait_for(CommandCall &call, std::vector<std::string> serials, Ready ready)
{
	if (serials.empty() || !call.service.keys || !call.service.io) {
		ready();
		return;
	}
	call.connection.keys.wait(*call.service.io, *call.service.keys, call.service.key_wait, std::move(serials),
		std::move(ready));
}

bool given(std::optional<std::string_view> text)
{
	return text && !text->empty();
}

} // namespace

void wait_for_present_keys(CommandCall &call, Ready ready)
{
	if (!call.service.keys || !call.service.io) {
		ready();
		return;
	}
	call.connection.keys.collect(*call.service.io, *call.service.keys, call.service.key_wait, std::move(ready));
}

void wait_for_request_key(CommandCall &call, Ready ready)
{
	const auto serial = string_member(call.request, "sn");
	std::vector<std::string> serials;
	if (serial && string_member(call.request, "pin"))
		serials.emplace_back(*serial);
	wait_for(call, std::move(serials), std::move(ready));
}

// Only a 32-byte digest is signed.
void wait_for_hash_key(CommandCall &call, Ready ready)
{
	const auto hash = string_member(call.request, "hash");
	const auto digest = hash && hash->size() <= 44 ? wire::base64_decode(*hash) : std::nullopt;
	if (digest && digest->size() == 32)
		wait_for_request_key(call, std::move(ready));
	else
		ready();
}

void wait_for_document_key(CommandCall &call, Ready ready)
{
	if (!call.connection.document_for(call.request))
		wait_for(call, {}, std::move(ready));
	else
		wait_for_request_key(call, std::move(ready));
}

// ws_AddImage signs only with both a key and a PIN.
void wait_for_picture_key(CommandCall &call, Ready ready)
{
	const auto serial = string_member(call.request, "sn");
	std::vector<std::string> serials;
	if (call.connection.document_for(call.request) && given(serial) && given(string_member(call.request, "pin")))
		serials.emplace_back(*serial);
	wait_for(call, std::move(serials), std::move(ready));
}

void wait_for_entry_keys(CommandCall &call, Ready ready)
{
	const cJSON *list = cJSON_GetObjectItemCaseSensitive(call.request, "list");
	std::vector<std::string> serials;
	if (call.connection.document_for(call.request) && cJSON_IsArray(list) &&
		cJSON_GetArraySize(list) <= max_sign_entries) {
		const cJSON *entry = nullptr;
		cJSON_ArrayForEach(entry, list) {
			if (const char *serial = wire::get_string(entry, "sn"))
				serials.emplace_back(serial);
		}
	}
	wait_for(call, std::move(serials), std::move(ready));
}

} // namespace qel::docservice
