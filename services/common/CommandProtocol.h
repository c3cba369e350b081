// What tells the services' two JSON protocols apart, and what they share:
// the key that names the command ("req" or "cmd") and the one that echoes it
// in a reply ("rep" or "cmd"), where "ctx" goes in a reply, the refusal text;
// the error replies, replies that echo a request, and the two ends of a
// frame's way to its printed reply: parsed whole and logged with secrets
// masked, then the reply logged and printed once the command ran, the
// request's secrets wiped.
#ifndef QEL_SERVICES_COMMAND_PROTOCOL_H
#define QEL_SERVICES_COMMAND_PROTOCOL_H

#include "wire/Json.h"
#include "wire/LongStrings.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::services {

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
wire::Json protocol_reply(const CommandProtocol &protocol, const wire::Request &request);
wire::Json protocol_code_reply(const CommandProtocol &protocol, const wire::Request &request, int code);

// String values from this length on stay in the frame (see LongStrings.h).
inline constexpr size_t long_string_bytes = 64 * 1024;

struct ParsedFrame {
	wire::Json request;                         // null when there is nothing to run
	std::optional<std::string> answer;          // then: what to send (none for an empty frame)
	std::vector<wire::LongString> long_strings; // views of the frame
};

// The request of one frame; a frame that is not one JSON value is answered
// with the not-JSON error.
ParsedFrame parse_request(std::string_view frame, LogRule log);

// The printed reply to a request that ran: null reply for the
// unknown-command error, or for nothing at all when the command never
// answers (ws_Logout). The request's secrets are wiped.
std::optional<std::string> print_reply(const CommandProtocol &protocol, LogRule log, cJSON *request, wire::Json reply,
	bool answers);

} // namespace qel::services

#endif
