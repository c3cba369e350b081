/*
 * Makes TLS client contexts and runs outgoing WebSocket connections as ClientSession, a template
 * over a plain or TLS stream. Control runs run, resolve, connect, listener-owner check, optional
 * TLS, upgrade, then a read loop. Every step's completion handler holds a shared_ptr to the
 * session, so it lives while any operation is pending. A deadline timer closes the socket when the
 * upgrade is not answered in time. finish reports on_close once, and handler calls stop after
 * closing starts or after detach.
 */
#include "WsClient.h"

#include "FrameQueue.h"

#include "platform/ipc/socket_peer.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <type_traits>

namespace qel::services {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using boost::system::error_code;

std::unique_ptr<ssl::context> client_tls_context(const std::filesystem::path &ca_file, std::string &failure)
{
	auto context = std::make_unique<ssl::context>(ssl::context::tls_client);
	// Servers offering only protocols older than TLS 1.2 fail the handshake.
	SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
	context->set_verify_mode(ssl::verify_peer);
	error_code error;
	// A failure to load the system authorities is not reported; only an unreadable ca_file makes
	// the context null.
	context->set_default_verify_paths(error);
	if (!ca_file.empty()) {
		context->load_verify_file(ca_file.string(), error);
		if (error) {
			failure = "authorities " + ca_file.string() + ": " + error.message();
			return nullptr;
		}
	}
	return context;
}

namespace {

using PlainSocket = websocket::stream<beast::tcp_stream>;
using TlsSocket = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

bool is_ip_literal(const std::string &host)
{
	error_code error;
	net::ip::make_address(host, error);
	return !error;
}

template <class Socket>
class ClientSession : public WsClient, public std::enable_shared_from_this<ClientSession<Socket>>
{
	// Selects at compile time whether on_connect runs the TLS handshake.
	static constexpr bool is_tls = std::is_same_v<Socket, TlsSocket>;

public:
	template <class... Stream>
	ClientSession(net::io_context &io, wire::WsUrl url, WsClientHandler &handler, const ClientOptions &options,
		Stream &&...stream)
		: WsClient(url.host + ":" + url.port), ws_(std::forward<Stream>(stream)...), resolver_(io), deadline_(io),
		  url_(std::move(url)), handler_(&handler), options_(options), queue_(options.max_write_queue)
	{
	}

	void run()
	{
		deadline_.expires_after(options_.connect_limit);
		// Closing the socket makes the pending step fail. timed_out_ lets fail report timed_out
		// instead of that step's own error.
		deadline_.async_wait([self = this->shared_from_this()](error_code error) {
			if (!error && !self->open_) {
				self->timed_out_ = true;
				self->drop();
			}
		});
		resolver_.async_resolve(url_.host, url_.port,
			[self = this->shared_from_this()](error_code error, tcp::resolver::results_type results) {
				self->on_resolve(error, results);
			});
	}

	void send(std::shared_ptr<const std::string> text) override
	{
		// Text given before the upgrade succeeded, or while closing, is dropped without a call to
		// the handler.
		if (!open_ || closing_ || !text)
			return;
		if (!queue_.send(ws_, this->shared_from_this(), std::move(text), [this] { close(); }))
			close();
	}

	void close() override
	{
		if (closing_)
			return;
		closing_ = true;
		drop();
	}

	void detach() override { handler_ = nullptr; }

private:
	void drop()
	{
		error_code ignored;
		// Cancelling the resolve and closing the socket makes whichever step is pending complete
		// with an error.
		resolver_.cancel();
		beast::get_lowest_layer(ws_).socket().close(ignored);
	}

	void on_resolve(error_code error, const tcp::resolver::results_type &results)
	{
		if (error) {
			fail(error);
			return;
		}
		beast::get_lowest_layer(ws_).async_connect(results,
			[self = this->shared_from_this()](error_code error, const tcp::endpoint &) { self->on_connect(error); });
	}

