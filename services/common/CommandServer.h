// A command service's connections: its listener, the state it keeps for each
// WebSocket connection (made at the handshake, dropped at the close), each
// frame handed to the service's dispatch with its reply sent back on the same
// connection, and pushes to the connections that subscribed to them. A
// connection's next frame is read only once the last one is answered, so its
// replies keep the order of its requests while a request that waits lets
// other connections be served.
// Connection has a bool member "subscribed"; the service makes it for each
// connection, else it is default-constructed.
// Loop thread only.
#ifndef QEL_SERVICES_COMMAND_SERVER_H
#define QEL_SERVICES_COMMAND_SERVER_H

#include "WebServer.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qel::services {

template <class Connection>
class CommandServer : private WsHandler
{
public:
	// Takes the printed reply to a frame, or none.
	using Answer = std::function<void(std::optional<std::string> text)>;
	// Answers the frame once, at once or later from the loop, but never after
	// the connection's state has gone.
	using Dispatch = std::function<void(std::string_view frame, Connection &connection, Answer answer)>;

	// The state of a new WebSocket connection.
	using MakeState = std::function<std::unique_ptr<Connection>(const WsConnection &connection)>;

	CommandServer(boost::asio::io_context &io, ServerOptions options, Dispatch dispatch, MakeState make_state = {})
		: dispatch_(std::move(dispatch)), make_state_(std::move(make_state)), server_(io, std::move(options), *this)
	{
	}
	~CommandServer()
	{
		server_.stop();
		connections_.clear();
	}
	CommandServer(const CommandServer &) = delete;
	CommandServer &operator=(const CommandServer &) = delete;

	// Binds the listener; failure() says which step failed.
	boost::system::error_code start() { return server_.start(); }
	const std::string &failure() const { return server_.failure(); }
	const std::string &notice() const { return server_.notice(); }
	uint16_t port() const { return server_.port(); }

	// Which subscribed connections a push goes to; every one when empty.
	using Recipients = std::function<bool(const Connection &connection)>;

	// Sends the text to the subscribed connections it is for; the number reached.
	int broadcast(std::shared_ptr<const std::string> text, const Recipients &to = {})
	{
		if (!text || text->empty())
			return 0;
		int reached = 0;
		// A send may close a connection whose queue is full; its on_close
		// comes from the network later, so the map does not change here.
		for (auto &[socket, connection] : connections_) {
			if (!connection.state->subscribed || (to && !to(*connection.state)))
				continue;
			connection.socket->send(text);
			reached++;
		}
		return reached;
	}

	size_t connection_count() const { return connections_.size(); }

	template <class F>
	void for_each_connection(F f) const
	{
		for (const auto &[socket, connection] : connections_)
			f(static_cast<const Connection &>(*connection.state));
	}

private:
	void on_open(const std::shared_ptr<WsConnection> &connection) override
	{
		connections_[connection.get()] = Entry{connection, make_state(*connection)};
		std::printf("%s connected!\n", connection->peer().c_str());
	}

	void on_message(WsConnection &connection, std::string_view payload, bool) override
	{
		const auto found = connections_.find(&connection);
		if (found == connections_.end())
			return;
		connection.hold();
		// The reply goes out after any push the command made.
		dispatch_(payload, *found->second.state, [socket = found->second.socket](std::optional<std::string> reply) {
			if (reply)
				socket->send(std::make_shared<const std::string>(std::move(*reply)));
			socket->release();
		});
	}

	void on_close(WsConnection &connection) override
	{
		const auto found = connections_.find(&connection);
		if (found == connections_.end())
			return;
		std::printf("%s closed!\n", connection.peer().c_str());
		connections_.erase(found);
	}

	std::unique_ptr<Connection> make_state(const WsConnection &connection) const
	{
		return make_state_ ? make_state_(connection) : std::make_unique<Connection>();
	}

	struct Entry {
		std::shared_ptr<WsConnection> socket;
		std::unique_ptr<Connection> state;
	};

	Dispatch dispatch_;
	MakeState make_state_;
	WebServer server_;
	std::unordered_map<WsConnection *, Entry> connections_;
};

} // namespace qel::services

#endif
