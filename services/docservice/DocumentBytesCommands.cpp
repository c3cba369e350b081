// ws_UploadPDF, ws_DownloadPDF: the connection's document sent and returned
// as Base64 bytes. A 50 MB document must not take more than a few times its
// size: its text is decoded from the frame, slice by slice, into the
// service's own temporary file, which the document is opened from, and the
// reply's text is encoded straight into the reply.
#include "wire/Base64.h"
#include "Commands.h"
#include "services/common/TransferFolder.h"
#include "wire/LongStrings.h"

#include <memory>

namespace qel::docservice {

namespace {

constexpr size_t decode_slice = size_t(3) << 20;

// The uploaded document's file "$tmp_<fileId>.pdf" of the transfer folder,
// the connection's, filled with the decoded text within the folder's cap;
// false, leaving no file, when the text is not Base64 or decodes to nothing,
// or the file cannot be written or does not fit.
bool write_upload(CommandCall &call, const std::string &name, std::string_view text)
{
	services::TransferFolder *folder = call.service.transfer;
	if (!folder || call.service.settings.transfer_dir.empty())
		return false;
	const auto slice = std::make_unique_for_overwrite<unsigned char[]>(decode_slice);
	const size_t most = text.size() / 4 * 3;
	return folder->create(call.connection.number(), name, most, [&](const services::TransferFolder::Append &append) {
		size_t written = 0;
		const bool decoded = wire::base64_decode_slices(text, {slice.get(), decode_slice},
			[&](const unsigned char *bytes, size_t length) {
				written += length;
				return append(bytes, length);
			});
		return decoded && written > 0;
	});
}

} // namespace

Json upload_pdf(CommandCall &call)
{
	const auto text = wire::string_member(call.request, "fileData");
	const std::string id = ConnState::new_file_id();
	const std::string name = "$tmp_" + id + ".pdf";
	if (!text || !write_upload(call, name, *text))
		return opened_reply(call.request, {}, 0);
	const std::string path = call.service.transfer->path_of(call.connection.number(), name).string();
	call.connection.release_document();
	coreface::CoreDocument document;
	const int pages = document.open(path);
	// A PDF that cannot carry a signature in an incremental save (cross-
	// reference streams) is saved whole over its file and reopened from there.
	const bool ready = pages > 0 &&
		(document.signability() != 0 || document.save(path, coreface::SaveHow::whole) == coreface::SaveResult::saved);
	if (!ready) {
		call.service.transfer->remove(call.connection.number(), name);
		return not_opened_reply(call.request, document);
	}
	call.connection.attach_document(std::move(document), {}, id);
	call.connection.set_temporary_path((call.service.settings.transfer_dir / name).string());
	return opened_reply(call.request, id, pages);
}

Json download_pdf(CommandCall &call)
{
	coreface::CoreDocument *document = call.connection.document_for(call.request);
	std::vector<unsigned char> bytes = document ? document->bytes() : std::vector<unsigned char>{};
	cJSON *text = bytes.empty() ? nullptr : wire::base64_string_item(bytes.data(), bytes.size());
	const size_t length = bytes.size();
	std::vector<unsigned char>().swap(bytes);
	if (!text)
		return code_reply(call.request, 0);
	Json reply = code_reply(call.request, 1);
	cJSON_AddItemToObject(reply.get(), "fileData", text);
	cJSON_AddNumberToObject(reply.get(), "fileLen", static_cast<double>(length));
	return reply;
}

} // namespace qel::docservice
