// A WebSocket and HTTP client for tests, on its own io_context, with a time
// limit on every step: nothing a test waits for can hang it.
#pragma once

#include "wire/Json.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qel::test {

using namespace std::chrono_literals;

struct HttpReply {
	int status = 0; // 0: no answer
	std::string body;
};

// The status of a WebSocket handshake on port of the loopback address (101
// accepted), sending the Origin header when given.
int handshake_status(uint16_t port, std::optional<std::string> origin, const std::string &address = "127.0.0.1");

// One HTTP GET over plain TCP, or TLS with tls, with the Host header given
// (by default "127.0.0.1:port").
HttpReply http_get(uint16_t port, const std::string &target, boost::asio::ssl::context *tls = nullptr,
	const std::optional<std::string> &host = std::nullopt);

// A client context that trusts the PEM certificate file (or nothing).
std::unique_ptr<boost::asio::ssl::context> client_tls(const std::string &trusted_pem);

class WsTestClient
{
public:
	// Connects to ws(s)://127.0.0.1:port/websocket, as a page of origin
	// when given; throws when it cannot.
	explicit WsTestClient(uint16_t port, boost::asio::ssl::context *tls = nullptr);
	WsTestClient(uint16_t port, const std::optional<std::string> &origin, boost::asio::ssl::context *tls = nullptr);
	~WsTestClient();

	void send(std::string_view frame, bool binary = false);
	// The next message, or none when none came within the limit or the
	// connection ended.
	std::optional<std::string> read(std::chrono::milliseconds limit = 10s);
	wire::Json read_json(std::chrono::milliseconds limit = 10s);
	// Sends a request and reads the next message as JSON.
	wire::Json request(std::string_view frame);
	// True when the service ends the connection within the limit.
	bool closed_by_peer(std::chrono::milliseconds limit = 10s);
	// Whether bytes came that were not read yet, without waiting.
	bool has_unread_bytes();
	// Closes the connection from this side.
	void close();

private:
	struct Impl;
	std::unique_ptr<Impl> impl_;
};

} // namespace qel::test
