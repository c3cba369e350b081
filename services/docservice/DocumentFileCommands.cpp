// ws_OpenFile, ws_SaveFile, ws_SaveFileAs, ws_CloseFile: the connection's
// document opened from a path, saved and released.
#include "Commands.h"
#include "DocumentSave.h"

#include <algorithm>

#include <sys/stat.h>

namespace qel::docservice {

using wire::string_member;

Json opened_reply(const wire::Request &request, const std::string &file_id, int pages)
{
	Json reply = code_reply(request, file_id.empty() ? 0 : 1);
	cJSON_AddStringToObject(reply.get(), "fileId", file_id.c_str());
	cJSON_AddNumberToObject(reply.get(), "pageCnt", file_id.empty() ? 0 : pages);
	return reply;
}

void add_open_failure(cJSON *reply, const coreface::CoreDocument &document)
{
	if (const coreface::Failure failure = document.failure(); failure.cause != QEL_SAVED)
		cJSON_AddStringToObject(reply, "msg", failure.words.c_str());
}

Json not_opened_reply(const wire::Request &request, const coreface::CoreDocument &document)
{
	Json reply = opened_reply(request, {}, 0);
	add_open_failure(reply.get(), document);
	return reply;
}

// The previous document is closed before the new one is opened; a document
// that does not open is not kept, and the reply says why. The file is
// opened once, here, and the core reads that very file.
Json open_file(CommandCall &call)
{
	const auto path = string_member(call.request, "file");
	if (!path || path->empty())
		return opened_reply(call.request, {}, 0);
	call.connection.release_document();
	const auto file = paths_of(call).open(*path);
	coreface::CoreDocument document;
	const int pages = file ? document.open(file->library_path()) : 0;
	if (pages <= 0)
		return not_opened_reply(call.request, document);
	return opened_reply(call.request, call.connection.attach_document(std::move(document), std::string(*path)), pages);
}

namespace {

// A save into the transfer folder counts against its cap: room for a file
// the size of the document's present one is made first, and a copy saved
// there is the connection's, so it goes when the connection closes. A save
// elsewhere is not limited.
// A save into the document's own path is in place: the file there must
// still be the one opened.
SaveOutcome save_within_folder(CommandCall &call, coreface::CoreDocument &document, const std::string &path)
{
	services::TransferFolder *folder = call.service.transfer;
	const services::PeerPaths paths = paths_of(call);
	const auto name = paths.transfer_name(path);
	const auto owner = call.connection.number();
	const auto present = paths.open(call.connection.path());
	struct stat info {};
	const size_t size = present && fstat(present->fd(), &info) == 0 ? static_cast<size_t>(info.st_size) : 0;
	if (name && !folder->room_for(owner, *name, size))
		return {false, {QEL_SAVE_DISK_FULL, "the transfer folder is full"}};
	const bool existed = name && folder->has(owner, *name);
	const auto how = path == call.connection.path() ? coreface::SaveHow::in_place : coreface::SaveHow::incremental;
	SaveOutcome outcome = save_document_at(document, paths, path, how);
	if (outcome.saved && name && !existed)
		folder->adopt(owner, *name);
	return outcome;
}

// The save's own result: a PDF's signatures are made while it is saved, so
// a key that is gone by then fails the save, the file and the document stay
// as they were, and the reply says why, as it does for every failed save;
// with the key back (the signature keeps its PIN) the next save makes them.
Json saved_reply(CommandCall &call, const SaveOutcome &outcome)
{
	if (outcome.saved) {
		call.connection.saved();
		return code_reply(call.request, 1);
	}
	Json reply = code_reply(call.request, 0);
	const auto &signers = call.connection.unsaved_signers();
	const bool key_gone = outcome.failure.cause == QEL_SAVE_SIGNER &&
		std::any_of(signers.begin(), signers.end(),
			[&](const std::string &serial) { return !call.service.keys || !call.service.keys->find(serial); });
	cJSON_AddStringToObject(reply.get(), "msg",
		key_gone ? "the key did not sign: plug it in and save again" : outcome.failure.words.c_str());
	return reply;
}

} // namespace

Json save_file(CommandCall &call)
{
	coreface::CoreDocument *document = call.connection.document_for(call.request);
	if (!document)
		return code_reply(call.request, 0);
	return saved_reply(call, save_within_folder(call, *document, call.connection.path()));
}

// The saved file becomes the document's path; a failed save keeps the old one.
Json save_file_as(CommandCall &call)
{
	coreface::CoreDocument *document = call.connection.document_for(call.request);
	const auto path = string_member(call.request, "fileAs");
	if (!document || !path)
		return code_reply(call.request, 0);
	const SaveOutcome outcome = save_within_folder(call, *document, std::string(*path));
	if (outcome.saved)
		call.connection.set_path(std::string(*path));
	return saved_reply(call, outcome);
}

Json close_file(CommandCall &call)
{
	if (!call.connection.document_for(call.request))
		return code_reply(call.request, 0);
	call.connection.release_document();
	return code_reply(call.request, 1);
}

} // namespace qel::docservice
