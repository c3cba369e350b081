// ws_ListUKey, ws_GetUKey, ws_GetESeal, ws_VerifyESeal, ws_SignOnHash,
// ws_VerifyOnHash, ws_SetPin: the keys present, their seals and certificates,
// digests signed and verified, PINs changed.
#include "wire/AnsiText.h"
#include "wire/Base64.h"
#include "Commands.h"
#include "services/registry/RegistryAnswer.h"
#include "services/keys/ServiceKeys.h"
#include "seal/interface/Tessra2.h"
#include "coreface/CoreDocument.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace qel::docservice {

using wire::string_member;
using Bytes = std::vector<unsigned char>;

namespace {

constexpr size_t seal_name_kept = 249;
// Digests are 32 bytes; seal signatures stay well within what a document
// stores for one (2 MiB).
constexpr size_t max_digest_bytes = 64;
constexpr size_t max_signature_bytes = size_t(2) << 20;

// The Base64 value of the key, none when it is absent, not Base64 or would
// decode to more than max_bytes.
std::optional<Bytes> decoded(const wire::Request &request, const char *key, size_t max_bytes)
{
	// The bound is checked on the text before decoding, since every 4 Base64 characters decode to
	// at most 3 bytes. 88 characters (66 bytes) exceed the 64-byte digest limit and are refused
	// undecoded, while 84 characters (63 bytes) pass.
	const auto text = string_member(request, key);
	if (!text || text->size() / 4 * 3 > max_bytes)
		return std::nullopt;
	return wire::base64_decode(*text);
}

// Lets the byte buffers be passed to the signature calls, which take char data.
const char *as_chars(const Bytes &bytes)
{
	return reinterpret_cast<const char *>(bytes.data());
}

void add_base64(cJSON *reply, const char *key, const Bytes &bytes)
{
	cJSON_AddStringToObject(reply, key, wire::base64_encode(bytes.data(), bytes.size()).c_str());
}

// "imageInfo": [width, height, x resolution] as the document core reads the
// picture; zeros when it cannot.
void add_image_info(cJSON *reply, const Bytes &picture)
{
	const auto read = coreface::picture_info(picture);
	int info[3] = {0, 0, 0};
	if (read)
		info[0] = read->width, info[1] = read->height, info[2] = read->x_resolution;
	cJSON_AddItemToObject(reply, "imageInfo", cJSON_CreateIntArray(info, 3));
}

} // namespace

services::PinAsker pin_asker(const CommandCall &call)
{
	// A connection without Origin speaks for "user <uid>" (WsConnection::page).
	const std::string &page = call.connection.page();
	// Asking for the PIN on screen is allowed only for a native client, whose page begins "user ",
	// that sent pinPrompt 1. A web page never gets it, whatever it sends.
	const bool native = page.rfind("user ", 0) == 0;
	return {page, native && wire::get_int(call.request, "pinPrompt").value_or(0) == 1};
}

Json list_ukey(CommandCall &call)
{
	Json reply = new_reply(call.request);
	services::add_key_list(reply.get(), "list", call.connection.keys.collected(), true);
	return reply;
}

Json get_ukey(CommandCall &call)
{
	const auto serial = string_member(call.request, "sn");
	const auto pin = string_member(call.request, "pin");
	// The key is looked up only when serial, PIN and key work are all present. A serial not among
	// the connection's collected keys answers code 0 without opening the seal.
	const auto found = serial && pin && call.service.key_work ? call.connection.keys.find(*serial).key : std::nullopt;
	if (!found)
		return code_reply(call.request, 0);
	const services::OpenedSeal seal = call.service.key_work->open_seal(pin_asker(call), *serial, *pin, seal_name_kept);
	// An absent key answers code 0, like an unknown serial; any other refusal still builds the
	// full reply, carrying the refusal.
	if (seal.outcome.refusal == services::KeyRefusal::absent)
		return code_reply(call.request, 0);

	Json reply = new_reply(call.request);
	if (seal.picture)
		add_base64(reply.get(), "image", seal.picture->bytes);
	services::add_certificate_keys(reply.get(), found->cert, true);
	cJSON_AddStringToObject(reply.get(), "sealName", services::json_text(seal.name).c_str());
	cJSON_AddStringToObject(reply.get(), "sn", std::string(*serial).c_str());
	// imageInfo is added only when the seal opened; with no picture it then holds zeros.
	if (seal.outcome)
		add_image_info(reply.get(), seal.picture ? seal.picture->bytes : Bytes());
	if (seal.picture && seal.picture->width > 0 && seal.picture->height > 0) {
		// The size the seal states for its picture, in millimetres.
		const int size[2] = {seal.picture->width, seal.picture->height};
		cJSON_AddItemToObject(reply.get(), "sealSize", cJSON_CreateIntArray(size, 2));
	}
	services::add_key_refusal(reply.get(), seal.outcome);
	cJSON_AddNumberToObject(reply.get(), "code", seal.outcome ? 1 : 0);
	return reply;
}

