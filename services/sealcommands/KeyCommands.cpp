// The key commands: key-notice subscription, the present keys, a key's seal
// opened with its PIN, and digests signed on a key and verified.
#include "CommandSupport.h"
#include "SealCommands.h"
#include "standins/tessra/Tessra.h"

#include <optional>

namespace qel::sealcommands {

namespace {

// A seal name longer than this is cut.
constexpr size_t seal_name_kept = 249;

} // namespace

// sign, get_ukey and sign_on_hash all pass this asker, so PIN counting follows the connection's
// page.
services::PinAsker pin_asker(const SealCall &call)
{
	return {call.connection.page, false};
}

// Any non-zero "push" subscribes the connection, and 0 or an absent value unsubscribes it. The
// value is echoed back unchanged (push 2 gives "push": 2), and "code" is always 1.
Json ukey_push(SealCall &call)
{
	const int push = wire::get_int(call.request, "push").value_or(0);
	call.connection.subscribed = push != 0;
	Json reply = cmd_reply(call.request);
	cJSON_AddNumberToObject(reply.get(), "push", push);
	cJSON_AddNumberToObject(reply.get(), "code", 1);
	return reply;
}

// The list holds the keys that the wait_for_present_keys prelude collected for this request, not a
// fresh scan.
Json list_ukey(SealCall &call)
{
	Json reply = cmd_reply(call.request);
	services::add_key_list(reply.get(), "data", call.connection.keys.collected(), false);
	return reply;
}

// Returns null when "sn" or "pin" is missing. It returns code 0 when the key is not among those
// the request waited for, or when opening reports it absent. Otherwise the full reply is sent, and
// "code" carries whether the seal opened.
Json get_ukey(SealCall &call)
{
	const auto serial = wire::string_member(call.request, "sn");
	const auto pin = wire::string_member(call.request, "pin");
	if (!serial || !pin)
		return nullptr;
	const auto found = call.connection.keys.find(*serial);
	if (!found.key)
		return code_reply(call.request, 0);
	const services::OpenedSeal seal = call.service.key_work.open_seal(pin_asker(call), *serial, *pin, seal_name_kept);
	if (seal.outcome.refusal == services::KeyRefusal::absent)
		return code_reply(call.request, 0);
	Json reply = cmd_reply(call.request);
	// The image goes in only when the seal opened. An opened seal with no picture still gets an
	// "image" made from zero bytes.
	if (seal.outcome) {
		const Bytes bytes = seal.picture ? seal.picture->bytes : Bytes{};
		add_base64(reply.get(), "image", bytes.data(), bytes.size());
	}
	services::add_certificate_keys(reply.get(), found.key->cert, false);
	cJSON_AddStringToObject(reply.get(), "sealName", services::json_text(seal.name).c_str());
	cJSON_AddStringToObject(reply.get(), "sn", std::string(*serial).c_str());
	services::add_key_refusal(reply.get(), seal.outcome);
	cJSON_AddNumberToObject(reply.get(), "code", seal.outcome ? 1 : 0);
	return reply;
}

// A digest of any length but 32 bytes is refused without the key.
Json sign_on_hash(SealCall &call)
{
	const auto serial = wire::string_member(call.request, "sn");
	const auto pin = wire::string_member(call.request, "pin");
	const auto hash = wire::string_member(call.request, "hash");
	if (!serial || !pin || !hash)
		return nullptr;
	// A "hash" that is not Base64 becomes an empty digest and still goes to sign_digest, which
	// then refuses it by its length.
	const Bytes digest = base64_value(call.request, "hash").value_or(Bytes{});
	std::optional<services::DigestSignature> made;
	// For a key that is not present, made stays empty: the reply carries an empty signature, no
	// refusal and code 0.
	if (call.connection.keys.find(*serial).key)
		made = call.service.key_work.sign_digest(pin_asker(call), *serial, *pin, digest);
	const bool signed_ = made && made->outcome;
	Json reply = cmd_reply(call.request);
	cJSON_AddStringToObject(reply.get(), "sn", std::string(*serial).c_str());
	cJSON_AddStringToObject(reply.get(), "hash", std::string(*hash).c_str());
	if (signed_)
		add_base64(reply.get(), "signature", made->signature.data(), made->signature.size());
	else
		cJSON_AddStringToObject(reply.get(), "signature", "");
	if (made)
		services::add_key_refusal(reply.get(), made->outcome);
	cJSON_AddNumberToObject(reply.get(), "code", signed_ ? 1 : 0);
	return reply;
}

// Needs no key, and "sn" is not read. "verify" is the library's result, or 0 when either value is
// absent or not Base64, while "code" is always 1.
Json verify_on_hash(SealCall &call)
{
	const auto digest = base64_value(call.request, "hash");
	const auto signature = base64_value(call.request, "signature");
	int verified = 0;
	if (digest && signature)
		verified = tessra::VerifySignFromHash(reinterpret_cast<const char *>(signature->data()),
			static_cast<int>(signature->size()), digest->data(), static_cast<int>(digest->size()), 1);
	Json reply = cmd_reply(call.request);
	cJSON_AddNumberToObject(reply.get(), "verify", verified);
	cJSON_AddNumberToObject(reply.get(), "code", 1);
	return reply;
}

} // namespace qel::sealcommands
