// Signatures read without keys: the bytes of one signature of a PDF file,
// the certificate and seal inside a seal signature, and the online
// seal-registry query.
#include "CommandSupport.h"
#include "services/keys/KeyReplies.h"
#include "services/registry/RegistryAnswer.h"
#include "SealCommands.h"
#include "standins/tessra/Tessra.h"
#include "ViewerDocument.h"

#include <algorithm>
#include <array>

namespace qel::sealcommands {

namespace {

// The buffer size, in bytes, for the seal name that the library writes.
constexpr size_t seal_name_capacity = 1024;

} // namespace

// A missing "file", or an "sname" that is absent or not ANSI, gives a code 0 reply rather than
// null. The document is opened only for this one read and closed at the end of the statement.
Json get_signature(SealCall &call)
{
	const auto file = wire::string_member(call.request, "file");
	const auto name = ansi_value(call.request, "sname");
	if (!file || !name)
		return code_reply(call.request, 0);
	const Bytes signature =
		ViewerDocument("CGIGetSignature", call.service.roots, std::string(*file).c_str()).signature(*name);
	Json reply = cmd_reply(call.request);
	add_base64(reply.get(), "signature", signature.data(), signature.size());
	cJSON_AddNumberToObject(reply.get(), "code", signature.empty() ? 0 : 1);
	return reply;
}

// Never fails outright: "code" is always 1. A missing or non-Base64 "signature" is passed on as
// zero bytes.
Json get_eseal(SealCall &call)
{
	const Bytes signature = base64_value(call.request, "signature").value_or(Bytes{});
	CertInfo cert{};
	std::array<char, seal_name_capacity> name{};
	SealInfo seal{0, static_cast<int>(name.size()), name.data()};
	if (tessra::VerifyCertInSignature(reinterpret_cast<const char *>(signature.data()),
			static_cast<int>(signature.size()), 1, &cert, &seal) == 0)
		seal.length = 0;
	Json reply = cmd_reply(call.request);
	services::add_certificate_keys(reply.get(), cert, false);
	// The reported length is clamped to the buffer: 2000 gives 1024, and -5 gives 0.
	const size_t name_length = std::min(static_cast<size_t>(std::max(seal.length, 0)), name.size());
	cJSON_AddStringToObject(reply.get(), "sealName",
		services::json_text(std::string_view(name.data(), name_length)).c_str());
	cJSON_AddNumberToObject(reply.get(), "code", 1);
	return reply;
}

// Returns null when either value is absent; otherwise the reply carries the online registry answer
// for that seal name and "uscc".
Json verify_eseal(SealCall &call)
{
	const auto seal_name = wire::string_member(call.request, "sealName");
	const auto uscc = wire::string_member(call.request, "uscc");
	if (!seal_name || !uscc)
		return nullptr;
	Json reply = cmd_reply(call.request);
	services::add_registry_answer(reply.get(), std::string(*uscc).c_str(), std::string(*seal_name).c_str());
	return reply;
}

} // namespace qel::sealcommands
