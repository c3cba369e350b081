// An outgoing WebSocket connection of a service, run on the service's own
// io_context: resolve, TCP connect, the owner of a listener on this host
// checked before a byte is sent, TLS handshake with the server's
// certificate checked (its authority and its name), WebSocket handshake,
// then frames both ways with a capped write queue. Everything runs on the
// thread that runs the io_context.
#ifndef QEL_SERVICES_WS_CLIENT_H
#define QEL_SERVICES_WS_CLIENT_H

#include "WebServer.h"
#include "wire/WsUrl.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/system/error_code.hpp>

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qel::services {

// A TLS client context that checks servers against the system's authorities
// and, when ca_file names one, the PEM authorities in it. Null when the file
// cannot be read; failure says why.
std::unique_ptr<boost::asio::ssl::context> client_tls_context(const std::filesystem::path &ca_file,
	std::string &failure);

class WsClientHandler
{
public:
	// Resolving, connecting or the TLS handshake failed, the listener belongs
	// to another user (permission_denied), or the time limit passed before
	// the server answered the upgrade. on_close follows.
	virtual void on_connect_error(const boost::system::error_code &error) = 0;
	// The server answered the upgrade: 101 opened the connection, any other
	// status ends it (on_close follows).
	virtual void on_handshake(int status) = 0;
	virtual void on_message(std::string_view payload, bool text) = 0;
	// Once, when the connection ended for any reason after start.
	virtual void on_close() = 0;

protected:
	~WsClientHandler() = default;
};

struct ClientOptions {
	std::chrono::milliseconds connect_limit{10000}; // from start to the upgrade's answer
	// Besides this user and root, the account a listener on this host may
	// belong to; one of anyone else hears nothing, not even the handshake.
	std::optional<uid_t> listener_account;
	size_t max_message = size_t(128) << 20;
	size_t max_write_queue = size_t(64) << 20;
};

class WsClient : public WsConnection
{
public:
	// Starts connecting to url; tls must be given for "wss" and outlive the
	// connection. The handler is called until detach().
	static std::shared_ptr<WsClient> start(boost::asio::io_context &io, const wire::WsUrl &url,
		boost::asio::ssl::context *tls, WsClientHandler &handler, const ClientOptions &options = {});

	// No handler call after this.
	virtual void detach() = 0;

protected:
	using WsConnection::WsConnection;
};

} // namespace qel::services

#endif
