/*
 * Builds the ten shared seal commands in look-up order, with the keys each one refuses without and
 * the prelude it runs first. Preludes wait on the service's loop for keys to appear, then call
 * ready so that the handler runs. When the context has no loop, each prelude calls ready at once,
 * and the handlers see only the keys already collected.
 */
#include "SealCommands.h"

namespace qel::sealcommands {

const SealCommandTable &shared_seal_commands()
{
	static const SealCommandTable table = {
		{.name = "ws_UKeyPush", .handler = ukey_push},
		{.name = "ws_ListUKey", .handler = list_ukey, .prelude = wait_for_present_keys},
		{.name = "ws_GetUKey", .refuses_without = {"sn", "pin"}, .handler = get_ukey, .prelude = wait_for_request_key},
		{.name = "ws_GetSignature", .refuses_without = {"file", "sname"}, .handler = get_signature},
		{.name = "ws_GetESeal", .refuses_without = {"signature"}, .handler = get_eseal},
		{.name = "ws_VerifyESeal", .refuses_without = {"sealName", "uscc"}, .handler = verify_eseal},
		{.name = "ws_Sign",
			.refuses_without = {"sn", "pin", "file", "page", "sname", "x", "y"},
			.handler = sign,
			.prelude = wait_for_request_key},
		{.name = "ws_SignOnHash",
			.refuses_without = {"sn", "pin", "hash"},
			.handler = sign_on_hash,
			.prelude = wait_for_request_key},
		{.name = "ws_Verify", .refuses_without = {"sn", "file"}, .handler = verify, .prelude = wait_for_request_key},
		{.name = "ws_VerifyOnHash", .refuses_without = {"sn", "hash", "signature"}, .handler = verify_on_hash},
	};
	return table;
}

void wait_for_present_keys(SealCall &call, std::function<void()> ready)
{
	if (!call.service.io) {
		ready();
		return;
	}
	call.connection.keys.collect(*call.service.io, call.service.key_work.keys(), call.service.key_wait,
		std::move(ready));
}

void wait_for_request_key(SealCall &call, std::function<void()> ready)
{
	const auto serial = wire::string_member(call.request, "sn");
	// A request with no "sn" string has no key to wait for, so the handler runs at once and its
	// own checks answer.
	if (!serial || !call.service.io) {
		ready();
		return;
	}
	call.connection.keys.wait(*call.service.io, call.service.key_work.keys(), call.service.key_wait,
		{std::string(*serial)}, std::move(ready));
}

SealDispatcher seal_dispatcher(SealCommandContext &context, SealCommandTable commands)
{
	return SealDispatcher(seal_protocol, std::move(commands), context, {true, false});
}

} // namespace qel::sealcommands
