// ws_TransFile: a file of the transfer folder, named by a plain file name.
#include "services/sealcommands/CommandSupport.h"
#include "SealService.h"
#include "services/common/TransferFolder.h"

namespace qel::sealservice {

using namespace sealcommands;

namespace {

// The largest transfer file read.
constexpr size_t max_transfer_file = size_t(64) << 20;

} // namespace

Json trans_file(SealCall &call)
{
	const auto name = ansi_value(call.request, "file");
	std::optional<Bytes> content;
	if (name && !call.service.transfer_dir.empty())
		content = services::TransferFolder(call.service.transfer_dir, max_transfer_file)
					  .read(services::TransferFolder::none_owner, *name);
	Json reply = cmd_reply(call.request);
	if (content)
		add_base64(reply.get(), "fileData", content->data(), content->size());
	else
		cJSON_AddStringToObject(reply.get(), "fileData", "");
	return reply;
}

SealCommandTable seal_service_commands()
{
	SealCommandTable table = shared_seal_commands();
	table.push_back({.name = "ws_TransFile", .refuses_without = {"file"}, .handler = trans_file});
	return table;
}

} // namespace qel::sealservice
