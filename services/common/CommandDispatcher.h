// A command service's table and dispatch: the commands in look-up order
// (first exact match of the protocol's command key wins), each with the keys
// whose absence makes it refuse the request, whether it answers at all,
// whether the login rule applies to it, what it waits for before it runs
// (keys to be plugged), which the loop does on a timer while it serves other
// connections, and whether it runs on the service's work pool rather than
// on the loop. Connection is what the service keeps per connection, Context
// what its commands share.
#ifndef QEL_SERVICES_COMMAND_DISPATCHER_H
#define QEL_SERVICES_COMMAND_DISPATCHER_H

#include "CommandProtocol.h"
#include "WorkPool.h"

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qel::services {

template <class Connection, class Context>
struct CommandCall {
	// Its strings are read with wire::string_member.
	wire::Request request;
	Connection &connection;
	Context &service;
};

template <class Call>
struct Command {
	// The reply object; null makes the dispatcher answer the unknown-command
	// error (or nothing, for a command that never answers).
	using Handler = wire::Json (*)(Call &call);
	// Starts what the command waits for and calls ready() once it is there,
	// at once or later from the loop, but never after the connection's state
	// has gone.
	using Prelude = void (*)(Call &call, std::function<void()> ready);

	const char *name;
	std::array<const char *, 7> refuses_without{}; // unused entries are null
	Handler handler;
	bool answers = true;     // ws_Logout never answers
	bool needs_login = true; // under a login rule, only after a login
	Prelude prelude = nullptr;
	// Long string values stay in the frame, for a handler that never takes
	// the request's tree whole (to copy or print it); other commands find
	// them copied into the tree. Only for a command without a prelude: the
	// frame is gone once dispatch returns.
	bool reads_long_strings = false;
	// Heavy work: the handler runs on the work pool, when the dispatcher has
	// one, and touches only its connection's state, what its context shares
	// for reading, and what guards itself with a lock.
	bool off_loop = false;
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
	// Takes the printed reply; none for an empty frame or a command that
	// never answers.
	using Answer = std::function<void(std::optional<std::string> text)>;

	CommandDispatcher(const CommandProtocol &protocol, Table commands, Context &context, LogRule log,
		LoginRule logged_in = {})
		: protocol_(protocol), commands_(std::move(commands)), context_(context), log_(log),
		  logged_in_(std::move(logged_in))
	{
	}

	// Whose turn on the work pool a connection's work waits for.
	using PageOf = std::function<std::string(const Connection &connection)>;

	// Where the commands marked off_loop run, in turns of the pages
	// page_of names; without a pool they run on the loop. The pool must go
	// before any connection's state does.
	void use_pool(WorkPool &pool, PageOf page_of)
	{
		pool_ = &pool;
		page_of_ = std::move(page_of);
	}

	// Answers the frame once: at once, or for a command that waits first or
	// runs on the pool, later from the loop (never after the connection's
	// state has gone). The frame must stay as it is until the answer.
	void dispatch(std::string_view frame, Connection &connection, Answer answer)
	{
		ParsedFrame parsed = parse_request(frame, log_);
		if (!parsed.request) {
			answer(std::move(parsed.answer));
			return;
		}
		auto pending = std::make_shared<Pending>(std::move(parsed.request), connection, context_, std::move(answer));
		const Command<Call> *command = find(pending->request.get());
		if (!command || refused(*command, pending->request.get())) {
			finish(*pending, nullptr, true);
			return;
		}
		if (logged_in_ && command->needs_login && !logged_in_(connection)) {
			finish(*pending, protocol_code_reply(protocol_, pending->request.get(), 0), true);
			return;
		}
		pending->long_strings = std::move(parsed.long_strings);
		if (command->reads_long_strings && !command->prelude) {
			pending->call.request.long_strings = pending->long_strings;
		} else if (!wire::copy_long_strings(pending->long_strings)) {
			finish(*pending, nullptr, true);
			return;
		}
		if (!command->prelude) {
			run(pending, *command);
			return;
		}
		command->prelude(pending->call, [this, pending, command] { run(pending, *command); });
	}

private:
	struct Pending {
		Pending(wire::Json r, Connection &connection, Context &context, Answer a)
			: request(std::move(r)), call{request.get(), connection, context}, answer(std::move(a))
		{
		}
		wire::Json request;
		Call call;
		Answer answer;
		std::vector<wire::LongString> long_strings;
	};

	const Command<Call> *find(const cJSON *request) const
	{
		const char *name = wire::get_string(request, protocol_.command_key);
		if (!name)
			return nullptr;
		for (const auto &command : commands_)
			if (std::strcmp(command.name, name) == 0)
				return &command;
		return nullptr;
	}

	static bool refused(const Command<Call> &command, const cJSON *request)
	{
		for (const char *key : command.refuses_without)
			if (key && !cJSON_HasObjectItem(request, key))
				return true;
		return false;
	}

	void run(const std::shared_ptr<Pending> &pending, const Command<Call> &command)
	{
		if (!command.off_loop || !pool_) {
			finish(*pending, command.handler(pending->call), command.answers);
			return;
		}
		auto reply = std::make_shared<wire::Json>();
		pool_->run(
			page_of_(pending->call.connection),
			[pending, reply, handler = command.handler] { *reply = handler(pending->call); },
			[this, pending, reply, answers = command.answers] { finish(*pending, std::move(*reply), answers); });
	}

	void finish(Pending &pending, wire::Json reply, bool answers)
	{
		pending.answer(print_reply(protocol_, log_, pending.request.get(), std::move(reply), answers));
	}

	const CommandProtocol &protocol_;
	Table commands_;
	Context &context_;
	LogRule log_;
	LoginRule logged_in_;
	WorkPool *pool_ = nullptr;
	PageOf page_of_;
};

} // namespace qel::services

#endif
