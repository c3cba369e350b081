#include "Commands.h"

namespace qel::docservice {

const CommandTable &document_service_commands()
{
	static const CommandTable table = {
		{"ws_MsgBroadcastPush", {}, msg_broadcast_push},
		{"ws_ListUKey", {}, list_ukey, true, true, wait_for_present_keys},
		{"ws_GetUKey", {}, get_ukey, true, true, wait_for_request_key},
		{"ws_GetESeal", {"signature"}, get_eseal},
		{"ws_VerifyESeal", {"sealName", "uscc"}, verify_eseal},
		{"ws_SignOnHash", {"sn", "pin", "hash"}, sign_on_hash, true, true, wait_for_hash_key},
		{"ws_VerifyOnHash", {"hash", "signature"}, verify_on_hash},
		{"ws_Register", {}, register_login, true, false},
		{"ws_Logout", {}, logout, false, false},
		{"ws_Heart", {}, heart, true, false},
		{"ws_SetPin", {}, set_pin},
		{"ws_TransFileDown", {"file"}, trans_file_down},
		{.name = "ws_TransFileUp", .refuses_without = {"file"}, .handler = trans_file_up, .reads_long_strings = true},
		{"ws_OpenFile", {}, open_file},
		{"ws_SaveFile", {}, save_file},
		{"ws_SaveFileAs", {}, save_file_as},
		{"ws_CloseFile", {}, close_file},
		{"ws_Sign", {}, sign, true, true, wait_for_entry_keys},
		{"ws_ClearSign", {}, clear_sign},
		{"ws_Verify", {}, verify},
		{"ws_ListSignField", {}, list_sign_field},
		{"ws_GetSignature", {"fileId", "sname"}, get_signature},
		{"ws_GetPageImage", {}, get_page_image},
		{"ws_AddImage", {}, add_image, true, true, wait_for_picture_key},
		{"ws_DeleteImage", {}, delete_image},
		{"ws_ListImage", {}, list_image},
		{.name = "ws_UploadPDF", .refuses_without = {}, .handler = upload_pdf, .reads_long_strings = true},
		{"ws_DownloadPDF", {}, download_pdf},
		{"ws_Text2Image", {}, text_to_image},
		{"ws_SignProEx", {}, sign_pro_ex},
		{"ws_SignQuickly", {}, sign_quickly, true, true, wait_for_request_key},
		{"ws_MsgBroadcast", {}, msg_broadcast},
		{"ws_SignQuicklyEx", {}, sign_quickly_ex, true, true, wait_for_document_key},
	};
	return table;
}

Dispatcher document_dispatcher(ServiceContext &context, CommandTable commands)
{
	Dispatcher::LoginRule logged_in;
	if (context.settings.require_login)
		logged_in = [](const ConnState &connection) { return connection.logged_in; };
	const bool debug = context.settings.debug;
	return Dispatcher(document_protocol, std::move(commands), context, {debug, debug}, std::move(logged_in));
}

} // namespace qel::docservice