// A signature whose seal fails the check answers empty fields, without
// "cert" and "pk".
Json get_eseal(CommandCall &call)
{
	const auto signature = decoded(call.request, "signature", max_signature_bytes);
	CertInfo cert{};
	// The seal name is written into this 1024-byte buffer. seal.length carries the buffer's
	// capacity in and the name's length out.
	std::string name(1024, '\0');
	SealInfo seal{0, static_cast<int>(name.size()), name.data()};
	if (!signature || signature->empty() ||
		!VerifyCertInSignature(as_chars(*signature), static_cast<int>(signature->size()), 1, &cert, &seal) ||
		seal.length < 0) {
		// On any failure the certificate and name are cleared, but the reply still has code 1.
		cert = CertInfo{};
		seal.length = 0;
	}
	// A reported length greater than the buffer is clamped to 1024, so the string never grows past
	// what was written.
	name.resize(std::min(name.size(), static_cast<size_t>(seal.length)));
	Json reply = new_reply(call.request);
	services::add_certificate_keys(reply.get(), cert, true);
	cJSON_AddStringToObject(reply.get(), "sealName", services::json_text(name).c_str());
	cJSON_AddNumberToObject(reply.get(), "code", 1);
	return reply;
}

Json verify_eseal(CommandCall &call)
{
	const auto uscc = string_member(call.request, "uscc");
	const auto seal_name = string_member(call.request, "sealName");
	Json reply = new_reply(call.request);
	// A missing field is passed on as null.
	services::add_registry_answer(reply.get(), uscc ? std::string(*uscc).c_str() : nullptr,
		seal_name ? std::string(*seal_name).c_str() : nullptr);
	return reply;
}

// A digest of any length but 32 bytes is refused without the key.
Json sign_on_hash(CommandCall &call)
{
	const auto serial = string_member(call.request, "sn");
	const auto pin = string_member(call.request, "pin");
	const auto hash = string_member(call.request, "hash");
	// The hash is read twice: as text, which is echoed back unchanged, and decoded for signing,
	// where at most 64 bytes are accepted.
	const auto digest = decoded(call.request, "hash", max_digest_bytes);
	std::optional<services::DigestSignature> made;
	if (serial && pin && digest && call.service.key_work && call.connection.keys.find(*serial).key)
		made = call.service.key_work->sign_digest(pin_asker(call), *serial, *pin, *digest);
	// Signing counts only if it was attempted and its outcome succeeded. A request never attempted
	// gets no refusal field, only code 0 and an empty signature.
	const bool signed_ = made && made->outcome;
	Json reply = new_reply(call.request);
	cJSON_AddStringToObject(reply.get(), "sn", std::string(serial.value_or("")).c_str());
	cJSON_AddStringToObject(reply.get(), "hash", std::string(hash.value_or("")).c_str());
	cJSON_AddStringToObject(reply.get(), "signature",
		signed_ ? wire::base64_encode(made->signature.data(), made->signature.size()).c_str() : "");
	if (signed_)
		cJSON_AddNumberToObject(reply.get(), "signatureLen", static_cast<double>(made->signature.size()));
	if (made)
		services::add_key_refusal(reply.get(), made->outcome);
	cJSON_AddNumberToObject(reply.get(), "code", signed_ ? 1 : 0);
	return reply;
}

Json verify_on_hash(CommandCall &call)
{
	const auto digest = decoded(call.request, "hash", max_digest_bytes);
	const auto signature = decoded(call.request, "signature", max_signature_bytes);
	// A missing or empty input gives verify 0 without calling the verifier. code is 1 whatever the
	// verdict, so the answer is in verify.
	const int verified = digest && signature && !digest->empty() && !signature->empty()
		? VerifySignFromHash(as_chars(*signature), static_cast<int>(signature->size()), digest->data(),
			  static_cast<int>(digest->size()), 1)
		: 0;
	Json reply = new_reply(call.request);
	cJSON_AddNumberToObject(reply.get(), "verify", verified);
	cJSON_AddNumberToObject(reply.get(), "code", 1);
	return reply;
}

Json set_pin(CommandCall &call)
{
	const auto serial = string_member(call.request, "sn");
	const auto pin = string_member(call.request, "pin");
	const auto new_pin = string_member(call.request, "NewPin");
	const auto repeated = string_member(call.request, "NewPinTwice");
	// The two new PINs must match exactly; otherwise no key is touched and the reply is code 0.
	if (!serial || !pin || !new_pin || !repeated || *new_pin != *repeated || !call.service.key_work)
		return code_reply(call.request, 0);
	const services::KeyOutcome changed = call.service.key_work->change_pin(pin_asker(call), *serial, *pin, *new_pin);
	Json reply = new_reply(call.request);
	services::add_key_refusal(reply.get(), changed);
	cJSON_AddNumberToObject(reply.get(), "code", changed ? 1 : 0);
	return reply;
}

} // namespace qel::docservice
