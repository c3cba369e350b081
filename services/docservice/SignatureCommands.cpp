// ws_ClearSign, ws_Verify, ws_ListSignField, ws_GetSignature: the
// signatures of the connection's document.
#include "wire/AnsiText.h"
#include "wire/Base64.h"
#include "Commands.h"
#include "DocumentRecords.h"
#include "services/keys/KeyReplies.h"
#include "services/keys/KeySigner.h"
#include "services/keys/SignatureFacts.h"
#include "seal/der/der_header.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace qel::docservice {

using wire::to_ansi;
using wire::to_utf8;

using wire::string_member;

namespace {

// The signature's bytes, none when it has none. A PDF stores them padded
// with zeros to the space reserved: only the DER element is the signature.
std::vector<unsigned char> signature_bytes(core_session *document, const char *ansi_name)
{
	int length = 0;
	if (dllVelinMGetSignatureData(document, ansi_name, nullptr, &length) != 0 || length <= 0)
		return {};
	std::vector<unsigned char> bytes(static_cast<size_t>(length));
	if (dllVelinMGetSignatureData(document, ansi_name, bytes.data(), &length) != 0)
		return {};
	der_header element{};
	bytes.resize(der_read_header(bytes.data(), static_cast<size_t>(length), &element, nullptr)
			? element.total_length
			: static_cast<size_t>(length));
	return bytes;
}

std::string record_name(const sign_info &record)
{
	return std::string(record.name, strnlen(record.name, sizeof record.name));
}

} // namespace

Json clear_sign(CommandCall &call)
{
	core_session *document = call.connection.document_for(call.request);
	const auto utf8_name = string_member(call.request, "sname");
	const auto name = utf8_name ? to_ansi(std::string(*utf8_name).c_str()) : std::nullopt;
	return code_reply(call.request, document && name && dllVelinMSignClear(document, name->c_str()) == 0 ? 1 : 0);
}

// Every signature verified for the key "sn" names; "code" is the number of
// signatures and "list" has an entry for each (services::verify_entry) with
// "edits", also for those whose verification could not be carried out.
Json verify(CommandCall &call)
{
	core_session *document = call.connection.document_for(call.request);
	const auto serial = string_member(call.request, "sn");
	if (!document || !serial || !call.service.keys)
		return code_reply(call.request, 0);
	const auto records = listed_records(document, dllVelinMSignList);
	Json reply = code_reply(call.request, static_cast<int>(records.size()));
	cJSON *list = cJSON_AddArrayToObject(reply.get(), "list");
	for (const sign_info &record : records) {
		const std::string name = record_name(record);
		services::SignatureVerdict verdict;
		const signer_params block = services::verifying_signer_params(*serial, verdict);
		verify_result result = record.verify;
		const bool checked = dllVelinMSignVerify(document, SIGNER_METHOD_SM2SM3, &block, name.c_str(), &result) == 0;
		cJSON *item = services::verify_entry(to_utf8(name), checked, result, verdict,
			signature_bytes(document, name.c_str()));
		// A verification not carried out leaves the listing's own view.
		cJSON_AddNumberToObject(item, "edits", (checked ? result : record.verify).changed != 0 ? 1 : 0);
		cJSON_AddItemToArray(list, item);
	}
	return reply;
}

Json list_sign_field(CommandCall &call)
{
	core_session *document = call.connection.document_for(call.request);
	const auto records = document ? listed_records(document, dllVelinMSignList) : std::vector<sign_info>{};
	if (records.empty())
		return code_reply(call.request, 0);
	Json reply = code_reply(call.request, static_cast<int>(records.size()));
	cJSON *list = cJSON_AddArrayToObject(reply.get(), "list");
	for (const sign_info &record : records) {
		const std::string name = record_name(record);
		cJSON *item = cJSON_CreateObject();
		cJSON_AddStringToObject(item, "sname", to_utf8(name).c_str());
		cJSON_AddNumberToObject(item, "page", record.page + 1);
		cJSON_AddItemToObject(item, "rc", rect_json(record.pixel_rect));
		// Whoever issued the signer's certificate: its trust is the verdict's.
		cJSON_AddStringToObject(item, "sealSubject",
			services::read_signature_facts(signature_bytes(document, name.c_str())).subject.c_str());
		cJSON_AddNumberToObject(item, "edits", record.verify.changed != 0 ? 1 : 0);
		cJSON_AddItemToArray(list, item);
	}
	return reply;
}

Json get_signature(CommandCall &call)
{
	core_session *document = call.connection.document_for(call.request);
	const auto utf8_name = string_member(call.request, "sname");
	const auto name = utf8_name ? to_ansi(std::string(*utf8_name).c_str()) : std::nullopt;
	const auto bytes = document && name ? signature_bytes(document, name->c_str()) : std::vector<unsigned char>{};
	cJSON *signature = bytes.empty() ? nullptr : wire::base64_string_item(bytes.data(), bytes.size());
	if (!signature)
		return code_reply(call.request, 0);
	Json reply = code_reply(call.request, 1);
	cJSON_AddItemToObject(reply.get(), "signature", signature);
	return reply;
}

} // namespace qel::docservice
