/*
 * Lists the PDF seal service's commands in look-up order, each with the keys it needs. The key
 * agent's table is this same table with its last entry removed.
 */
#include "SealCommands.h"

namespace qel::sealservice {

const CmdTable &seal_service_commands()
{
	static const CmdTable table = {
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
		{"ws_TransFile", {"file"}, trans_file},
	};
	return table;
}

CmdTable key_agent_commands()
{
	const CmdTable &all = seal_service_commands();
	// Dropping the last entry removes ws_TransFile, so that command must stay last in the table.
	return CmdTable(all.begin(), all.end() - 1);
}

} // namespace qel::sealservice
