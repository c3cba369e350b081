// ws_ClearSign, ws_Verify, ws_ListSignField, ws_GetSignature: the
// signatures of the connection's document.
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

using wire::string_member;

namespace {

// The signature's bytes, none when it has none. A PDF stores them padded
// with zeros to the space reserved: only the DER element is the signature.
std::vector<unsigned char> signature_bytes(const coreface::CoreDocument &document, std::string_view name)
{
	std::vector<unsigned char> bytes = document.signature_data(name);
	der_header element{};
	if (!bytes.empty() && der_read_header(bytes.data(), bytes.size(), &element, nullptr))
		bytes.resize(element.total_length);
	return bytes;
}

// Where the signature's seal lies and whose seal it is: "page", "rc" (in
// pixels of a 72-dpi page image) and "sealSubject", the signer
// certificate's subject, "" when it cannot be read.
void add_seal_place(cJSON *item, const sign_info &record, const services::SignatureFacts &facts)
{
	cJSON_AddNumberToObject(item, "page", record.page + 1);
	cJSON_AddItemToObject(item, "rc", rect_json(record.pixel_rect));
	cJSON_AddStringToObject(item, "sealSubject", facts.subject.c_str());
}

} // namespace

Json clear_sign(CommandCall &call)
{
	coreface::CoreDocument *document = call.connection.document_for(call.request);
	const auto name = string_member(call.request, "sname");
	return code_reply(call.request, document && name && document->clear_signature(*name) == 0 ? 1 : 0);
}

// Every signature verified for the key "sn" names; "code" is the number of
// signatures and "list" has an entry for each (services::verify_entry) with
// "edits" and the seal's place as ws_ListSignField gives it, also for those
// whose verification could not be carried out.
Json verify(CommandCall &call)
{
	const coreface::CoreDocument *document = call.connection.document_for(call.request);
	const auto serial = string_member(call.request, "sn");
	if (!document || !serial || !call.service.keys)
		return code_reply(call.request, 0);
	const auto records = document->signatures();
	Json reply = code_reply(call.request, static_cast<int>(records.size()));
	cJSON *list = cJSON_AddArrayToObject(reply.get(), "list");
	for (const auto &[name, record] : records) {
		services::SignatureVerdict verdict;
		const signer_params block = services::verifying_signer_params(*serial, verdict);
		verify_result result = record.verify;
		const bool checked = document->verify(SIGNER_METHOD_SM2SM3, &block, name, result) == 0;
		const services::SignatureFacts facts = services::read_signature_facts(signature_bytes(*document, name));
		cJSON *item = services::verify_entry(name, checked, result, verdict, facts);
		// A verification not carried out leaves the listing's own view.
		cJSON_AddNumberToObject(item, "edits", (checked ? result : record.verify).changed != 0 ? 1 : 0);
		add_seal_place(item, record, facts);
		cJSON_AddItemToArray(list, item);
	}
	return reply;
}

Json list_sign_field(CommandCall &call)
{
	const coreface::CoreDocument *document = call.connection.document_for(call.request);
	const auto records = document ? document->signatures() : std::vector<coreface::Named<sign_info>>{};
	if (records.empty())
		return code_reply(call.request, 0);
	Json reply = code_reply(call.request, static_cast<int>(records.size()));
	cJSON *list = cJSON_AddArrayToObject(reply.get(), "list");
	for (const auto &[name, record] : records) {
		cJSON *item = cJSON_CreateObject();
		cJSON_AddStringToObject(item, "sname", name.c_str());
		// Whoever issued the signer's certificate: its trust is the verdict's.
		add_seal_place(item, record, services::read_signature_facts(signature_bytes(*document, name)));
		cJSON_AddNumberToObject(item, "edits", record.verify.changed != 0 ? 1 : 0);
		cJSON_AddItemToArray(list, item);
	}
	return reply;
}

Json get_signature(CommandCall &call)
{
	const coreface::CoreDocument *document = call.connection.document_for(call.request);
	const auto name = string_member(call.request, "sname");
	const auto bytes = document && name ? signature_bytes(*document, *name) : std::vector<unsigned char>{};
	cJSON *signature = bytes.empty() ? nullptr : wire::base64_string_item(bytes.data(), bytes.size());
	if (!signature)
		return code_reply(call.request, 0);
	Json reply = code_reply(call.request, 1);
	cJSON_AddItemToObject(reply.get(), "signature", signature);
	return reply;
}

} // namespace qel::docservice
