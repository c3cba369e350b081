#include "SealCommands.h"

namespace qel::sealcommands {

const SealCommandTable &shared_seal_commands()
{
	static const SealCommandTable table = {
		{"ws_UKeyPush", {}, ukey_push},
		{"ws_ListUKey", {}, list_ukey, true, true, wait_for_present_keys},
		{"ws_GetUKey", {"sn", "pin"}, get_ukey, true, true, wait_for_request_key},
		{"ws_GetSignature", {"file", "sname"}, get_signature},
		{"ws_GetESeal", {"signature"}, get_eseal},
		{"ws_VerifyESeal", {"sealName", "uscc"}, verify_eseal},
		{"ws_Sign", {"sn", "pin", "file", "page", "sname", "x", "y"}, sign, true, true, wait_for_request_key},
		{"ws_SignOnHash", {"sn", "pin", "hash"}, sign_on_hash, true, true, wait_for_request_key},
		{"ws_Verify", {"sn", "file"}, verify, true, true, wait_for_request_key},
		{"ws_VerifyOnHash", {"sn", "hash", "signature"}, verify_on_hash},
	};
	return table;
}

void wait_for_present_keys(SealCall &call, std::function<void()> ready)
{
	if (!call.service.io) {
		ready();
		return;
	}
	call.connection.keys.collect(*call.service.io, call.service.keys, call.service.key_wait, std::move(ready));
}

void wait_for_request_key(SealCall &call, std::function<void()> ready)
{
	const char *serial = wire::get_string(call.request, "sn");
	if (!serial || !call.service.io) {
		ready();
		return;
	}
	call.connection.keys.wait(*call.service.io, call.service.keys, call.service.key_wait, {serial}, std::move(ready));
}

SealDispatcher seal_dispatcher(SealCommandContext &context, SealCommandTable commands)
{
	return SealDispatcher(seal_protocol, std::move(commands), context, {true, false});
}

} // namespace qel::sealcommands
