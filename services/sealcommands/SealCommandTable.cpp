#include "SealCommands.h"

namespace qel::sealcommands {

const SealCommandTable &shared_seal_commands()
{
	static const SealCommandTable table = {
		{"ws_UKeyPush", {}, ukey_push},
		{"ws_ListUKey", {}, list_ukey},
		{"ws_GetUKey", {"sn", "pin"}, get_ukey},
		{"ws_GetSignature", {"file", "sname"}, get_signature},
		{"ws_GetESeal", {"signature"}, get_eseal},
		{"ws_VerifyESeal", {"sealName", "uscc"}, verify_eseal},
		{"ws_Sign", {"sn", "pin", "file", "page", "sname", "x", "y"}, sign},
		{"ws_SignOnHash", {"sn", "pin", "hash"}, sign_on_hash},
		{"ws_Verify", {"sn", "file"}, verify},
		{"ws_VerifyOnHash", {"sn", "hash", "signature"}, verify_on_hash},
	};
	return table;
}

SealDispatcher seal_dispatcher(SealCommandContext &context, SealCommandTable commands)
{
	return SealDispatcher(seal_protocol, std::move(commands), context, {true, false});
}

} // namespace qel::sealcommands