	void on_connect(error_code error)
	{
		if (error) {
			fail(error);
			return;
		}
		// The owner of the listening socket is checked before any byte is sent, and a mismatch is
		// reported as access_denied.
		if (!platform::listener_owner_trusted(beast::get_lowest_layer(ws_).socket().native_handle(),
				options_.listener_account)) {
			fail(net::error::access_denied);
			return;
		}
		if constexpr (is_tls) {
			auto &tls = ws_.next_layer();
			// SNI is sent only for host names, not for IP literals. The certificate is still
			// checked against the host either way.
			if (!is_ip_literal(url_.host))
				SSL_set_tlsext_host_name(tls.native_handle(), url_.host.c_str());
			tls.set_verify_callback(ssl::host_name_verification(url_.host));
			tls.async_handshake(ssl::stream_base::client,
				[self = this->shared_from_this()](error_code error) { self->on_tls(error); });
		} else
			upgrade();
	}

	void on_tls(error_code error)
	{
		if (error) {
			fail(error);
			return;
		}
		upgrade();
	}

	void upgrade()
	{
		ws_.read_message_max(options_.max_message);
		ws_.auto_fragment(false);
		// For example, a 403 answer gives error with status 403 and leads to on_handshake(403). A
		// dropped connection leaves 0 and leads to on_connect_error.
		response_.result(0); // stays 0 when no answer came
		ws_.async_handshake(response_, url_.host + ":" + url_.port, url_.path,
			[self = this->shared_from_this()](error_code error) { self->on_upgrade(error); });
	}

	void on_upgrade(error_code error)
	{
		// The deadline covers only connecting and the upgrade. After this, the stream's suggested
		// timeouts apply.
		deadline_.cancel();
		const int status = static_cast<int>(response_.result_int());
		if (error && status == 0) {
			fail(error);
			return;
		}
		if (error) {
			if (handler_ && !closing_)
				handler_->on_handshake(status);
			finish();
			return;
		}
		ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
		open_ = true;
		if (handler_ && !closing_)
			handler_->on_handshake(101);
		read();
	}

	// Also when closing: the read's failure ends the connection.
	void read_next() override { read(); }

	void read()
	{
		ws_.async_read(buffer_, [self = this->shared_from_this()](error_code error, size_t) { self->on_read(error); });
	}

	void on_read(error_code error)
	{
		if (error) {
			finish();
			return;
		}
		if (handler_ && !closing_) {
			const auto data = buffer_.cdata();
			handler_->on_message(std::string_view(static_cast<const char *>(data.data()), data.size()), ws_.got_text());
		}
		// Requests carry PINs.
		OPENSSL_cleanse(buffer_.data().data(), buffer_.size());
		buffer_.consume(buffer_.size());
		// When the handler held the connection, no read starts here, and release() calls read_next
		// to resume.
		if (may_read_next())
			read();
	}

	void fail(error_code error)
	{
		if (handler_ && !closing_)
			handler_->on_connect_error(timed_out_ ? error_code(net::error::timed_out) : error);
		finish();
	}

	void finish()
	{
		// finished_ keeps on_close to one call, however many pending operations fail afterwards.
		if (finished_)
			return;
		finished_ = true;
		open_ = false;
		closing_ = true;
		deadline_.cancel();
		queue_.clear();
		if (handler_)
			handler_->on_close();
	}

	Socket ws_;
	tcp::resolver resolver_;
	net::steady_timer deadline_;
	wire::WsUrl url_;
	WsClientHandler *handler_;
	ClientOptions options_;
	FrameQueue queue_;
	websocket::response_type response_;
	beast::flat_buffer buffer_;
	bool open_ = false;
	bool closing_ = false;
	bool finished_ = false;
	bool timed_out_ = false;
};

} // namespace

std::shared_ptr<WsClient> WsClient::start(net::io_context &io, const wire::WsUrl &url, ssl::context *tls,
	WsClientHandler &handler, const ClientOptions &options)
{
	if (url.tls) {
		// A wss URL with no TLS context gets no session and no handler call.
		if (!tls)
			return nullptr;
		// The first io serves the resolver and timer. io and *tls are forwarded to the stream,
		// which refers to the context, so the context must outlive the session.
		auto session = std::make_shared<ClientSession<TlsSocket>>(io, url, handler, options, io, *tls);
		session->run();
		return session;
	}
	auto session = std::make_shared<ClientSession<PlainSocket>>(io, url, handler, options, io);
	session->run();
	return session;
}

} // namespace qel::services
