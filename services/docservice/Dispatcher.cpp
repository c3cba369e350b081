/*
 * Turns one request frame into its reply text: dispatch parses and logs the frame, then reply_to
 * runs the first command in table order whose name equals "req". A missing "req", an unknown name
 * or a missing refusing key gets the unknown-request error, and a login-only command on a
 * connection not logged in gets code 0. A command that answers but returns nothing also gets that
 * error; one that does not answer sends nothing.
 */
#include "Dispatcher.h"

#include <cstdio>
#include <cstring>

namespace qel::docservice {

namespace {

// Frames beyond this are cut in the debug log.
constexpr size_t logged_frame_bytes = 4096;

} // namespace

Dispatcher::Dispatcher(ServiceContext &service, CommandTable commands)
	: service_(service), commands_(std::move(commands))
{
}

Json Dispatcher::reply_to(const cJSON *request, ConnState &connection, bool &answers)
{
	const char *req = wire::get_string(request, "req");
	if (!req)
		return error_reply(unknown_request_error);
	for (const Command &command : commands_) {
		if (std::strcmp(command.name, req) != 0)
			continue;
		answers = command.answers;
		// A null key in refuses_without is skipped; any other key absent from the request refuses
		// the command as unknown.
		for (const char *key : command.refuses_without)
			if (key && !cJSON_HasObjectItem(request, key))
				return error_reply(unknown_request_error);
		// Keys are checked before login, so a frame lacking a required key gets the
		// unknown-request error even before logging in.
		if (service_.settings.require_login && command.needs_login && !connection.logged_in)
			return code_reply(request, 0);
		CommandCall call{request, connection, service_};
		Json reply = command.handler(call);
		if (!reply && answers)
			return error_reply(unknown_request_error);
		return reply;
	}
	return error_reply(unknown_request_error);
}

std::optional<std::string> Dispatcher::dispatch(std::string_view frame, ConnState &connection)
{
	if (frame.empty())
		return std::nullopt;
	const bool log = service_.settings.debug;
	const Json request = wire::parse_frame(frame);
	if (!request) {
		if (log)
			std::printf("###\nrecv:(%zu bytes, not JSON)\n###\n", frame.size());
		return wire::print_json(error_reply(not_json_error).get());
	}
	if (log)
		std::printf("###\nrecv:%s\n###\n", wire::masked_for_log(request.get(), logged_frame_bytes).c_str());
	bool answers = true;
	const Json reply = reply_to(request.get(), connection, answers);
	// Wiped after the command ran and before the reply is logged or printed, on every path that
	// reaches this line.
	wire::wipe_secrets(request.get());
	if (!reply)
		return std::nullopt;
	if (log)
		std::printf("###\nreponse:%s\n###\n", wire::masked_for_log(reply.get(), logged_frame_bytes).c_str());
	return wire::print_json(reply.get());
}

} // namespace qel::docservice
