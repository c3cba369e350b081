// The listener of a service: one TCP port, plain or TLS, that lets in only
// the local users the peer policy admits, answers plain HTTP GET of its own
// host names with static files and turns WebSocket upgrades, whose Origin the
// policy allows, into connections handed to a WsHandler. TLS is 1.2 or newer,
// with ECDHE key exchange and AEAD ciphers only. Connections are capped in
// total, per peer address and per page (ConnectionSlots: a WebSocket
// connection idle past the idle limit may be closed to make room; a page
// with no room left is answered 503), a connection that sends no request
// within the handshake limit is closed, and the frames being read, all
// connections together and those of one page, stay within a budget
// (FrameBudget), charged as their bytes arrive; a frame whose next bytes
// would take it beyond, or that stalls, closes its connection. Everything
// runs on the thread that runs the io_context; other threads reach it by
// posting.
#ifndef QEL_SERVICES_WEB_SERVER_H
#define QEL_SERVICES_WEB_SERVER_H

#include "OriginPolicy.h"
#include "PeerPolicy.h"
#include "StaticFiles.h"
#include "WsConnection.h"

#include <boost/asio/io_context.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace qel::services {

struct TlsFiles {
	std::filesystem::path certificate; // PEM chain
	std::filesystem::path key;         // PEM private key
};

struct ServerOptions {
	std::string address = "127.0.0.1";
	uint16_t port = 8800; // 0: any free port
	std::optional<TlsFiles> tls;
	std::shared_ptr<const StaticFiles> files; // none: every GET is not found
	OriginPolicy origins;                     // besides the service's own pages
	PeerPolicy peers;                         // the local users it serves
	std::string server_name = "qel";
	size_t max_message = size_t(128) << 20;    // largest frame a peer may send
	size_t max_write_queue = size_t(64) << 20; // bytes waiting for a peer to read
	// Bytes of frames being read, all peers together; one page's frames hold
	// at most half of them, or one frame of max_message.
	size_t max_frames_in_flight = size_t(256) << 20;
	size_t max_connections = 1000;                    // in total
	size_t max_connections_per_peer = 200;            // not yet WebSocket ones, from one address
	size_t max_connections_per_page = 64;             // WebSocket ones, of one page (WsConnection::page)
	std::chrono::milliseconds idle_limit{60000};      // one that sent nothing this long may make room
	std::chrono::milliseconds handshake_limit{10000}; // from the connection to its first request
	std::chrono::milliseconds loopback_retry{1000};   // while the loopback partner is missing
	// An unfinished frame that gains fewer than free_frame_bytes in this
	// time ends its connection.
	std::chrono::milliseconds frame_stall_limit{10000};
};

// A frame's first bytes, read outside the budget of frames in flight.
inline constexpr size_t free_frame_bytes = 64 * 1024;

class WebServer
{
public:
	WebServer(boost::asio::io_context &io, ServerOptions options, WsHandler &handler);
	~WebServer();
	WebServer(const WebServer &) = delete;
	WebServer &operator=(const WebServer &) = delete;

	// Loads the TLS files, binds and starts accepting. On failure failure()
	// says which step failed. Listening on 127.0.0.1 (or every IPv4
	// address) it holds [::1] at the same port as well, and the other way
	// round, so that "localhost" leads only to it. Pages of "localhost" are
	// refused while it does not hold that address, and notice() says why:
	// this host has none yet (binding it is tried again every
	// loopback_retry), or another program holds it (with port 0 a few other
	// ports are tried first; otherwise they stay refused).
	boost::system::error_code start();
	const std::string &failure() const { return failure_; }
	// Changes on the loop thread.
	const std::string &notice() const;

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

} // namespace qel::services

#endif
