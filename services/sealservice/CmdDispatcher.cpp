/*
 * Turns one request frame into reply text. It parses the frame, logs it with secrets masked, finds
 * the first command whose name matches, checks that every refusing key is present, and calls the
 * handler. Any failure along this path gives an {"error": ...} reply instead of a missing one. The
 * caller's subscription flag is passed by reference, so handlers can change it.
 */
#include "CmdDispatcher.h"

#include <cstdio>
#include <cstring>

namespace qel::sealservice {

namespace {

// Frames beyond this are cut in the log.
constexpr size_t logged_frame_bytes = 4096;

} // namespace

CmdDispatcher::CmdDispatcher(SealServiceContext &service, CmdTable commands)
	: service_(service), commands_(std::move(commands))
{
}

Json CmdDispatcher::reply_to(const cJSON *request, bool &subscribed)
{
	const char *name = wire::get_string(request, "cmd");
	if (!name)
		return error_reply(unknown_cmd_error);
	for (const Cmd &command : commands_) {
		if (std::strcmp(command.name, name) != 0)
			continue;
		// Null entries fill the fixed array and are skipped. Any listed key that is absent from
		// the request gives the same error as an unknown name.
		for (const char *key : command.refuses_without)
			if (key && !cJSON_HasObjectItem(request, key))
				return error_reply(unknown_cmd_error);
		CmdCall call{request, subscribed, service_};
		Json reply = command.handler(call);
		return reply ? std::move(reply) : error_reply(unknown_cmd_error);
	}
	return error_reply(unknown_cmd_error);
}

std::optional<std::string> CmdDispatcher::dispatch(std::string_view frame, bool &subscribed)
{
	// An empty frame gets no reply at all, not an error reply.
	if (frame.empty())
		return std::nullopt;
	Json request = wire::parse_frame(frame);
	if (!request) {
		// A frame that is not JSON is logged only by its size.
		std::printf("###\nrecv:(%zu bytes, not JSON)\n###\n", frame.size());
		return wire::print_json(error_reply(not_json_error).get());
	}
	std::printf("###\nrecv:%s\n###\n", wire::masked_for_log(request.get(), logged_frame_bytes).c_str());
	const Json reply = reply_to(request.get(), subscribed);
	// Secrets are wiped only after the handler has built its reply, because the handler reads the
	// PIN from the request.
	wire::wipe_secrets(request.get());
	return wire::print_json(reply.get());
}

} // namespace qel::sealservice
