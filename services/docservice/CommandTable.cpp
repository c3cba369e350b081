#include "Commands.h"

namespace qel::docservice {

namespace {

// The key, seal, signing and document commands are not part of this build
// yet: each answers "code" 0 (after the refusal check of its table entry).
Json not_offered(CommandCall &call)
{
	return code_reply(call.request, 0);
}

} // namespace

const CommandTable &document_service_commands()
{
	static const CommandTable table = {
		{"ws_MsgBroadcastPush", {}, msg_broadcast_push},
		{"ws_ListUKey", {}, not_offered},
		{"ws_GetUKey", {}, not_offered},
		{"ws_GetESeal", {"signature"}, not_offered},
		{"ws_VerifyESeal", {"sealName", "uscc"}, not_offered},
		{"ws_SignOnHash", {"sn", "pin", "hash"}, not_offered},
		{"ws_VerifyOnHash", {"hash", "signature"}, not_offered},
		{"ws_Register", {}, register_login, true, false},
		{"ws_Logout", {}, logout, false, false},
		{"ws_Heart", {}, heart, true, false},
		{"ws_SetPin", {}, not_offered},
		{"ws_TransFileDown", {"file"}, not_offered},
		{"ws_TransFileUp", {"file"}, not_offered},
		{"ws_OpenFile", {}, not_offered},
		{"ws_SaveFile", {}, not_offered},
		{"ws_SaveFileAs", {}, not_offered},
		{"ws_CloseFile", {}, not_offered},
		{"ws_Sign", {}, not_offered},
		{"ws_ClearSign", {}, not_offered},
		{"ws_Verify", {}, not_offered},
		{"ws_ListSignField", {}, not_offered},
		{"ws_GetSignature", {"fileId", "sname"}, not_offered},
		{"ws_GetPageImage", {}, not_offered},
		{"ws_AddImage", {}, not_offered},
		{"ws_DeleteImage", {}, not_offered},
		{"ws_ListImage", {}, not_offered},
		{"ws_UploadPDF", {}, not_offered},
		{"ws_DownloadPDF", {}, not_offered},
		{"ws_Text2Image", {}, not_offered},
		{"ws_SignProEx", {}, sign_pro_ex},
		{"ws_SignQuickly", {}, not_offered},
		{"ws_MsgBroadcast", {}, msg_broadcast},
		{"ws_SignQuicklyEx", {}, not_offered},
	};
	return table;
}

} // namespace qel::docservice
