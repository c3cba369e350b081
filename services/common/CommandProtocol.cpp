/*
 * Builds the JSON replies that both protocols share and handles the two ends of a frame's way.
 * parse_request turns a frame into a request with long-string views, or into a not-JSON answer.
 * print_reply turns a handler's reply into text after the request's secrets are wiped.
 */
#include "CommandProtocol.h"

#include <cstdio>
#include <string>

namespace qel::services {

namespace {

// Frames beyond this are cut in the log.
constexpr size_t logged_frame_bytes = 4096;

void add_echo(cJSON *reply, const wire::Request &request, const char *from, const char *as)
{
	// The member is echoed only when it is a string. It is made into a std::string so that cJSON
	// gets a terminated string.
	if (const auto text = wire::string_member(request, from))
		cJSON_AddStringToObject(reply, as, std::string(*text).c_str());
}

} // namespace

wire::Json error_reply(const char *text)
{
	wire::Json reply(cJSON_CreateObject());
	cJSON_AddStringToObject(reply.get(), "error", text);
	return reply;
}

wire::Json protocol_reply(const CommandProtocol &protocol, const wire::Request &request)
{
	wire::Json reply(cJSON_CreateObject());
	// cJSON keeps insertion order, so the printed keys differ by protocol, for example
	// {"ctx":…,"rep":…} or {"cmd":…,"ctx":…}.
	if (protocol.context_first)
		add_echo(reply.get(), request, "ctx", "ctx");
	add_echo(reply.get(), request, protocol.command_key, protocol.reply_key);
	if (!protocol.context_first)
		add_echo(reply.get(), request, "ctx", "ctx");
	return reply;
}

wire::Json protocol_code_reply(const CommandProtocol &protocol, const wire::Request &request, int code)
{
	wire::Json reply = protocol_reply(protocol, request);
	cJSON_AddNumberToObject(reply.get(), "code", code);
	return reply;
}

ParsedFrame parse_request(std::string_view frame, LogRule log)
{
	ParsedFrame parsed;
	// An empty frame leaves both request and answer empty, so nothing is run or sent.
	if (frame.empty())
		return parsed;
	auto split = wire::parse_frame_keeping_long_strings(frame, long_string_bytes);
	parsed.request = std::move(split.request);
	parsed.long_strings = std::move(split.long_strings);
	if (!parsed.request) {
		if (log.requests)
			std::printf("###\nrecv:(%zu bytes, not JSON)\n###\n", frame.size());
		parsed.answer = wire::print_json(error_reply(not_json_error).get());
		return parsed;
	}
	if (log.requests)
		std::printf("###\nrecv:%s\n###\n", wire::masked_for_log(parsed.request.get(), logged_frame_bytes).c_str());
	return parsed;
}

std::optional<std::string> print_reply(const CommandProtocol &protocol, LogRule log, cJSON *request, wire::Json reply,
	bool answers)
{
	// The secrets are wiped before any return, including for a command that never answers.
	wire::wipe_secrets(request);
	// A null reply with answers set becomes the unknown-command error. With answers unset it
	// yields no text at all.
	if (!reply && !answers)
		return std::nullopt;
	if (!reply)
		reply = error_reply(protocol.unknown_error);
	if (log.replies)
		std::printf("###\nreponse:%s\n###\n", wire::masked_for_log(reply.get(), logged_frame_bytes).c_str());
	return wire::print_json(reply.get());
}

} // namespace qel::services
