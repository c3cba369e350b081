#include "Commands.h"

namespace qel::docservice {

// The document, image, transfer and key commands run on the work pool: each
// touches only its connection's document (a document handle, with its own
// MuPDF context, used by one thread at a time), files, and what locks
// itself: the seal library, the key work and its PIN guard, whose state
// another process may hold for a while. Waiting for keys, and the
// connection commands, which use what the loop shares, stay on the loop.
const CommandTable &document_service_commands()
{
	static const CommandTable table = {
		{.name = "ws_MsgBroadcastPush", .handler = msg_broadcast_push},
		{.name = "ws_ListUKey", .handler = list_ukey, .prelude = wait_for_present_keys},
		{.name = "ws_GetUKey", .handler = get_ukey, .prelude = wait_for_request_key, .off_loop = true},
		{.name = "ws_GetESeal", .refuses_without = {"signature"}, .handler = get_eseal, .off_loop = true},
		{.name = "ws_VerifyESeal", .refuses_without = {"sealName", "uscc"}, .handler = verify_eseal},
		{.name = "ws_SignOnHash",
			.refuses_without = {"sn", "pin", "hash"},
			.handler = sign_on_hash,
			.prelude = wait_for_hash_key,
			.off_loop = true},
		{.name = "ws_VerifyOnHash",
			.refuses_without = {"hash", "signature"},
			.handler = verify_on_hash,
			.off_loop = true},
		{.name = "ws_Register", .handler = register_login, .needs_login = false},
		{.name = "ws_Logout", .handler = logout, .answers = false, .needs_login = false},
		{.name = "ws_Heart", .handler = heart, .needs_login = false},
		{.name = "ws_SetPin", .handler = set_pin, .off_loop = true},
		{.name = "ws_TransFileDown", .refuses_without = {"file"}, .handler = trans_file_down, .off_loop = true},
		{.name = "ws_TransFileUp",
			.refuses_without = {"file"},
			.handler = trans_file_up,
			.reads_long_strings = true,
			.off_loop = true},
		{.name = "ws_OpenFile", .handler = open_file, .off_loop = true},
		{.name = "ws_SaveFile", .handler = save_file, .off_loop = true},
		{.name = "ws_SaveFileAs", .handler = save_file_as, .off_loop = true},
		{.name = "ws_CloseFile", .handler = close_file, .off_loop = true},
		{.name = "ws_Sign", .handler = sign, .prelude = wait_for_entry_keys, .off_loop = true},
		{.name = "ws_ClearSign", .handler = clear_sign, .off_loop = true},
		{.name = "ws_Verify", .handler = verify, .off_loop = true},
		{.name = "ws_ListSignField", .handler = list_sign_field, .off_loop = true},
		{.name = "ws_GetSignature", .refuses_without = {"fileId", "sname"}, .handler = get_signature, .off_loop = true},
		{.name = "ws_GetPageImage", .handler = get_page_image, .off_loop = true},
		{.name = "ws_AddImage", .handler = add_image, .prelude = wait_for_picture_key, .off_loop = true},
		{.name = "ws_DeleteImage", .handler = delete_image, .off_loop = true},
		{.name = "ws_ListImage", .handler = list_image, .off_loop = true},
		{.name = "ws_UploadPDF", .handler = upload_pdf, .reads_long_strings = true, .off_loop = true},
		{.name = "ws_DownloadPDF", .handler = download_pdf, .off_loop = true},
		{.name = "ws_Text2Image", .handler = text_to_image, .off_loop = true},
		{.name = "ws_SignProEx", .handler = sign_pro_ex},
		{.name = "ws_SignQuickly", .handler = sign_quickly, .prelude = wait_for_request_key, .off_loop = true},
		{.name = "ws_MsgBroadcast", .handler = msg_broadcast},
		{.name = "ws_SignQuicklyEx", .handler = sign_quickly_ex, .prelude = wait_for_document_key, .off_loop = true},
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
