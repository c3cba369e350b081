// A listener of the server layer that answers nothing, on a free loopback
// port and a thread of its own, and a raw loopback connection to it: what the
// listener tests attack.
#pragma once

#include "services/common/WebServer.h"

#include "platform/files/unique_fd.h"

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

namespace qel::test {

class QuietListener
{
public:
	// At port, 0: a free one (options.port is not used); throws when the
	// listener cannot start.
	explicit QuietListener(services::ServerOptions options, uint16_t port = 0);
	~QuietListener();
	QuietListener(const QuietListener &) = delete;
	QuietListener &operator=(const QuietListener &) = delete;

	uint16_t port() const { return server_->port(); }
	// Read on the listener's thread, where it changes.
	std::string notice();

private:
	class NoHandler : public services::WsHandler
	{
	public:
		void on_open(const std::shared_ptr<services::WsConnection> &) override {}
		void on_message(services::WsConnection &, std::string_view, bool) override {}
		void on_close(services::WsConnection &) override {}
	};

	boost::asio::io_context io_;
	NoHandler handler_;
	std::optional<services::WebServer> server_;
	std::atomic<bool> stop_{false};
	std::thread thread_;
};

// A TCP connection to 127.0.0.1:port that sends nothing; throws when refused.
platform::UniqueFd connect_loopback(uint16_t port);

} // namespace qel::test
