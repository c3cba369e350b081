// ws_TransFileDown, ws_TransFileUp: files of the transfer folder, named by
// plain names (UTF-8, as every path the service opens), as Base64; each
// connection's names lead to its own files.
#include "wire/Base64.h"
#include "Commands.h"
#include "services/common/TransferFolder.h"
#include "wire/LongStrings.h"

#include <memory>

namespace qel::docservice {

using services::TransferFolder;
using services::is_transfer_name;

Json trans_file_down(CommandCall &call)
{
	const auto name = wire::string_member(call.request, "file");
	TransferFolder *folder = call.service.transfer;
	const auto bytes = name && folder ? folder->read(call.connection.number(), *name) : std::nullopt;
	cJSON *data = bytes ? wire::base64_string_item(bytes->data(), bytes->size()) : nullptr;
	if (!data)
		return code_reply(call.request, 0);
	Json reply = code_reply(call.request, 1);
	cJSON_AddItemToObject(reply.get(), "fileData", data);
	return reply;
}

// The text is decoded from where it lies in the frame. The file is the
// connection's: it goes when the connection closes.
Json trans_file_up(CommandCall &call)
{
	const auto name = wire::string_member(call.request, "file");
	const auto text = wire::string_member(call.request, "fileData");
	TransferFolder *folder = call.service.transfer;
	if (!name || !is_transfer_name(*name) || !text || !folder)
		return code_reply(call.request, 0);
	const auto bytes = std::make_unique_for_overwrite<unsigned char[]>(text->size() / 4 * 3);
	const auto length = wire::base64_decode_into(text->data(), text->size(), bytes.get());
	const bool written = length && folder->write(call.connection.number(), *name, bytes.get(), *length);
	return code_reply(call.request, written ? 1 : 0);
}

} // namespace qel::docservice
