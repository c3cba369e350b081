// ws_UploadPDF, ws_DownloadPDF: the connection's document sent and returned
// as Base64 bytes. A 50 MB document must not take more than a few times its
// size: its text is decoded where it lies, and the reply's text is encoded
// straight into the reply.
#include "wire/Base64.h"
#include "Commands.h"
#include "DocumentSave.h"

#include <climits>
#include <cstring>
#include <vector>

namespace qel::docservice {

namespace {

// The opened bytes as the connection's document, kept in a temporary file
// "$tmp_<fileId>.pdf" of the transfer folder. A PDF that cannot carry a
// signature in an incremental save (cross-reference streams) is saved whole
// to that file first and opened from there. The file identifier, or "".
std::string attach_upload(CommandCall &call, core_session *handle)
{
	const std::string id = call.connection.attach_document(handle, {});
	const auto folder = call.service.settings.transfer_dir;
	if (folder.empty()) {
		call.connection.release_document();
		return {};
	}
	call.connection.set_temporary_path((folder / ("$tmp_" + id + ".pdf")).string());
	if (dllVelinMCanDoSign(handle) == 0 && !save_document(handle, call.connection.path(), false)) {
		call.connection.release_document();
		return {};
	}
	return id;
}

} // namespace

Json upload_pdf(CommandCall &call)
{
	// The request is not read again: its text is decoded in place and
	// dropped once the core holds its own copy.
	cJSON *request = const_cast<cJSON *>(call.request);
	cJSON *data = cJSON_GetObjectItemCaseSensitive(request, "fileData");
	if (!cJSON_IsString(data))
		return opened_reply(call.request, {}, 0);
	const auto length = wire::base64_decode_in_place(data->valuestring, std::strlen(data->valuestring));
	if (!length || *length == 0 || *length > size_t(INT_MAX))
		return opened_reply(call.request, {}, 0);
	call.connection.release_document();
	core_session *handle = dllVelinMInit();
	if (!handle)
		return opened_reply(call.request, {}, 0);
	dllVelinMOpenOn(handle, reinterpret_cast<const unsigned char *>(data->valuestring), static_cast<int>(*length));
	cJSON_DeleteItemFromObjectCaseSensitive(request, "fileData");
	const int pages = dllVelinMPageCount(handle);
	if (pages <= 0) {
		dllVelinMExit(&handle);
		return opened_reply(call.request, {}, 0);
	}
	return opened_reply(call.request, attach_upload(call, handle), pages);
}

Json download_pdf(CommandCall &call)
{
	core_session *document = call.connection.document_for(call.request);
	int length = 0;
	if (!document || dllVelinMReadAll(document, nullptr, &length) != 0 || length <= 0)
		return code_reply(call.request, 0);
	std::vector<unsigned char> bytes(static_cast<size_t>(length));
	if (dllVelinMReadAll(document, bytes.data(), &length) != 0)
		return code_reply(call.request, 0);
	cJSON *text = wire::base64_string_item(bytes.data(), bytes.size());
	bytes = {};
	if (!text)
		return code_reply(call.request, 0);
	Json reply = code_reply(call.request, 1);
	cJSON_AddItemToObject(reply.get(), "fileData", text);
	cJSON_AddNumberToObject(reply.get(), "fileLen", length);
	return reply;
}

} // namespace qel::docservice
