// The listener of a service: one TCP port, plain or TLS, that lets in only
// the local users the peer policy admits, answers plain HTTP GET of its own
// host names with static files and turns WebSocket upgrades, whose Origin the
// policy allows, into connections handed to a WsHandler. TLS is 1.2 or newer,
// with ECDHE key exchange and AEAD ciphers only. Everything runs on the
// thread that runs the io_context; other threads reach it by posting.
#ifndef QEL_SERVICES_WEB_SERVER_H
#define QEL_SERVICES_WEB_SERVER_H

#include "OriginPolicy.h"
#include "PeerPolicy.h"
#include "StaticFiles.h"

#include <boost/asio/io_context.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qel::service {

struct TlsFiles {
	std::filesystem::path certificate; // PEM chain
	std::filesystem::path key;         // PEM private key
};

struct ServerOptions {
	std::string address = "127.0.0.1";
	uint16_t port = 8800; // 0: any free port
	std::optional<TlsFiles> tls;
	std::shared_ptr<const StaticFiles> files; // none: every GET is not found
	OriginPolicy origins; // besides the service's own pages
	PeerPolicy peers;     // the local users it serves
	std::string server_name = "qel";
	size_t max_message = size_t(128) << 20;    // largest frame a peer may send
	size_t max_write_queue = size_t(64) << 20; // bytes waiting for a peer to read
};

// One WebSocket connection. Used on the loop thread only.
class WsConnection
{
public:
	virtual ~WsConnection() = default;

	// Queues one text frame. A frame that would take the bytes waiting for
	// this peer beyond the cap closes the connection instead (a frame alone in
	// the queue always goes out).
	virtual void send(std::shared_ptr<const std::string> text) = 0;
	// Drops the connection; on_close follows.
	virtual void close() = 0;

	// "address:port" of the peer.
	const std::string &peer() const { return peer_; }

protected:
	explicit WsConnection(std::string peer) : peer_(std::move(peer)) {}

private:
	std::string peer_;
};

class WsHandler
{
public:
	// After the handshake; the connection lives at least until on_close.
	virtual void on_open(const std::shared_ptr<WsConnection> &connection) = 0;
	// One whole message; text false for a binary frame.
	virtual void on_message(WsConnection &connection, std::string_view payload, bool text) = 0;
	// Once, when the connection ended for any reason.
	virtual void on_close(WsConnection &connection) = 0;

protected:
	~WsHandler() = default;
};

class WebServer
{
public:
	WebServer(boost::asio::io_context &io, ServerOptions options, WsHandler &handler);
	~WebServer();
	WebServer(const WebServer &) = delete;
	WebServer &operator=(const WebServer &) = delete;

	// Loads the TLS files, binds and starts accepting. On failure failure()
	// says which step failed.
	boost::system::error_code start();
	const std::string &failure() const { return failure_; }

	// The bound port (the one chosen when the options asked for 0).
	uint16_t port() const;

	// Stops accepting and drops every connection without calling the handler.
	void stop();

	struct Shared;

private:
	boost::asio::io_context &io_;
	std::shared_ptr<Shared> shared_;
	std::string failure_;
};

} // namespace qel::service

#endif
