// The key agent's hub for tests: a TLS WebSocket server on a free loopback
// port, with a certificate issued by a test CA, run on a thread of its own.
// It records every connection it accepted, every message with its arrival
// time and every close, and sends requests to the connection that is open.
#pragma once

#include "services/common/WebServer.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qel::test {

using Clock = std::chrono::steady_clock;

struct HubMessage {
	Clock::time_point when;
	std::string text;
};

class HubStandIn : private services::WsHandler
{
public:
	// certificate, key: PEM files of the hub's server certificate.
	HubStandIn(const std::string &certificate, const std::string &key);
	~HubStandIn();

	uint16_t port() const { return port_; }
	std::string url() const { return "wss://127.0.0.1:" + std::to_string(port_) + "/ws"; }

	// What happened so far.
	int sessions() const; // WebSocket handshakes completed
	std::vector<Clock::time_point> session_times() const;
	std::vector<HubMessage> messages() const;
	std::vector<Clock::time_point> closes() const;
	bool open() const; // a session is open now

	// Waits until done() holds (asked whenever something happened) or the limit passed.
	bool wait_until(const std::function<bool()> &done, std::chrono::milliseconds limit = std::chrono::seconds(15));

	// Sends a text frame on the open session; false when there is none.
	bool send(const std::string &text);
	// From now on every session is closed as soon as it opened.
	void close_new_sessions(bool on);

private:
	void on_open(const std::shared_ptr<services::WsConnection> &connection) override;
	void on_message(services::WsConnection &connection, std::string_view payload, bool text) override;
	void on_close(services::WsConnection &connection) override;

	boost::asio::io_context io_;
	std::unique_ptr<services::WebServer> server_;
	uint16_t port_ = 0;
	std::thread thread_;

	mutable std::mutex lock_;
	std::condition_variable changed_;
	std::shared_ptr<services::WsConnection> connection_;
	bool close_new_sessions_ = false;
	std::vector<Clock::time_point> sessions_;
	std::vector<HubMessage> messages_;
	std::vector<Clock::time_point> closes_;
};

// A TCP listener on a free port of address that accepts connections and
// never answers (a hub whose handshake never finishes), or drops each at once.
class SilentListener
{
public:
	explicit SilentListener(bool drop = false, const std::string &address = "127.0.0.1");
	~SilentListener();

	uint16_t port() const { return port_; }
	int accepted() const;

private:
	void accept();

	boost::asio::io_context io_;
	boost::asio::ip::tcp::acceptor acceptor_;
	std::vector<boost::asio::ip::tcp::socket> held_;
	bool drop_;
	uint16_t port_ = 0;
	std::thread thread_;
	mutable std::mutex lock_;
	int accepted_ = 0;
};

} // namespace qel::test
