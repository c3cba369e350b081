// A command service's table and dispatch: the commands in look-up order
// (first exact match of the protocol's command key wins), each with the keys
// whose absence makes it refuse the request, whether it answers at all, and
// whether the login rule applies to it. Connection is what the service keeps
// per connection, Context what its commands share.
#ifndef QEL_SERVICES_COMMAND_DISPATCHER_H
#define QEL_SERVICES_COMMAND_DISPATCHER_H

#include "CommandProtocol.h"

#include <array>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace qel::service {

template <class Connection, class Context>
struct CommandCall {
	const cJSON *request;
	Connection &connection;
	Context &service;
};

template <class Call>
struct Command {
	// The reply object; null makes the dispatcher answer the unknown-command
	// error (or nothing, for a command that never answers).
	using Handler = wire::Json (*)(Call &call);

	const char *name;
	std::array<const char *, 7> refuses_without; // unused entries are null
	Handler handler;
	bool answers = true;     // ws_Logout never answers
	bool needs_login = true; // under a login rule, only after a login
};

template <class Connection, class Context>
class CommandDispatcher
{
public:
	using Call = CommandCall<Connection, Context>;
	using Table = std::vector<Command<Call>>;
	// Whether a connection has logged in; empty: no login rule. A command that
	// needs a login answers "code" 0 on a connection that has not.
	using LoginRule = std::function<bool(const Connection &connection)>;

	CommandDispatcher(const CommandProtocol &protocol, Table commands, Context &context, LogRule log,
		LoginRule logged_in = {})
		: protocol_(protocol), commands_(std::move(commands)), context_(context), log_(log),
		  logged_in_(std::move(logged_in))
	{
	}

	// The printed reply; none for an empty frame or a command that never answers.
	std::optional<std::string> dispatch(std::string_view frame, Connection &connection)
	{
		return answer_frame(frame, protocol_, log_,
			[&](const cJSON *request, bool &answers) { return reply_to(request, connection, answers); });
	}

private:
	wire::Json reply_to(const cJSON *request, Connection &connection, bool &answers)
	{
		const char *name = wire::get_string(request, protocol_.command_key);
		if (!name)
			return nullptr;
		for (const auto &command : commands_) {
			if (std::strcmp(command.name, name) != 0)
				continue;
			answers = command.answers;
			for (const char *key : command.refuses_without)
				if (key && !cJSON_HasObjectItem(request, key)) {
					answers = true;
					return nullptr;
				}
			if (logged_in_ && command.needs_login && !logged_in_(connection))
				return protocol_code_reply(protocol_, request, 0);
			Call call{request, connection, context_};
			return command.handler(call);
		}
		return nullptr;
	}

	const CommandProtocol &protocol_;
	Table commands_;
	Context &context_;
	LogRule log_;
	LoginRule logged_in_;
};

} // namespace qel::service

#endif
