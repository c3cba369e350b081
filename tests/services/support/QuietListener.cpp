/*
 * Runs a WebServer whose handler ignores every event, on a private io_context driven by a thread
 * of its own, so that tests can open raw connections to it.
 */
#include "tests/services/support/QuietListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <boost/asio/post.hpp>

#include <chrono>
#include <future>
#include <stdexcept>

namespace qel::test {

QuietListener::QuietListener(services::ServerOptions options, uint16_t port)
{
	options.port = port;
	server_.emplace(io_, options, handler_);
	if (server_->start())
		throw std::runtime_error(server_->failure());
	thread_ = std::thread([this] {
		// run_for returns every 10 ms so that stop_ is checked again; the destructor's join
		// therefore waits about one slice.
		while (!stop_)
			io_.run_for(std::chrono::milliseconds(10));
	});
}

QuietListener::~QuietListener()
{
	stop_ = true;
	thread_.join();
}

std::string QuietListener::notice()
{
	std::promise<std::string> notice;
	// The lambda captures the promise by reference, which holds because get blocks until the
	// listener's thread has set the value.
	boost::asio::post(io_, [&] { notice.set_value(server_->notice()); });
	return notice.get_future().get();
}

platform::UniqueFd connect_loopback(uint16_t port)
{
	platform::UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
	sockaddr_in address{};
	address.sin_family = AF_INET;
	address.sin_port = htons(port);
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	if (connect(socket.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
		throw std::runtime_error("connect failed");
	return socket;
}

} // namespace qel::test
