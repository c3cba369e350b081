// What tells the services' two JSON protocols apart, and what they share:
// the key that names the command ("req" or "cmd") and the one that echoes it
// in a reply ("rep" or "cmd"), where "ctx" goes in a reply, the refusal text;
// the error replies, replies that echo a request, and how a frame becomes
// its printed reply (parsed whole, logged with secrets masked, secrets wiped
// after the command ran).
#ifndef QEL_SERVICES_COMMAND_PROTOCOL_H
#define QEL_SERVICES_COMMAND_PROTOCOL_H

#include "Json.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qel::service {

inline constexpr char not_json_error[] = "request need json format...\n";

struct CommandProtocol {
	const char *command_key;   // "req" or "cmd"
	const char *reply_key;     // "rep" or "cmd"
	bool context_first;        // "ctx" before the reply key
	const char *unknown_error; // a request without a known command, or refused
};

// What a service prints to its console between "###" lines.
struct LogRule {
	bool requests = false; // "recv:" with secrets masked
	bool replies = false;  // "reponse:" (spelled so)
};

// {"error": text}
wire::Json error_reply(const char *text);

// The reply's echo of the request: its command under the reply key, and
// "ctx" when the request has a string "ctx"; code_reply adds "code".
wire::Json protocol_reply(const CommandProtocol &protocol, const cJSON *request);
wire::Json protocol_code_reply(const CommandProtocol &protocol, const cJSON *request, int code);

// The reply to one request, or null for the unknown-command error; answers
// false for a command that never answers (ws_Logout).
using ReplyTo = std::function<wire::Json(const cJSON *request, bool &answers)>;

// One frame to its printed reply; none for an empty frame or a command that
// never answers. A frame that is not one JSON value gets the not-JSON error.
std::optional<std::string> answer_frame(
	std::string_view frame, const CommandProtocol &protocol, LogRule log, const ReplyTo &reply_to);

} // namespace qel::service

#endif
